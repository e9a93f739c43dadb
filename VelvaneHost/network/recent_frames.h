#pragma once
// The last 50 frames of each channel, kept for guests that subscribe late, and their replay.
//
// Every frame remembered on a channel gets the next position of that channel (1, 2, ...;
// never reused, even when the channel's history is cleared). The hand-over of a frame to live
// sending happens under the same lock as its remembering, and so does every change of the
// live destinations (switchLive): a frame is therefore wholly before a change (it went to the
// old destinations, and its position is at most the change's edge) or wholly after it (the
// new destinations got it live). The replay ledger keeps each change's edges, so a guest's
// replay starts after the last frame it had live and no frame reaches it twice.
//
// A guest that joins a channel is let into its live destinations by switchLiveAfter(): under
// the lock, the frames it has not had are queued for it alone on the same fan-out, then it is
// let in. The fan-out sends its jobs in order from one side at a time, so the guest gets those
// frames, then the live ones, each once, whichever threads the network queue and the sending
// run on.
//
// A frame is kept as the datagrams it went out as, and replayed as those same datagrams.
//
// remember() runs on the engine's audio queue (the per-frame path: one short locked append
// and the fan-out's queueing), switchLive() and switchLiveAfter() on the network queue, clear()
// on any thread; the lock is never held while sending.

#include "network/frame_datagrams.h"
#include "platform/clock.h"
#include "platform/mutex.h"
#include "protocol/channel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace velvane::network {

class RecentFrames {
public:
    static constexpr std::size_t kLimit = 50;
    static constexpr std::size_t kChannels = 3;
    using Frame = std::shared_ptr<const FrameDatagrams>;
    using Position = std::uint64_t;              // 0: before the channel's first frame
    using Edges = std::array<Position, kChannels>;  // each channel's newest position

    // Appends each frame to its channel's list, dropping the oldest beyond the limit, and runs
    // handOff() (the frames' live sending) under the same lock. handOff must not block.
    template <class HandOff>
    void remember(std::span<const Frame> frames, HandOff&& handOff);
    // Runs change() (a change of the live destinations) under the lock; returns each channel's
    // newest position at that moment. change must not block.
    template <class Change>
    Edges switchLive(Change&& change);
    // Runs change(frames) under the lock, `frames` being the channel's remembered frames at
    // positions after `after` whose presentation time is later than nowNs (a frame already due
    // is of no use to a guest), oldest first. change must not block.
    template <class Change>
    void switchLiveAfter(protocol::VelvaneChannel channel, Position after, platform::HostNanos nowNs,
                         Change&& change);
    [[nodiscard]] Edges edges() const;

    void clear(protocol::VelvaneChannel channel);
    [[nodiscard]] std::vector<Frame> frames(protocol::VelvaneChannel channel) const;

private:
    struct Entry {
        Position position = 0;
        Frame frame;
    };

    mutable platform::Mutex mutex_;
    std::array<std::deque<Entry>, kChannels> frames_ VELVANE_GUARDED_BY(mutex_);
    Edges newest_ VELVANE_GUARDED_BY(mutex_){};
};

template <class HandOff>
void RecentFrames::remember(std::span<const Frame> frames, HandOff&& handOff) {
    std::array<Entry, kChannels> dropped;  // released after the lock
    platform::MutexLock lock(mutex_);
    for (const auto& frame : frames) {
        const auto channel = frame->channelByte();
        if (channel >= kChannels) continue;
        auto& history = frames_[channel];
        newest_[channel] += 1;
        history.push_back(Entry{newest_[channel], frame});
        if (history.size() > kLimit) {
            dropped[channel] = std::move(history.front());
            history.pop_front();
        }
    }
    handOff();
}

template <class Change>
RecentFrames::Edges RecentFrames::switchLive(Change&& change) {
    platform::MutexLock lock(mutex_);
    change();
    return newest_;
}

template <class Change>
void RecentFrames::switchLiveAfter(protocol::VelvaneChannel channel, Position after, platform::HostNanos nowNs,
                                   Change&& change) {
    std::vector<Frame> chosen;
    platform::MutexLock lock(mutex_);
    for (const auto& entry : frames_[protocol::rawValue(channel)]) {
        if (entry.position > after && entry.frame->presentationNs() > nowNs) chosen.push_back(entry.frame);
    }
    change(std::move(chosen));
}

}  // namespace velvane::network
