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
#include <vector>

namespace velvane::engine {

class HostEngine;

struct WiringTargets {
    std::weak_ptr<HostEngine> engine;              // main-queue handlers
    std::weak_ptr<EngineShared> shared;            // handlers off the main queue
    std::weak_ptr<network::HostNetworkCore> core;  // the welcome's sends
    platform::TaskQueue& main;
    platform::TaskQueue& reactions;
    platform::TaskQueue& queueControl;
    platform::TaskQueue& audio;
    // Any queue, after the engine too: host time of the sync-check click's beat 0 (0 while it
    // is stopped). None: 0.
    std::function<std::uint64_t()> syncCheckStartNs;
};

[[nodiscard]] network::HostNetworkCallbacks makeNetworkCallbacks(const WiringTargets& targets);

// The first streaming channel playing the source, else the first playing it, else none.
[[nodiscard]] std::optional<VelvaneChannel> channelPlaying(const std::array<ChannelState, 3>& channels,
                                                           const protocol::VelvaneAudioSource& source);

// The welcome's messages, in order: the Crowd Queue state (only with a Crowd Queue channel),
// the sync-check state, each non-empty caption (red, green, blue), the live channels with the
// request mask. Nothing unless the party is live.
// clickStartNs: the sync-check click's start (host ns, 0 while stopped).
[[nodiscard]] std::vector<protocol::VelvaneMessage> welcomeMessages(const SharedPartyValues& values,
                                                                    protocol::ChannelMask liveMask,
                                                                    std::uint64_t clickStartNs = 0);

// The sync-check state guests are told (syncCheckGrid of control_rules.h): the channel playing
// the sync check (255 for none), whether it streams, and its beat grid.
[[nodiscard]] protocol::SyncCheckStateWire currentSyncCheckState(const SharedPartyValues& values,
                                                                 std::uint64_t clickStartNs = 0);

}  // namespace velvane::engine
