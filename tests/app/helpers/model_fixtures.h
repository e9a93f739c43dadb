#pragma once
// Fixtures for the window models without an engine: published state that a test edits and
// publishes group by group (observers are told synchronously after each edit, as the engines
// do), and command fakes that record the operations the models call.

#include "app/common/host_model_ports.h"
#include "app/dj_page/dj_page_model_ports.h"
#include "engine/guest_info.h"
#include "engine/sync_tools_model.h"
#include "platform/clock.h"
#include "protocol/text_rules.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <memory>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

namespace velvane::testing {

// The host engine's published state, built and published by the test.
class HostStateFixture final : public app::HostStateSource {
public:
    [[nodiscard]] const engine::HostPublishedState& state() const override { return state_; }
    void addObserver(engine::EngineStateObserver* observer) override { observers_.push_back(observer); }
    void removeObserver(engine::EngineStateObserver* observer) override { std::erase(observers_, observer); }

    // Edits the state, then tells every observer that `group` changed.
    template <class Fn>
    void publish(engine::StateGroup group, Fn&& edit) {
        edit(state_);
        for (auto* observer : std::vector(observers_)) observer->stateChanged(group);
    }
    // Edits the state, then tells the observers of every group, party first.
    template <class Fn>
    void publishAll(Fn&& edit) {
        publish(engine::StateGroup::party, std::forward<Fn>(edit));
        for (const auto group : {engine::StateGroup::channels, engine::StateGroup::guests, engine::StateGroup::djs,
                                 engine::StateGroup::logs, engine::StateGroup::status}) {
            publish(group, [](engine::HostPublishedState&) {});
        }
    }
    [[nodiscard]] engine::HostPublishedState& edit() { return state_; }
    [[nodiscard]] std::size_t observerCount() const { return observers_.size(); }

    // The party's age as the test sets it (the engine computes it from its clock).
    [[nodiscard]] double partyElapsed() const override { return elapsed; }
    double elapsed = 0;

private:
    engine::HostPublishedState state_;
    std::vector<engine::EngineStateObserver*> observers_;
};

// The DJ engine's published state, on a clock the test moves (host time and the date apart).
class DJStateFixture final : public dj::DJStateSource {
public:
    explicit DJStateFixture(const platform::ManualClock* clock = nullptr) : clock_(clock) {}

    [[nodiscard]] const dj::DJEngineState& state() const override { return state_; }
    void addObserver(dj::DJEngineObserver* observer) override { observers_.push_back(observer); }
    void removeObserver(dj::DJEngineObserver* observer) override { std::erase(observers_, observer); }
    [[nodiscard]] platform::HostNanos nowNs() const override { return clock_ ? clock_->nowNs() : 0; }
    [[nodiscard]] std::optional<platform::HostNanos> everyoneResyncPauseEndsNs() const override {
        return pauseEndsNs;
    }
    [[nodiscard]] std::shared_ptr<audio::PlaybackSpectrum> spectrum() const override { return meter; }

    template <class Fn>
    void publish(dj::DJStateGroup group, Fn&& edit) {
        edit(state_);
        for (auto* observer : std::vector(observers_)) observer->djStateChanged(group);
    }
    // Edits the state, then tells every observer that each group changed.
    template <class Fn>
    void publishAll(Fn&& edit) {
        publish(dj::DJStateGroup::role, std::forward<Fn>(edit));
        for (const auto group : {dj::DJStateGroup::parties, dj::DJStateGroup::crowd, dj::DJStateGroup::controls,
                                 dj::DJStateGroup::requests, dj::DJStateGroup::link, dj::DJStateGroup::capture,
                                 dj::DJStateGroup::connectionLog}) {
            publish(group, [](dj::DJEngineState&) {});
        }
    }
    [[nodiscard]] const platform::ManualClock* clock() const { return clock_; }

