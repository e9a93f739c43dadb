#pragma once
// How the engine hears the network core: the providers and callbacks it installs on each
// party's core, and the welcome a subscribing guest gets.
//
// Every closure holds its target weakly and does nothing (a provider answers 0) once the
// target is gone:
//   - on the calling queue (the core's network queue): both providers, onLog and the
//     subscriber welcome, and the DJ seat lookup (the published seat map). They read only
//     lock-guarded copies (EngineShared), never main-queue state, and never wait for the main
//     queue;
//   - posted to main: listener, names, publish status, the core's error, guest snapshots, DJ
//     hello and leave, a DJ's sync requests (they keep its seat), guests' resync reports (they
//     change published state), carrying copies of the arguments;
//   - posted to the reactions queue: reactions.
// Song requests, Crowd Queue commands (queue-control queue), DJ audio (audio queue), DJ
// controls and moderation are installed by the engine parts that handle them.
// Queues are serial, so events of one kind are handled in arrival order.

#include "engine/control_rules.h"
#include "engine/engine_shared.h"
#include "network/host_network_callbacks.h"
#include "platform/task_queue.h"
#include "protocol/audio_source.h"
#include "protocol/velvane_message.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velvane::engine {

class CrowdQueueCommands;
class CrowdQueueOutlet;
class ReactionIntake;

// Where the network's events go on the main queue (the engine).
class NetworkEvents {
public:
    virtual ~NetworkEvents() = default;
    virtual void handleListen(std::uint16_t port) = 0;
    virtual void handleAdvertisedName(const std::string& name) = 0;
    virtual void handlePublishStatus(const network::PublishStatus& status) = 0;
    virtual void handleNetworkError(const platform::Error& error) = 0;
    virtual void applyGuestRecords(const std::vector<network::HostGuestRecord>& records) = 0;
    virtual void handleDJHello(const protocol::Uuid& dj, const std::string& name) = 0;
    virtual void handleDJLeave(const protocol::Uuid& dj) = 0;
    // A DJ's sync request: its seat is kept while it sends no audio.
    virtual void touchDJ(const protocol::Uuid& dj) = 0;
    virtual void handleGuestHardResync(const protocol::GuestHardResyncWire& record) = 0;
    virtual void handleSongRequest(const protocol::SongRequestWire& record) = 0;
    virtual void handleDJControl(const protocol::DJControlWire& control) = 0;
    virtual void handleDJGuestModeration(const protocol::Uuid& dj, const protocol::VelvaneMessage& message) = 0;
    // The reaction bubbles waiting in the intake.
    virtual void drainReactionBubbles() = 0;
};

using DJAudioFrameHandler = std::function<void(const protocol::Uuid&, const protocol::VelvaneAudioFrame&)>;

struct WiringTargets {
    std::weak_ptr<NetworkEvents> engine;           // main-queue handlers
    std::weak_ptr<EngineShared> shared;            // handlers off the main queue
    std::weak_ptr<network::HostNetworkCore> core;  // the welcome's sends
    platform::TaskQueue& main;
    platform::TaskQueue& reactions;
    platform::TaskQueue& queueControl;
    platform::TaskQueue& audio;
    // Any queue, after the engine too: host time of the sync-check click's beat 0 (0 while it
    // is stopped). None: 0.
    std::function<std::uint64_t()> syncCheckStartNs;
    // The Crowd Queue's messages go to its owner on the queue-control queue; completions to the outlet.
    std::weak_ptr<CrowdQueueCommands> crowdCommands;
    std::weak_ptr<CrowdQueueOutlet> crowdOutlet;
    // Reactions go to their intake on the reactions queue.
    std::weak_ptr<ReactionIntake> reactionIntake;
    // The DJ-frame callback (it holds the engine only weakly).
    DJAudioFrameHandler djAudioFrame;
};

[[nodiscard]] network::HostNetworkCallbacks makeNetworkCallbacks(const WiringTargets& targets);


// The welcome's messages, in order: the Crowd Queue state (only with a Crowd Queue channel),
// the sync-check state, each non-empty caption (red, green, blue), the live channels with the
// request mask. Nothing unless the party is live.
// clickStartNs: the sync-check click's start (host ns, 0 while stopped); djHeld: the channels
// DJs hold (the seat board's).
[[nodiscard]] std::vector<protocol::VelvaneMessage> welcomeMessages(const SharedPartyValues& values,
                                                                    protocol::ChannelMask liveMask,
                                                                    std::uint64_t clickStartNs = 0,
                                                                    protocol::ChannelMask djHeld = 0);

// The sync-check state guests are told (syncCheckGrid of control_rules.h): the channel playing
// the sync check (255 for none, and for a channel a DJ holds), whether it streams, and its
// beat grid.
[[nodiscard]] protocol::SyncCheckStateWire currentSyncCheckState(const SharedPartyValues& values,
                                                                 std::uint64_t clickStartNs = 0,
                                                                 protocol::ChannelMask djHeld = 0);

}  // namespace velvane::engine
