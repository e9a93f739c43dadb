#pragma once
// HostDJSeats: the host's roster of remote DJs and the channels they hold. It decides nothing
// about messages: the host engine's DJ handlers and seat operations call it and send whatever
// messages follow from its answers.
//
// Owning queue: the host's main queue; every method runs there. The other queues never call
// it: after every change of a seat it publishes the seat map (DJSeatBoard) the audio queue
// relays by and the network queue checks seats with. The audio queue's side (HostDJTimelines)
// re-times DJ frames and publishes when each DJ's audio last arrived (DJHeardAudioBoard),
// which this side reads for liveness and staleness; a DJ's first frame of a run reaches it as
// audioStarted, posted by the relay.
//
// Time: lastHeard dates come from the injected wall clock and are for people only. Liveness
// and staleness are judged on host time (monotonic nanoseconds), so a step of the wall clock
// never drops a DJ. Operations that take nowNs use the caller's reading of the same host clock.
//
// Errors: approve and reassign fail with a DJDecisionReason (hostDenied for an unknown DJ,
// noFreeChannel when the channel cannot be given); the other operations answer none for an
// unknown or unassigned DJ.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dj/host/dj_heard_audio.h"
#include "dj/host/dj_seat_map.h"
#include "dj/host/remote_dj_info.h"
#include "platform/clock.h"
#include "platform/sequence_checker.h"
#include "platform/status.h"

namespace velvane::dj {

// What a DJ's hello did to the roster.
enum class DJHelloOutcome : std::uint8_t {
    added,      // a new DJ, now pending
    refreshed,  // a known DJ: its name taken and marked heard
    refused,    // a new DJ while kMaxPendingDJs wait: nothing kept
};

// A DJ taken out of the roster, with the channel it held.
struct RemovedDJ {
    RemoteDJInfo info;
    std::optional<VelvaneChannel> channel;
};

class HostDJSeats {
public:
    // Audio younger than this is fresh.
    static constexpr std::uint64_t kFreshAudioNs = 400'000'000;
    static constexpr std::size_t kNowPlayingByteLimit = 48;
    // DJs waiting for the host user's word. Hellos carry ids anyone can make up: past this
    // bound a new DJ is refused until one of those waiting is approved, denied or gone quiet
    // (a DJ that is asking repeats its hello, so it gets in once there is room).
    static constexpr std::size_t kMaxPendingDJs = 8;

    // Publishes to `seats`, reads `heard`; both outlive the seats.
    HostDJSeats(platform::TaskQueue& mainQueue, const platform::HostClock& hostClock,
                const platform::WallClock& wallClock, DJSeatBoard& seats, const DJHeardAudioBoard& heard);
    HostDJSeats(const HostDJSeats&) = delete;
    HostDJSeats& operator=(const HostDJSeats&) = delete;

    // Empties the roster and starts every channel's timeline afresh (party start and end).
    void reset();

    // A DJ's hello: a new DJ is added as pending (refused while kMaxPendingDJs are pending);
    // a known DJ only gets the new name and is marked heard.
    DJHelloOutcome hello(const Uuid& id, std::string name);
    [[nodiscard]] std::size_t pendingCount() const;

    // Copies of the roster, in no defined order.
    [[nodiscard]] std::vector<RemoteDJInfo> roster() const;
    [[nodiscard]] std::optional<RemoteDJInfo> find(const Uuid& id) const;
    [[nodiscard]] std::optional<RemoteDJInfo> djOnChannel(std::optional<VelvaneChannel> channel) const;
    [[nodiscard]] protocol::ChannelMask occupiedChannels() const;
    // The DJs holding a channel, in name order.
    [[nodiscard]] std::vector<RemoteDJInfo> assignedDJs() const;

    // Gives the DJ its preferred channel when free (its own counts as free), else the first
    // free of red, green, blue. Starts the timelines of the channel given and of the DJ's old
    // channel afresh and forgets the DJ's audio; the DJ becomes waiting.
    [[nodiscard]] platform::Result<VelvaneChannel, DJDecisionReason> approve(const Uuid& id,
                                                                            std::optional<VelvaneChannel> preferred);
    // Moves the DJ to a free target, or swaps it with the DJ holding the target. A swap keeps
    // both channels' timelines (numbering and grid).
    [[nodiscard]] platform::Result<DJReassignOutcome, DJDecisionReason> reassign(const Uuid& id, VelvaneChannel target);

    [[nodiscard]] std::optional<RemovedDJ> removeDJ(const Uuid& id);
    [[nodiscard]] std::optional<RemoteDJInfo> removeDJOnChannel(VelvaneChannel channel);

