#pragma once
// HostDJHub: the host's roster of remote DJs and the relay that re-times each DJ's audio onto
// its channel. The hub decides nothing about messages: the host engine's DJ handlers and seat
// operations call it and send whatever messages follow from its answers.
//
// Owning queue: none. The hub is called from the main thread (DJ messages, the host user's
// seat actions, the 1 s prune and the 0.5 s watchdog), from the engine's audio queue (relay,
// once per DJ frame) and from the network queue (seat lookups, and touch on a DJ's sync
// request). One lock (mutex_) guards all state; every operation holds it from its first read
// to its last write, so a relay and a reassign never interleave, and no operation calls out
// while holding it.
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
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dj/host/dj_channel_timeline.h"
#include "dj/host/remote_dj_info.h"
#include "platform/clock.h"
#include "platform/mutex.h"
#include "platform/status.h"
#include "protocol/audio_packet.h"

namespace velvane::dj {

// A DJ taken out of the roster, with the channel it held.
struct RemovedDJ {
    RemoteDJInfo info;
    std::optional<VelvaneChannel> channel;
};

class HostDJHub {
public:
    // Audio younger than this is fresh.
    static constexpr std::uint64_t kFreshAudioNs = 400'000'000;
    static constexpr std::size_t kNowPlayingByteLimit = 48;

    HostDJHub(const platform::HostClock& hostClock, const platform::WallClock& wallClock);
    HostDJHub(const HostDJHub&) = delete;
    HostDJHub& operator=(const HostDJHub&) = delete;

    // Empties the roster and every channel's pacing (party start and end).
    void reset();

    // A DJ's hello: a new DJ is added as pending; a known DJ only gets the new name and is
    // marked heard. True when the DJ was new.
    bool hello(const Uuid& id, std::string name);

    // Copies of the roster, in no defined order.
    [[nodiscard]] std::vector<RemoteDJInfo> roster() const;
    [[nodiscard]] std::optional<RemoteDJInfo> find(const Uuid& id) const;
    [[nodiscard]] std::optional<RemoteDJInfo> djOnChannel(std::optional<VelvaneChannel> channel) const;
    [[nodiscard]] protocol::ChannelMask occupiedChannels() const;
    // The DJs holding a channel, in name order.
    [[nodiscard]] std::vector<RemoteDJInfo> assignedDJs() const;

    // Gives the DJ its preferred channel when free (its own counts as free), else the first
    // free of red, green, blue. Resets the pacing of the channel given and of the DJ's old
    // channel; the DJ becomes waiting.
    [[nodiscard]] platform::Result<VelvaneChannel, DJDecisionReason> approve(const Uuid& id,
                                                                            std::optional<VelvaneChannel> preferred);
    // Moves the DJ to a free target, or swaps it with the DJ holding the target. A swap keeps
    // both channels' numbering and grid.
    [[nodiscard]] platform::Result<DJReassignOutcome, DJDecisionReason> reassign(const Uuid& id, VelvaneChannel target);

    [[nodiscard]] std::optional<RemovedDJ> removeDJ(const Uuid& id);
    [[nodiscard]] std::optional<RemoteDJInfo> removeDJOnChannel(VelvaneChannel channel);

    // Control updates (the engine touches the DJ first for every control message).
    void touch(const Uuid& id);
    std::optional<VelvaneChannel> setSendPaused(const Uuid& id, bool paused);
    // Line feeds and tabs become blanks, the ends are trimmed, the text is cut to 48 bytes.
    std::optional<std::pair<VelvaneChannel, std::string>> setNowPlaying(const Uuid& id, std::string_view text);
    std::optional<RemoteDJInfo> requestChannel(const Uuid& id, VelvaneChannel channel);
    std::optional<VelvaneChannel> setAcceptingRequests(const Uuid& id, bool accepting);
    void clearRequestedChannel(const Uuid& id);

    [[nodiscard]] bool isLive(VelvaneChannel channel) const;
    [[nodiscard]] bool isChannelPaused(VelvaneChannel channel) const;

