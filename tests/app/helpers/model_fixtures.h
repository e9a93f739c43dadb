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
class DJStateFixture final : public app::DJStateSource {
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

// The one recorder of the host window's operations (app/common/host_commands.h): every area,
// every operation recorded as one line, its name then its arguments. Each fake of these
// interfaces derives from it; one that plays part of the engine overrides those operations and
// records through this class's, so no fake lets an operation pass unseen.
//
// Lines such as "prepare", "setFocusedChannel Green" ("none"), "setShowSuperlatives true",
// "setDraftPartyName <name>", "setMode live", "setBufferDelay 760", "setCodec pcm16",
// "setOpusBitrate 152000", "setChannelCaption Red Side B" (the channel first),
// "toggleGuestMute <ID> Red", "resyncEveryone Red", "approveSongRequest <request id> <title>",
// "approveDJ <ID> Blue", "kickDJOnChannel Blue", "renameTestTrack <ID> <name>",
// "moveTestTracks 0,2 -> 4", "performSyncTool copyDiagnostics Red", "performSyncTool <raw>" (the
// Settings window's, with no channel), "savePartyName <name>", "dayLog <line>". Reads answer
// the fields below and are not recorded; a sync tool answers true for copyDiagnostics, as the
// engine does.
//
// With `state` set, a rename is published back trimmed (as the engine stores it) and a move
// reorders the published list. With `seats` set, a kick plays the engine's seats: "removeDJ
// <ID>" for the DJ seated on that channel, nothing when none is.
class RecordingHostCommands : public app::PartyCommands,
                              public app::PartyNameDefaults,
                              public app::ChannelCommands,
                              public app::GuestCommands,
                              public app::DJSeatCommands,
                              public app::CrowdCommands,
                              public app::MonitorCommands,
                              public app::TrackCommands,
                              public app::LogCommands {
public:
    // --- party ---
    void prepare() override { record("prepare"); }
    void newParty() override { record("newParty"); }
    void setDraftPartyName(std::string name) override { record("setDraftPartyName", name); }
    void startParty() override { record("startParty"); }
    void setFocusedChannel(std::optional<protocol::VelvaneChannel> channel) override {
        record("setFocusedChannel", channel);
    }
    void setShowSuperlatives(bool show) override { record("setShowSuperlatives", show); }
    void setMode(engine::HostMode mode) override {
        record("setMode", mode == engine::HostMode::live ? "live" : "click");
    }
    void republishBonjour() override { record("republishBonjour"); }
    // --- party name defaults ---
    [[nodiscard]] std::optional<std::string> savedPartyName() override { return savedName; }
    void savePartyName(const std::string& name) override {
        record("savePartyName", name);
        savedName = name;
    }
    [[nodiscard]] std::string thisComputerName() override { return computerName; }
    // --- channels ---
    void setChannelCaption(const std::string& caption, protocol::VelvaneChannel channel) override {
        record("setChannelCaption", channel, caption);
    }
    void setBufferDelay(double ms) override { record("setBufferDelay", ms); }
    void setCodec(protocol::VelvaneCodec codec) override {
        record("setCodec", codec == protocol::VelvaneCodec::opus ? "opus" : "pcm16");
    }
    void setOpusBitrate(double bitsPerSecond) override { record("setOpusBitrate", bitsPerSecond); }
    void recheckScreenCapturePermission() override { record("recheckScreenCapturePermission"); }
    // --- guests ---
    void toggleGuestMute(const protocol::Uuid& guest, protocol::VelvaneChannel channel) override {
        record("toggleGuestMute", guest, channel);
    }
    void kickGuest(const protocol::Uuid& guest) override { record("kickGuest", guest); }
    void resyncGuest(const protocol::Uuid& guest, protocol::VelvaneChannel channel) override {
        record("resyncGuest", guest, channel);
    }
    bool resyncEveryone(protocol::VelvaneChannel channel) override {
        record("resyncEveryone", channel);
        return true;
    }
    [[nodiscard]] std::optional<platform::HostNanos> resyncEveryonePausedUntil(
        protocol::VelvaneChannel) const override {
        return std::nullopt;
    }
    [[nodiscard]] platform::HostNanos hostNow() const override { return hostTime; }
    [[nodiscard]] extras::MiniGamePartySuperlatives partySuperlatives() override { return superlatives; }
    // --- DJ seats ---
    void approveDJ(const protocol::Uuid& dj, protocol::VelvaneChannel channel) override {
        record("approveDJ", dj, channel);
    }
    void denyDJ(const protocol::Uuid& dj) override { record("denyDJ", dj); }
    void approveChannelRequest(const protocol::Uuid& dj) override { record("approveChannelRequest", dj); }
    void dismissChannelRequest(const protocol::Uuid& dj) override { record("dismissChannelRequest", dj); }
    void takeChannelBack(protocol::VelvaneChannel channel) override { record("takeChannelBack", channel); }
    void kickDJOnChannel(protocol::VelvaneChannel channel) override {
        if (!seats) return record("kickDJOnChannel", channel);
        const auto seated = std::find_if(seats->begin(), seats->end(),
                                         [&](const dj::RemoteDJInfo& dj) { return dj.channel == channel; });
        if (seated != seats->end()) record("removeDJ", seated->id);
    }
    void confirmDJSwap() override { record("confirmDJSwap"); }
    void cancelDJSwap() override { record("cancelDJSwap"); }
    // --- crowd ---
    void setAcceptingRequests(bool accepting, protocol::VelvaneChannel channel) override {
        record("setAcceptingRequests", accepting, channel);
    }
    void approveSongRequest(const extras::SongRequestItem& item) override {
        record("approveSongRequest", item.id(), item.title);
    }
    void skipSongRequest(const extras::SongRequestItem& item) override {
        record("skipSongRequest", item.id(), item.title);
    }
    void clearSongRequests(protocol::VelvaneChannel channel) override { record("clearSongRequests", channel); }
    void skipCrowdQueueSong() override { record("skipCrowdQueueSong"); }
    void removeCrowdQueueSong(const protocol::Uuid& song) override { record("removeCrowdQueueSong", song); }
    // --- monitor and sync tools ---
    void toggleMonitor(protocol::VelvaneChannel channel) override { record("toggleMonitor", channel); }
    void toggleMonitorMute(protocol::VelvaneChannel channel) override { record("toggleMonitorMute", channel); }
    void toggleMonitorSolo(protocol::VelvaneChannel channel) override { record("toggleMonitorSolo", channel); }
    void recalculateHeadphoneDelay() override { record("recalculateHeadphoneDelay"); }
    void startClick() override { record("startClick"); }
    void stopClick() override { record("stopClick"); }
    bool performSyncTool(const std::string& action, protocol::VelvaneChannel channel) override {
        record("performSyncTool", action, channel);
        return action == "copyDiagnostics";
    }
    bool performSyncToolWithoutChannel(engine::SyncToolsAction action) override {
        record("performSyncTool", std::string(engine::rawValue(action)));
        return action == engine::SyncToolsAction::copyDiagnostics;
    }
    // --- tracks ---
    [[nodiscard]] std::string crowdQueueLibraryLabel() override { return libraryLabel; }
    void renameTestTrack(const protocol::Uuid& id, const std::string& name) override {
        record("renameTestTrack", id, name);
        if (!state) return;
        state->publish(engine::StateGroup::party, [&](engine::HostPublishedState& s) {
            for (auto& track : s.party.testTracks) {
                if (track.id == id) track.name = protocol::trimmedWhitespaceAndNewlines(name);
            }
        });
    }
    void removeTestTrack(const protocol::Uuid& id) override { record("removeTestTrack", id); }
    void moveTestTracks(const std::vector<std::size_t>& offsets, std::size_t destination) override {
        std::string list;
        for (const auto offset : offsets) list += (list.empty() ? "" : ",") + std::to_string(offset);
        record("moveTestTracks", list, "->", std::to_string(destination));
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
    // --- logs ---
    void dayLog(const std::string& line) override { record("dayLog", line); }
    [[nodiscard]] std::string partyLogExportText() override { return exportText; }
    [[nodiscard]] std::string partyLogFileName() override { return exportFileName; }

    // What the reads answer.
    std::string exportText = "Velvane party log\n";
    std::string exportFileName = "velvane-party-log-2026-03-07.txt";
    std::string libraryLabel = "Choose a music folder";
    std::optional<std::string> savedName;
    std::string computerName = "studio";
    extras::MiniGamePartySuperlatives superlatives;
    platform::HostNanos hostTime = 0;
    HostStateFixture* state = nullptr;
    std::optional<std::vector<dj::RemoteDJInfo>> seats;

    std::vector<std::string> calls;

protected:
    // Records `name` followed by each argument's text, space-separated.
    template <class... Args>
    void record(const char* name, const Args&... args) {
        std::string line = name;
        ((line += ' ', line += text(args)), ...);
        calls.push_back(std::move(line));
    }

private:
    static std::string text(const std::string& value) { return value; }
    static std::string text(const char* value) { return value; }
    static std::string text(bool value) { return value ? "true" : "false"; }
    static std::string text(double value) {
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        return std::string(buffer, result.ptr);
    }
    static std::string text(protocol::VelvaneChannel channel) { return std::string(protocol::channelTitle(channel)); }
    static std::string text(std::optional<protocol::VelvaneChannel> channel) {
        return channel ? text(*channel) : "none";
    }
    static std::string text(const protocol::Uuid& id) { return id.upperText(); }
};

// Each DJ operation as one line: "start", "connect <party> <attempt> <reason>", "setGainDb
// <dB>", "requestChannel <0..2>", "approve <title>", "toggleGuestMute <NAME>", "kickGuest <ID>",
// "leave true", ... With a fixture it also does what the page must see the engine do: the
// name, caption, gain, pause and hand-back dialog change; a resync-everyone starts a 10 s pause
// on the fixture's host time; the bubble expiry drops bubbles that reached their age on its date.
class RecordingDJCommands final : public app::DJCommands {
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
