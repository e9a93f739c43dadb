#pragma once
// The one way tests reach what the engine's areas keep private: the calls the network's
// wiring, the timers, the sources' gate and the party's turns make in the running engine.
// Each runs where its caller is (the queue the comment names); the test hops there itself,
// as it would for any engine call:
//
//   f.onMain([&](HostEngine& e) { EngineTestAccess::guestEvents(e).applyGuestRecords(records); });
//   auto callbacks = f.read([](HostEngine& e) { return EngineTestAccess::networkCallbacks(e); });
//   EngineTestAccess::sendFrame(*f.engine, source, pcm, 0);   // any thread
//
// Only tests and benchmarks include this header; the engine names it as a friend of the
// facade and of each area.

#include "engine/host_engine.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace velvane::engine {

class EngineTestAccess {
public:
    // --- The network's wiring (main queue) ---
    // The providers and callbacks the party's current core was given (they hold their targets
    // weakly, so a test may call them after the engine is gone).
    [[nodiscard]] static network::HostNetworkCallbacks networkCallbacks(HostEngine& e) {
        return e.wiring_.callbacksFor(e.session_.core());
    }
    // Each area's events, as the wiring delivers them on the main queue.
    [[nodiscard]] static GuestNetworkEvents& guestEvents(HostEngine& e) { return e.guests_; }
    [[nodiscard]] static SeatNetworkEvents& seatEvents(HostEngine& e) { return e.seats_; }

    // --- The timers (main queue) ---
    // One timer's work of every area, now (as the timer would run it).
    static void tick(HostEngine& e, EngineTimers::Tick tick) { e.timers_.run(tick); }

    // --- Frames ---
    // Any thread: one PCM frame of `source` through the send path on the audio queue, as the
    // sources' gate hands it over, before it returns.
    static void sendFrame(HostEngine& e, const protocol::VelvaneAudioSource& source, std::span<const std::uint8_t> pcm,
                          std::uint64_t timelineNs) {
        e.queues_.audio.sync([&] { e.sendPath_->sendFrame(source, pcm, timelineNs); });
    }
    // Any thread: one PCM frame of `source` into the sources' gate, as a source's thread hands
    // it over; it reaches the send path when the audio queue runs the gate's drain.
    static void deliverToGate(HostEngine& e, const protocol::VelvaneAudioSource& source,
                              std::span<const std::uint8_t> pcm, std::uint64_t mediaTimeNs) {
        e.sources_.gate_->deliver(source, pcm, mediaTimeNs);
    }
    // Audio queue: one reassembled frame of DJ `dj` onto its channel, as the network hands it.
    static void relayDJFrame(HostEngine& e, const protocol::Uuid& dj, protocol::VelvaneAudioFrame frame) {
        e.seats_.relayDJFrame(dj, std::move(frame));
    }
    // Audio queue: whether the channel has a DJ decoder.
    [[nodiscard]] static bool hasDJDecoder(HostEngine& e, VelvaneChannel channel) {
        return e.seats_.hasDJDecoder(channel);
    }

    // --- What the parts ask of the areas (main queue, unless said) ---
    static void broadcastSyncCheckState(HostEngine& e) { e.channels_.broadcastSyncCheckState(); }
    // Any queue: posts the watch to the audio queue.
    static void startSendJitterWatch(HostEngine& e, const std::string& reason) {
        e.channels_.startSendJitterWatch(reason);
    }
    static void monitorAutoOff(HostEngine& e, VelvaneChannel channel) { e.monitorControls_.monitorAutoOff(channel); }
    static void stopMonitorPlayer(HostEngine& e) { e.monitorControls_.stopMonitorPlayer(); }
    static void loadCrowdQueueSongIntoPlayer(HostEngine& e, bool skipCurrent) {
        e.crowd_.loadCrowdQueueSongIntoPlayer(skipCurrent);
    }
    static void publishCrowdQueueSnapshot(HostEngine& e) { e.crowd_.publishCrowdQueueSnapshot(); }
    static void broadcastQueueState(HostEngine& e) { e.crowd_.broadcastQueueState(); }
    static void syncDJChannelStreaming(HostEngine& e) { e.seats_.syncDJChannelStreaming(); }
    static void sendChannelInfoToDJs(HostEngine& e) { e.seats_.sendChannelInfoToDJs(); }

    // --- The guests (main queue, unless said) ---
    // A guest kicked: gone from the roster at once, and no leave logged.
    static void noteGuestKicked(HostEngine& e, const protocol::Uuid& guest) { e.guests_.noteGuestKicked(guest); }
    // Any queue: the reactions' way in.
    [[nodiscard]] static const std::shared_ptr<ReactionIntake>& reactionIntake(const HostEngine& e) {
        return e.reactionIntake_;
    }
    static void addReactionBubble(HostEngine& e, const std::string& emoji, VelvaneChannel channel) {
        e.guests_.addReactionBubble(emoji, channel);
    }
    static void pruneReactionBubbles(HostEngine& e) { e.guests_.pruneReactionBubbles(); }

    // --- The Crowd Queue and the song requests ---
    // Any queue (the Crowd Queue player's thread): the next song's file, none to wait.
    [[nodiscard]] static std::optional<std::filesystem::path> nextCrowdQueueURL(HostEngine& e) {
        return e.crowd_.nextCrowdQueueURL();
    }
    // Main queue: guests whose song requests count against their limit now.
    [[nodiscard]] static std::size_t songRequestGuestCount(const HostEngine& e) {
        return e.crowd_.songRequestGuestCount();
    }
    // Main queue, while live: to every guest and DJ, 2 copies.
    static void broadcastSongRequest(HostEngine& e, const protocol::SongRequestWire& record) {
        e.crowd_.broadcastSongRequest(record);
    }

    // --- The reaction board's counts (main queue) ---
    static void publishReactionSummary(HostEngine& e) { e.guests_.publishReactionSummary(); }
    [[nodiscard]] static std::uint64_t reactionBubbleSerial(const HostEngine& e) {
        return e.guests_.reactionBubbleSerial();
    }
    [[nodiscard]] static std::uint64_t reactionSummaryPublications(const HostEngine& e) {
        return e.guests_.reactionSummaryPublications();
    }
};

}  // namespace velvane::engine