    // The 0.5 s watchdog: each assigned DJ's channel follows whether its audio is fresh (last
    // relayed less than 400 ms before nowNs, or stamped after nowNs); a paused DJ's channel is
    // not live; a live DJ whose audio went stale becomes dropped. The channels whose live flag
    // changed.
    [[nodiscard]] std::vector<VelvaneChannel> refreshLiveness(std::uint64_t nowNs);

    // The DJs not heard for at least threshold (inclusive) at host time nowNs.
    [[nodiscard]] std::vector<Uuid> staleDJs(std::uint64_t nowNs, std::chrono::nanoseconds threshold) const;

    // Re-times one DJ frame onto the DJ's channel (see DJChannelTimeline); the frame's payload is
    // moved into the result. None, and nothing changes, for an unknown, unassigned or paused
    // DJ and for a frame not newer than the DJ's last one (a duplicate, or one overtaken on the
    // way: isStaleRelayFrame). None for a frame the timeline drops as too early; the DJ and
    // its channel still count as heard and live. delayMs is the buffer delay setting,
    // unclamped. Runs once per DJ frame on the audio queue: lookups and stores only, no
    // allocation.
    [[nodiscard]] std::optional<DJRelayFrame> relay(const Uuid& id, protocol::VelvaneAudioFrame&& frame,
                                                    std::uint64_t nowNs, double delayMs);

    // Frames relay() dropped since construction: stale (duplicated or overtaken) and too early.
    struct DroppedFrames {
        std::uint64_t stale = 0;
        std::uint64_t early = 0;
        friend bool operator==(const DroppedFrames&, const DroppedFrames&) = default;
    };
    [[nodiscard]] DroppedFrames droppedFrames() const;

    // Inspection for the engine's diagnostics and for tests.
    [[nodiscard]] std::uint32_t hostSequence(VelvaneChannel channel) const;
    [[nodiscard]] std::optional<std::uint64_t> paceOriginNs(VelvaneChannel channel) const;
    [[nodiscard]] std::optional<std::uint64_t> lastAudioNs(const Uuid& id) const;

private:
    struct Entry {
        RemoteDJInfo info;
        std::uint64_t lastHeardNs = 0;        // host time of lastHeard
        std::uint64_t lastAudioNs = 0;        // 0: nothing relayed since the approval
        std::optional<std::uint32_t> lastDJSequence;  // the DJ's own number of its last relayed frame
    };
    struct ChannelPacing {
        DJChannelTimeline timeline;
        std::optional<bool> live;  // absent reads as false
    };

    Entry* entryFor(const Uuid& id) VELVANE_REQUIRES(mutex_);
    const Entry* entryFor(const Uuid& id) const VELVANE_REQUIRES(mutex_);
    Entry* entryOnChannel(VelvaneChannel channel) VELVANE_REQUIRES(mutex_);
    const Entry* entryOnChannel(VelvaneChannel channel) const VELVANE_REQUIRES(mutex_);
    ChannelPacing& pacing(VelvaneChannel channel) VELVANE_REQUIRES(mutex_) {
        return channels_[protocol::rawValue(channel)];
    }
    const ChannelPacing& pacing(VelvaneChannel channel) const VELVANE_REQUIRES(mutex_) {
        return channels_[protocol::rawValue(channel)];
    }
    void resetPacing(VelvaneChannel channel) VELVANE_REQUIRES(mutex_);
    void forgetAudio(Entry& entry) VELVANE_REQUIRES(mutex_);
    void markHeard(Entry& entry) VELVANE_REQUIRES(mutex_);
    static bool isAudioActive(const Entry& entry) noexcept;
    std::optional<RemovedDJ> removeAt(std::size_t index) VELVANE_REQUIRES(mutex_);

    const platform::HostClock& hostClock_;
    const platform::WallClock& wallClock_;
    mutable platform::Mutex mutex_;
    std::vector<Entry> roster_ VELVANE_GUARDED_BY(mutex_);
    std::array<ChannelPacing, 3> channels_ VELVANE_GUARDED_BY(mutex_);
    std::uint64_t staleFrames_ VELVANE_GUARDED_BY(mutex_) = 0;
    std::uint64_t earlyFrames_ VELVANE_GUARDED_BY(mutex_) = 0;
};

}  // namespace velvane::dj