    std::optional<platform::HostNanos> pauseEndsNs;
    std::shared_ptr<audio::PlaybackSpectrum> meter;

private:
    const platform::ManualClock* clock_;
    dj::DJEngineState state_;
    std::vector<dj::DJEngineObserver*> observers_;
};

// Each operation as one line: "prepare", "newParty", "setFocusedChannel green" ("none"),
// "setShowSuperlatives true", "republishBonjour", "recheckScreenCapturePermission",
// "setDraftPartyName <name>", "startParty", "confirmDJSwap", "cancelDJSwap", "start", "stop";
// the details pane's, the Settings window's and the superlatives': "setMode live",
// "setBufferDelay 760", "startClick", "stopClick", "dayLog <line>", "setCodec pcm16",
// "setOpusBitrate 152000", "renameTestTrack <ID> <name>", "removeTestTrack <ID>",
// "moveTestTracks 0,2 -> 4", "recalculateHeadphoneDelay", "performSyncTool <raw>",
// "savePartyName <name>". With `state` set, a rename is published back trimmed (as the engine
// stores it) and a move reorders the published list.
class RecordingHostCommands final : public app::HostCommands {
public:
    void prepare() override { calls.emplace_back("prepare"); }
    void newParty() override { calls.emplace_back("newParty"); }
    void setFocusedChannel(std::optional<protocol::VelvaneChannel> channel) override {
        calls.push_back("setFocusedChannel " + (channel ? std::string(protocol::channelTitle(*channel)) : "none"));
    }
    void setShowSuperlatives(bool show) override {
        calls.push_back(std::string("setShowSuperlatives ") + (show ? "true" : "false"));
    }
    void republishBonjour() override { calls.emplace_back("republishBonjour"); }
    void recheckScreenCapturePermission() override { calls.emplace_back("recheckScreenCapturePermission"); }
    void setDraftPartyName(std::string name) override { calls.push_back("setDraftPartyName " + name); }
    void startParty() override { calls.emplace_back("startParty"); }
    void confirmDJSwap() override { calls.emplace_back("confirmDJSwap"); }
    void cancelDJSwap() override { calls.emplace_back("cancelDJSwap"); }
    // --- details pane, click-track row, Settings window, superlatives ---
    void setMode(engine::HostMode mode) override {
        calls.push_back(std::string("setMode ") + (mode == engine::HostMode::live ? "live" : "click"));
    }
    void setBufferDelay(double ms) override { calls.push_back("setBufferDelay " + number(ms)); }
    void startClick() override { calls.emplace_back("startClick"); }
    void stopClick() override { calls.emplace_back("stopClick"); }
    [[nodiscard]] std::string partyLogExportText() override { return exportText; }
    [[nodiscard]] std::string partyLogFileName() override { return exportFileName; }
    [[nodiscard]] std::string crowdQueueLibraryLabel() override { return libraryLabel; }
    void dayLog(const std::string& line) override { calls.push_back("dayLog " + line); }
    void setCodec(protocol::VelvaneCodec codec) override {
        calls.push_back(std::string("setCodec ") + (codec == protocol::VelvaneCodec::opus ? "opus" : "pcm16"));
    }
    void setOpusBitrate(double bitsPerSecond) override { calls.push_back("setOpusBitrate " + number(bitsPerSecond)); }
    void renameTestTrack(const protocol::Uuid& id, const std::string& name) override {
        calls.push_back("renameTestTrack " + id.upperText() + " " + name);
        if (!state) return;
        state->publish(engine::StateGroup::party, [&](engine::HostPublishedState& s) {
            for (auto& track : s.party.testTracks) {
                if (track.id == id) track.name = protocol::trimmedWhitespaceAndNewlines(name);
            }
        });
    }
    void removeTestTrack(const protocol::Uuid& id) override { calls.push_back("removeTestTrack " + id.upperText()); }
    void moveTestTracks(const std::vector<std::size_t>& offsets, std::size_t destination) override {
        std::string list;
        for (const auto offset : offsets) list += (list.empty() ? "" : ",") + std::to_string(offset);
        calls.push_back("moveTestTracks " + list + " -> " + std::to_string(destination));
        if (!state || offsets.size() != 1) return;
        state->publish(engine::StateGroup::party, [&](engine::HostPublishedState& s) {
            auto& tracks = s.party.testTracks;
            const std::size_t from = offsets.front();
            if (from >= tracks.size()) return;
            auto moved = tracks[from];
            tracks.erase(tracks.begin() + static_cast<std::ptrdiff_t>(from));
            const std::size_t to = std::min(destination > from ? destination - 1 : destination, tracks.size());
            tracks.insert(tracks.begin() + static_cast<std::ptrdiff_t>(to), moved);
        });
    }
    void recalculateHeadphoneDelay() override { calls.emplace_back("recalculateHeadphoneDelay"); }
    bool performSyncToolWithoutChannel(engine::SyncToolsAction action) override {
        calls.push_back("performSyncTool " + std::string(engine::rawValue(action)));
        return action == engine::SyncToolsAction::copyDiagnostics;
    }
    [[nodiscard]] std::optional<std::string> savedPartyName() override { return savedName; }
    void savePartyName(const std::string& name) override {
        calls.push_back("savePartyName " + name);
        savedName = name;
    }
    [[nodiscard]] std::string thisComputerName() override { return computerName; }
    [[nodiscard]] extras::MiniGamePartySuperlatives partySuperlatives() override { return superlatives; }

