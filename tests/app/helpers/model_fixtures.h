#pragma once
// Fixtures for the window models without an engine: published state that a test edits and
// publishes group by group (observers are told synchronously after each edit, as the engines
// do), and command fakes that record the operations the models call.

#include "app/host_model_ports.h"
#include "dj/page/dj_model_ports.h"
#include "engine/guest_info.h"
#include "engine/sync_tools_model.h"
#include "protocol/text_rules.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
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

class DJStateFixture final : public dj::DJStateSource {
public:
    [[nodiscard]] const dj::DJEngineState& state() const override { return state_; }
    void addObserver(dj::DJEngineObserver* observer) override { observers_.push_back(observer); }
    void removeObserver(dj::DJEngineObserver* observer) override { std::erase(observers_, observer); }

    template <class Fn>
    void publish(dj::DJStateGroup group, Fn&& edit) {
        edit(state_);
        for (auto* observer : std::vector(observers_)) observer->djStateChanged(group);
    }

private:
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

class RecordingDJCommands final : public dj::DJCommands {
public:
    void start() override { calls.emplace_back("start"); }
    void stop() override { calls.emplace_back("stop"); }
    std::vector<std::string> calls;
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
