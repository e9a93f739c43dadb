#pragma once
// The value model of the host's "start a channel" chooser: the options a channel can start
// with, their stable ids and titles, the action each option stands for, and the state of one
// open chooser. It holds no state and draws nothing; the host panels show the options and
// carry out the chosen action through the host engine. Values and pure functions only, safe
// on any thread.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dj/host/remote_dj_info.h"
#include "protocol/audio_source.h"

namespace velvane::dj {

// Where a chooser was opened.
enum class StartChannelEntry : std::uint8_t { overview, detail };

// "overview", "detail".
[[nodiscard]] std::string_view text(StartChannelEntry entry) noexcept;

// What carrying out a choice does.
struct StartChannelAction {
    enum class Kind : std::uint8_t { start, pickFileThenStart, assignDJ, showAssignDJEmpty };
    Kind kind = Kind::start;
    VelvaneChannel channel = VelvaneChannel::red;
    protocol::VelvaneAudioSource source;  // start only
    Uuid djID;                            // assignDJ only

    [[nodiscard]] static StartChannelAction start(VelvaneChannel channel, protocol::VelvaneAudioSource source) {
        return {Kind::start, channel, source, {}};
    }
    [[nodiscard]] static StartChannelAction pickFileThenStart(VelvaneChannel channel) {
        return {Kind::pickFileThenStart, channel, {}, {}};
    }
    [[nodiscard]] static StartChannelAction assignDJ(VelvaneChannel channel, const Uuid& id) {
        return {Kind::assignDJ, channel, {}, id};
    }
    friend bool operator==(const StartChannelAction&, const StartChannelAction&) = default;
};

// One choice of the chooser, identified by its text id.
struct StartChannelOption {
    enum class Kind : std::uint8_t { testTrack, assignDJ, thisMacAudio, syncCheck, crowdQueue, chooseFile };
    Kind kind = Kind::thisMacAudio;
    Uuid uuid;          // testTrack: the track; assignDJ: the DJ
    std::string label;  // testTrack: its name; assignDJ: the DJ's picker label

    [[nodiscard]] static StartChannelOption testTrack(const Uuid& id, std::string name) {
        return {Kind::testTrack, id, std::move(name)};
    }
    [[nodiscard]] static StartChannelOption assignDJ(const Uuid& id, std::string label) {
        return {Kind::assignDJ, id, std::move(label)};
    }
    [[nodiscard]] static StartChannelOption of(Kind kind) { return {kind, {}, {}}; }

    // "testTrack-" or "assignDJ-" and the upper-case UUID text; "thisMacAudio", "syncCheck",
    // "crowdQueue", "chooseFile". Distinct for a test track and a DJ that share a UUID.
    [[nodiscard]] std::string id() const;
    // The track's name; "Assign a DJ · " and the label; "This computer's audio"; "Sync Check";
    // "Crowd Queue"; "Choose file…".
    [[nodiscard]] std::string title() const;
    // The action of this option for a channel. chooseFile never carries a source.
    [[nodiscard]] StartChannelAction action(VelvaneChannel channel) const;

    friend bool operator==(const StartChannelOption&, const StartChannelOption&) = default;
};

struct TestTrackChoice {
    Uuid id;
    std::string name;
};

// This computer's audio, Sync Check, one option per test track in the given order, Crowd
// Queue, Choose file.
[[nodiscard]] std::vector<StartChannelOption> baseStartOptions(const std::vector<TestTrackChoice>& testTracks);

// The DJs that can be offered for a channel: not already on it, and without a channel only
// while pending; in name order.
[[nodiscard]] std::vector<RemoteDJInfo> assignableDJs(std::vector<RemoteDJInfo> roster, VelvaneChannel channel);

// The state of one open chooser.
struct StartChannelRequest {
    VelvaneChannel channel = VelvaneChannel::red;
    StartChannelEntry entry = StartChannelEntry::overview;
    std::vector<StartChannelOption> options;
    bool showsAssignDJEmpty = true;  // no DJ can be offered
    std::optional<StartChannelAction> chosen;

    // The base options, then one assignDJ option per DJ in the order given (the engine passes
    // assignableDJs(...)).
    [[nodiscard]] static StartChannelRequest make(VelvaneChannel channel, StartChannelEntry entry,
                                                  const std::vector<TestTrackChoice>& testTracks,
                                                  const std::vector<RemoteDJInfo>& djs);
    // Records the user's pick: the option's action for this request's channel.
    void choose(const StartChannelOption& option) { chosen = option.action(channel); }

    friend bool operator==(const StartChannelRequest&, const StartChannelRequest&) = default;
};

}  // namespace velvane::dj