    // What the reads answer.
    std::string exportText = "Velvane party log\n";
    std::string exportFileName = "velvane-party-log-2026-03-07.txt";
    std::string libraryLabel = "Choose a music folder";
    std::optional<std::string> savedName;
    std::string computerName = "studio";
    extras::MiniGamePartySuperlatives superlatives;
    HostStateFixture* state = nullptr;

    // --- live dashboard: "performSyncTool resyncEveryone Green" (true for copyDiagnostics, as
    // the engine answers), "toggleMonitorMute Red", "approveDJ <id> Blue", "denyDJ <id>",
    // "approveChannelRequest <id>", "dismissChannelRequest <id>", "takeChannelBack Blue". A kick
    // plays the engine's seats: "removeDJ <id>" for the DJ of `seated` on that channel, nothing
    // when none is.
    bool performSyncTool(const std::string& action, protocol::VelvaneChannel channel) override {
        calls.push_back("performSyncTool " + action + " " + channelText(channel));
        return action == "copyDiagnostics";
    }
    void toggleMonitor(protocol::VelvaneChannel channel) override {
        calls.push_back("toggleMonitor " + channelText(channel));
    }
    void toggleMonitorMute(protocol::VelvaneChannel channel) override {
        calls.push_back("toggleMonitorMute " + channelText(channel));
    }
    void toggleMonitorSolo(protocol::VelvaneChannel channel) override {
        calls.push_back("toggleMonitorSolo " + channelText(channel));
    }
    void approveDJ(const protocol::Uuid& dj, protocol::VelvaneChannel channel) override {
        calls.push_back("approveDJ " + dj.upperText() + " " + channelText(channel));
    }
    void denyDJ(const protocol::Uuid& dj) override { calls.push_back("denyDJ " + dj.upperText()); }
    void approveChannelRequest(const protocol::Uuid& dj) override {
        calls.push_back("approveChannelRequest " + dj.upperText());
    }
    void dismissChannelRequest(const protocol::Uuid& dj) override {
        calls.push_back("dismissChannelRequest " + dj.upperText());
    }
    void takeChannelBack(protocol::VelvaneChannel channel) override {
        calls.push_back("takeChannelBack " + channelText(channel));
    }
    void kickDJOnChannel(protocol::VelvaneChannel channel) override {
        for (const auto& dj : seated) {
            if (dj.channel != channel) continue;
            calls.push_back("removeDJ " + dj.id.upperText());
            return;
        }
    }
    std::vector<dj::RemoteDJInfo> seated;

    std::vector<std::string> calls;

private:
    static std::string number(double value) {
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        return std::string(buffer, result.ptr);
    }
    static std::string channelText(protocol::VelvaneChannel channel) {
        return std::string(protocol::channelTitle(channel));
    }
};

// Each DJ operation as one line: "start", "connect <party> <attempt> <reason>", "setGainDb
// <dB>", "requestChannel <0..2>", "approve <title>", "toggleGuestMute <NAME>", "kickGuest <ID>",
// "leave true", ... With a fixture it also does what the page must see the engine do: the
// name, caption, gain, pause and hand-back dialog change; a resync-everyone starts a 10 s pause
// on the fixture's host time; the bubble expiry drops bubbles that reached their age on its date.
class RecordingDJCommands final : public dj::DJCommands {
public:
    explicit RecordingDJCommands(DJStateFixture* fixture = nullptr) : fixture_(fixture) {}

