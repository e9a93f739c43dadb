#pragma once
// How the engine hears the network core: the providers and callbacks it installs on each
// party's core, and the welcome a subscribing guest gets. Each event goes straight to the area
// or part that handles it, through that one's interface below; the engine itself hears none.
//
// Every closure holds its target weakly and does nothing (a provider answers 0) once the
// target is gone (the targets live as long as the engine):
//   - on the calling queue (the core's network queue): both providers, onLog and the
//     subscriber welcome, and the DJ seat lookup (the published seat map). They read only
//     lock-guarded copies (EngineShared), never main-queue state, and never wait for the main
//     queue;
//   - posted to main, carrying copies of the arguments: the listener, names, publish status
//     and the core's error to the party session (PartyNetworkEvents); guest snapshots,
//     guests' resync reports and DJs' guest moderation to the guests (GuestNetworkEvents); DJ
//     hello, leave, control and a DJ's sync requests (they keep its seat) to the seats
//     (SeatNetworkEvents); song requests to the crowd (CrowdNetworkEvents);
//   - handed to their intake, which the reactions queue empties once per burst: reactions
//     (the bubbles it took reach the guests on main in paced drains);
//   - posted to the queue-control queue: Crowd Queue commands, to their owner;
//   - posted to the audio queue: DJ audio frames, to the relay (the seats' frame handler).
// Queues are serial, so events of one kind are handled in arrival order.

#include "engine/control_rules.h"
#include "engine/engine_shared.h"
#include "network/dns_sd_publisher.h"
#include "network/host_network_callbacks.h"
#include "platform/status.h"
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
class EngineCore;
class ReactionIntake;

// The party's own events (PartySession; main queue).
class PartyNetworkEvents {
public:
    virtual ~PartyNetworkEvents() = default;
    virtual void handleListen(std::uint16_t port) = 0;
    virtual void handleAdvertisedName(const std::string& name) = 0;
    virtual void handlePublishStatus(const network::PublishStatus& status) = 0;
    // The core can no longer receive.
    virtual void handleNetworkError(const platform::Error& error) = 0;
};

// The guests' events (HostGuests; main queue).
class GuestNetworkEvents {
public:
    virtual ~GuestNetworkEvents() = default;
    virtual void applyGuestRecords(const std::vector<network::HostGuestRecord>& records) = 0;
    virtual void handleGuestHardResync(const protocol::GuestHardResyncWire& record) = 0;
    virtual void handleDJGuestModeration(const protocol::Uuid& dj, const protocol::VelvaneMessage& message) = 0;
    // The reaction bubbles waiting in the intake.
    virtual void drainReactionBubbles() = 0;
};

using DJAudioFrameHandler = std::function<void(const protocol::Uuid&, const protocol::VelvaneAudioFrame&)>;

// The DJ seats' events (HostSeats; main queue).
class SeatNetworkEvents {
public:
    virtual ~SeatNetworkEvents() = default;
    // `sender`: the address the hello came from.
    virtual void handleDJHello(const protocol::Uuid& dj, const std::string& name, const network::PeerKey& sender) = 0;
    virtual void handleDJLeave(const protocol::Uuid& dj) = 0;
    // A DJ's sync request: its seat is kept while it sends no audio.
    virtual void touchDJ(const protocol::Uuid& dj) = 0;
    virtual void handleDJControl(const protocol::DJControlWire& control) = 0;
    // The core's DJ-frame callback: each frame is copied to the audio queue and relayed there
    // (it never holds the engine strongly off the main queue).
    [[nodiscard]] virtual DJAudioFrameHandler makeDJAudioFrameHandler() = 0;
};

// The crowd's events (HostCrowd; main queue).
class CrowdNetworkEvents {
public:
    virtual ~CrowdNetworkEvents() = default;
    // A songRequest record (no sender is known: the core has checked that a registered DJ's id
    // came from that DJ's address).
    virtual void handleSongRequest(const protocol::SongRequestWire& record) = 0;
};

struct WiringTargets {
    // Main-queue handlers.
    std::weak_ptr<PartyNetworkEvents> party;
    std::weak_ptr<GuestNetworkEvents> guests;
    std::weak_ptr<SeatNetworkEvents> seats;
    std::weak_ptr<CrowdNetworkEvents> crowd;
    std::weak_ptr<EngineShared> shared;            // handlers off the main queue
    std::weak_ptr<network::HostNetworkCore> core;  // the welcome's sends
    platform::TaskQueue& main;
    // Any queue, after the engine too: host time of the sync-check click's beat 0 (0 while it
    // is stopped). None: 0.
    std::function<std::uint64_t()> syncCheckStartNs;
    // The Crowd Queue's messages go to its owner on the queue-control queue; completions to the outlet.
    std::weak_ptr<CrowdQueueCommands> crowdCommands;
    std::weak_ptr<CrowdQueueOutlet> crowdOutlet;
    // Reactions go to their intake's inbox, emptied on the reactions queue.
    std::weak_ptr<ReactionIntake> reactionIntake;
    // The DJ-frame callback (it holds the engine only weakly).
    DJAudioFrameHandler djAudioFrame;
};

[[nodiscard]] network::HostNetworkCallbacks makeNetworkCallbacks(const WiringTargets& targets);

// What each party's core is given, made on the main queue when the party session wires a new
// core: the handlers above, held weakly through the engine's lifetime.
class NetworkWiring {
public:
    struct Handlers {
        PartyNetworkEvents& party;
        GuestNetworkEvents& guests;
        SeatNetworkEvents& seats;
        CrowdNetworkEvents& crowd;
        CrowdQueueOutlet& crowdOutlet;
        std::shared_ptr<CrowdQueueCommands> crowdCommands;
        std::shared_ptr<ReactionIntake> reactionIntake;
        // The sync-check click's start reader (it holds the click source weakly).
        std::function<std::uint64_t()> syncCheckStartNs;
    };
    // Main queue, with the engine: the handlers are only kept, not used, until the first core.
    NetworkWiring(EngineCore& core, Handlers handlers);
    NetworkWiring(const NetworkWiring&) = delete;
    NetworkWiring& operator=(const NetworkWiring&) = delete;

    // Main queue: the providers and callbacks for `network`, the party's core.
    [[nodiscard]] network::HostNetworkCallbacks callbacksFor(const std::shared_ptr<network::HostNetworkCore>& network) const;

private:
    EngineCore& core_;
    Handlers handlers_;
};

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