    // Control updates (the engine touches the DJ first for every control message; the network
    // queue posts a touch for each of a DJ's sync requests).
    void touch(const Uuid& id);
    std::optional<VelvaneChannel> setSendPaused(const Uuid& id, bool paused);
    // Line feeds and tabs become blanks, the ends are trimmed, the text is cut to 48 bytes.
    std::optional<std::pair<VelvaneChannel, std::string>> setNowPlaying(const Uuid& id, std::string_view text);
    std::optional<RemoteDJInfo> requestChannel(const Uuid& id, VelvaneChannel channel);
    std::optional<VelvaneChannel> setAcceptingRequests(const Uuid& id, bool accepting);
    void clearRequestedChannel(const Uuid& id);

    [[nodiscard]] bool isLive(VelvaneChannel channel) const;
    [[nodiscard]] bool isChannelPaused(VelvaneChannel channel) const;

    // The relay's word that a DJ's frame reached its channel in a run not known here (see
    // HostDJTimelines::Retimed::wasLive): the DJ becomes live, and its channel too, when it
    // still holds that channel unpaused and its audio arrived since its approval. True when so.
    bool audioStarted(const Uuid& id, VelvaneChannel channel);
    // True the first time it is asked for the DJ since its seat began (its approval, or a
    // pending DJ's move onto a channel): a seat's first audio is shown once, however often its
    // audio drops and comes back. False for an unknown DJ.
    bool takeFirstAudioOfSeat(const Uuid& id);

    // The 0.5 s watchdog: each assigned DJ's channel follows whether its audio is fresh (last
    // heard less than 400 ms before nowNs, or stamped after nowNs); a paused DJ's channel is
    // not live; a live DJ whose audio went stale becomes dropped, an unpaused DJ whose audio
    // is fresh becomes live. The channels whose live flag changed.
    [[nodiscard]] std::vector<VelvaneChannel> refreshLiveness(std::uint64_t nowNs);

    // The DJs not heard (a message or audio) for at least threshold (inclusive) at host time
    // nowNs.
    [[nodiscard]] std::vector<Uuid> staleDJs(std::uint64_t nowNs, std::chrono::nanoseconds threshold) const;

    // Host time of the DJ's last frame since its approval; none before one.
    [[nodiscard]] std::optional<std::uint64_t> lastAudioNs(const Uuid& id) const;

private:
    struct Entry {
        RemoteDJInfo info;
        std::uint64_t lastHeardNs = 0;  // host time of info.lastHeard
        std::uint64_t audioEpoch = 0;   // see DJSeat
        std::uint64_t firstAudioEpoch = 0;  // the audioEpoch whose first audio was shown
        std::uint64_t pauses = 0;       // see DJSeat
    };

    Entry* entryFor(const Uuid& id) VELVANE_REQUIRES(main_);
    const Entry* entryFor(const Uuid& id) const VELVANE_REQUIRES(main_);
    Entry* entryOnChannel(VelvaneChannel channel) VELVANE_REQUIRES(main_);
    const Entry* entryOnChannel(VelvaneChannel channel) const VELVANE_REQUIRES(main_);
    void restartTimeline(VelvaneChannel channel) VELVANE_REQUIRES(main_);
    void forgetAudio(Entry& entry) VELVANE_REQUIRES(main_);
    void markHeard(Entry& entry) VELVANE_REQUIRES(main_);
    // Host time of the entry's last frame since its approval; 0 before one.
    std::uint64_t lastAudioNsOf(const Entry& entry) const VELVANE_REQUIRES(main_);
    // The entry's info, its lastHeard counting its audio.
    RemoteDJInfo infoOf(const Entry& entry) const VELVANE_REQUIRES(main_);
    bool isAudioActive(const Entry& entry) const VELVANE_REQUIRES(main_);
    RemovedDJ removeAt(std::size_t index) VELVANE_REQUIRES(main_);
    // Publishes the seat map when a seat, a live flag or an epoch changed.
    void publish() VELVANE_REQUIRES(main_);

    platform::TaskQueue& main_;
    const platform::HostClock& hostClock_;
    const platform::WallClock& wallClock_;
    DJSeatBoard& seats_;
    const DJHeardAudioBoard& heard_;
    std::vector<Entry> roster_ VELVANE_GUARDED_BY(main_);
    std::array<std::optional<bool>, 3> live_ VELVANE_GUARDED_BY(main_){};  // by channel; absent reads as false
    std::array<std::uint64_t, 3> timelineEpochs_ VELVANE_GUARDED_BY(main_){};
    std::uint64_t lastEpoch_ VELVANE_GUARDED_BY(main_) = 0;  // an epoch is never given twice
    std::shared_ptr<const DJSeatMap> published_ VELVANE_GUARDED_BY(main_) = std::make_shared<const DJSeatMap>();
};

}  // namespace velvane::dj