    void start() override { calls.emplace_back("start"); }
    void stop() override { calls.emplace_back("stop"); }
    void connect(const dj::DJDiscoveredParty& party, std::int64_t attempt, const std::string& reason) override {
        calls.push_back("connect " + party.name + " " + std::to_string(attempt) + " " + reason);
    }
    void retry() override { calls.emplace_back("retry"); }
    void leave(bool notifyHost) override {
        calls.push_back(std::string("leave ") + (notifyHost ? "true" : "false"));
        edit(dj::DJStateGroup::role, [](dj::DJEngineState& s) { s.confirmLeave = false; });
    }
    void setDisplayName(std::string name) override {
        calls.push_back("setDisplayName " + name);
        edit(dj::DJStateGroup::role, [&](dj::DJEngineState& s) { s.displayName = name; });
    }
    void setGainDb(double gainDb) override {
        std::ostringstream line;
        line << "setGainDb " << gainDb;
        calls.push_back(line.str());
        edit(dj::DJStateGroup::controls, [&](dj::DJEngineState& s) { s.gainDb = gainDb; });
    }
    void setConfirmLeave(bool showing) override {
        calls.push_back(std::string("setConfirmLeave ") + (showing ? "true" : "false"));
        edit(dj::DJStateGroup::role, [&](dj::DJEngineState& s) { s.confirmLeave = showing; });
    }
    void setNowPlayingText(std::string text) override {
        calls.push_back("setNowPlayingText " + text);
        edit(dj::DJStateGroup::controls, [&](dj::DJEngineState& s) { s.nowPlayingText = text; });
    }
    void commitNowPlaying() override { calls.emplace_back("commitNowPlaying"); }
    void togglePause() override {
        calls.emplace_back("togglePause");
        edit(dj::DJStateGroup::controls, [](dj::DJEngineState& s) { s.sendPaused = !s.sendPaused; });
    }
    void requestChannel(protocol::VelvaneChannel channel) override {
        calls.push_back("requestChannel " + std::to_string(protocol::rawValue(channel)));
    }
    void setAcceptingRequests(bool accepting) override {
        calls.push_back(std::string("setAcceptingRequests ") + (accepting ? "true" : "false"));
    }
    void approveSongRequest(const extras::SongRequestItem& item) override { calls.push_back("approve " + item.title); }
    void skipSongRequest(const extras::SongRequestItem& item) override { calls.push_back("skip " + item.title); }
    void clearSongRequests() override { calls.emplace_back("clearSongRequests"); }
    void toggleGuestMute(const protocol::DJGuestWire& row) override { calls.push_back("toggleGuestMute " + row.name); }
    void kickGuest(const protocol::Uuid& guestID) override { calls.push_back("kickGuest " + guestID.upperText()); }
    void hardResyncGuest(const protocol::Uuid& guestID) override {
        calls.push_back("hardResyncGuest " + guestID.upperText());
    }
    void resyncEveryone() override {
        calls.emplace_back("resyncEveryone");
        if (fixture_ && fixture_->clock()) fixture_->pauseEndsNs = fixture_->clock()->nowNs() + 10'000'000'000ULL;
    }
    void pruneReactionBubbles() override {
        calls.emplace_back("pruneReactionBubbles");
        if (!fixture_ || !fixture_->clock()) return;
        const auto now = fixture_->clock()->now();
        edit(dj::DJStateGroup::crowd, [&](dj::DJEngineState& s) {
            std::erase_if(s.reactionBubbles, [&](const extras::HostReactionBubble& b) {
                return std::chrono::duration<double>(now - b.born).count() >= b.duration;
            });
        });
    }
    void restartAudio() override { calls.emplace_back("restartAudio"); }
    void switchToSafeSource() override { calls.emplace_back("switchToSafeSource"); }
    void recheckPermission() override { calls.emplace_back("recheckPermission"); }
    void setDidSendUserToSettings() override { calls.emplace_back("setDidSendUserToSettings"); }
    void copyDiagnostics() override { calls.emplace_back("copyDiagnostics"); }

    std::vector<std::string> calls;

private:
    template <class Fn>
    void edit(dj::DJStateGroup group, Fn&& change) {
        if (fixture_) fixture_->publish(group, std::forward<Fn>(change));
    }

    DJStateFixture* fixture_;
};

// A guest with a fixed id made of `number` and the given name; no channel.
[[nodiscard]] inline engine::GuestInfo guestNumbered(std::uint32_t number, std::string name) {
    protocol::Uuid::Bytes bytes{};
    bytes[0] = 0x47;  // 'G'
    for (int i = 0; i < 4; ++i) bytes[15 - i] = static_cast<std::uint8_t>(number >> (8 * i));
    engine::GuestInfo guest;
    guest.id = protocol::Uuid(bytes);
    guest.name = std::move(name);
    return guest;
}

}  // namespace velvane::testing
