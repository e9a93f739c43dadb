#include "engine/network_wiring.h"

#include "engine/control_rules.h"
#include "engine/crowd_queue_commands.h"
#include "engine/engine_core.h"
#include "engine/reaction_intake.h"
#include "extras/crowd_queue_snapshot.h"

#include <tuple>

namespace velvane::engine {
namespace {

// A closure that runs `handler` of `target` on the main queue, with copies of the arguments.
template <class... Args, class Target, class Handler>
auto onMain(const std::weak_ptr<Target>& target, platform::TaskQueue& main, Handler handler) {
    return [weak = target, &main, handler](const Args&... args) {
        main.post([weak, handler, copies = std::make_tuple(std::decay_t<Args>(args)...)] {
            if (auto locked = weak.lock()) {
                std::apply([&](const auto&... a) { ((*locked).*handler)(a...); }, copies);
            }
        });
    };
}

}  // namespace

protocol::SyncCheckStateWire currentSyncCheckState(const SharedPartyValues& values, std::uint64_t clickStartNs,
                                                   protocol::ChannelMask djHeld) {
    return syncCheckGrid(values.channels, values.bufferDelayMs, clickStartNs, djHeld);
}

std::vector<protocol::VelvaneMessage> welcomeMessages(const SharedPartyValues& values, protocol::ChannelMask liveMask,
                                                      std::uint64_t clickStartNs, protocol::ChannelMask djHeld) {
    std::vector<protocol::VelvaneMessage> messages;
    if (!values.live) return messages;
    if (auto channel = channelPlaying(values.channels, protocol::VelvaneAudioSource::crowdQueue())) {
        messages.emplace_back(protocol::VelvaneMessage::QueueState{extras::stateWire(values.queueSnapshot, channel)});
    }
    messages.emplace_back(
        protocol::VelvaneMessage::SyncCheckState{currentSyncCheckState(values, clickStartNs, djHeld)});
    for (auto channel : protocol::kAllChannels) {
        auto it = values.channelCaptions.find(channel);
        if (it == values.channelCaptions.end() || it->second.empty()) continue;
        messages.emplace_back(
            protocol::VelvaneMessage::ChannelCaption{protocol::ChannelCaptionWire{protocol::rawValue(channel), it->second}});
    }
    messages.emplace_back(protocol::VelvaneMessage::HostChannelsLive{liveMask, values.requestAcceptMask});
    return messages;
}

network::HostNetworkCallbacks makeNetworkCallbacks(const WiringTargets& t) {
    network::HostNetworkCallbacks callbacks;
    const std::weak_ptr<EngineShared> shared = t.shared;

    // Calling queue (the network queue): lock-guarded copies only.
    callbacks.channelsLive = [shared]() -> protocol::ChannelMask {
        auto part = shared.lock();
        return part ? part->audio.liveMask() : 0;
    };
    callbacks.acceptingRequestsMask = [shared]() -> protocol::ChannelMask {
        auto part = shared.lock();
        return part ? part->partyCell->get().requestAcceptMask : 0;
    };
    callbacks.onLog = [shared](const std::string& line) {
        if (auto part = shared.lock()) part->dayLog(line);
    };
    callbacks.onSubscribe = [shared, core = t.core, clickStart = t.syncCheckStartNs](const protocol::Uuid& guest,
                                                                                    std::optional<VelvaneChannel>) {
        auto part = shared.lock();
        auto network = core.lock();
        if (!part || !network) return;
        const std::uint64_t startNs = clickStart ? clickStart() : 0;
        const auto djHeld = part->djSeatBoard.load()->occupied();
        for (auto& message : welcomeMessages(part->partyCell->get(), part->audio.liveMask(), startNs, djHeld)) {
            network->sendToGuest(std::move(message), guest);
        }
    };

    // Main queue: published state, each event to its area.
    platform::TaskQueue& main = t.main;
    callbacks.onListen = onMain<std::uint16_t>(t.party, main, &PartyNetworkEvents::handleListen);
    callbacks.onAdvertisedName = onMain<std::string>(t.party, main, &PartyNetworkEvents::handleAdvertisedName);
    callbacks.onPublishStatus = onMain<network::PublishStatus>(t.party, main, &PartyNetworkEvents::handlePublishStatus);
    callbacks.onError = onMain<platform::Error>(t.party, main, &PartyNetworkEvents::handleNetworkError);
    callbacks.onGuestsChanged =
        onMain<std::vector<network::HostGuestRecord>>(t.guests, main, &GuestNetworkEvents::applyGuestRecords);
    callbacks.onDJHello =
        onMain<protocol::Uuid, std::string, network::PeerKey>(t.seats, main, &SeatNetworkEvents::handleDJHello);
    callbacks.onDJLeave = onMain<protocol::Uuid>(t.seats, main, &SeatNetworkEvents::handleDJLeave);
    callbacks.onGuestHardResync =
        onMain<protocol::GuestHardResyncWire>(t.guests, main, &GuestNetworkEvents::handleGuestHardResync);

    // Crowd Queue commands and song requests.
    // The closures hold only the command part and the outlet, weakly, and never the engine
    // strongly off the main queue.
    callbacks.onQueueMessage = [commands = t.crowdCommands, outlet = t.crowdOutlet](
                                   const protocol::VelvaneMessage& message, const protocol::Uuid& sender,
                                   const std::string& name) {
        if (auto part = commands.lock()) part->post(message, sender, name, outlet);
    };
    callbacks.onSongRequest = onMain<protocol::SongRequestWire>(t.crowd, main, &CrowdNetworkEvents::handleSongRequest);

    // DJ audio and DJ controls.
    callbacks.onDJAudioFrame = t.djAudioFrame;
    callbacks.onDJControl = onMain<protocol::DJControlWire>(t.seats, main, &SeatNetworkEvents::handleDJControl);

    // Guest moderation from DJs.
    callbacks.onDJGuestModeration =
        onMain<protocol::Uuid, protocol::VelvaneMessage>(t.guests, main, &GuestNetworkEvents::handleDJGuestModeration);

    // Reactions queue (through the intake's inbox): into the reaction hub while reactions are
    // on; the bubbles of the ones it took reach the main queue in paced drains.
    const std::weak_ptr<ReactionIntake> intake = t.reactionIntake;
    auto drain = std::make_shared<const ReactionIntake::MainJob>([weak = t.guests] {
        if (auto target = weak.lock()) target->drainReactionBubbles();
    });
    callbacks.onReaction = [intake, drain](const protocol::Uuid& guest, const std::string& emoji, std::uint8_t channel) {
        if (auto target = intake.lock()) target->arrive(guest, emoji, channel, drain);
    };
    // A DJ's sync requests keep its seat while it sends no audio (paused, or its capture
    // stalled): posted to the seats on the main queue.
    callbacks.onDJSyncRequest = onMain<protocol::Uuid>(t.seats, main, &SeatNetworkEvents::touchDJ);
    // The DJ's seat, asked on the network queue: from the seat map the seats publish.
    callbacks.djSeat = [shared](const protocol::Uuid& dj) -> std::optional<VelvaneChannel> {
        auto part = shared.lock();
        if (!part) return std::nullopt;
        return part->djSeatBoard.load()->channelOf(dj);
    };
    callbacks.djListed = [shared](const protocol::Uuid& dj) {
        auto part = shared.lock();
        return part && part->partyCell->listsDJ(dj);
    };
    return callbacks;
}

NetworkWiring::NetworkWiring(EngineCore& core, Handlers handlers) : core_(core), handlers_(std::move(handlers)) {}

network::HostNetworkCallbacks NetworkWiring::callbacksFor(const std::shared_ptr<network::HostNetworkCore>& network) const {
    RUN_ON(core_.mainQueue());
    // Made here, not with the engine: a weak reference locks only once the engine exists.
    const auto& h = handlers_;
    return makeNetworkCallbacks(WiringTargets{core_.weakTo(h.party), core_.weakTo(h.guests), core_.weakTo(h.seats),
                                              core_.weakTo(h.crowd), core_.sharedOwner(), network, core_.mainQueue(),
                                              h.syncCheckStartNs, h.crowdCommands,
                                              core_.weakTo(h.crowdOutlet), h.reactionIntake,
                                              h.seats.makeDJAudioFrameHandler()});
}

}  // namespace velvane::engine
