#pragma once
// The last 50 frames of each channel, kept for guests that subscribe late, and their replay.
//
// Every frame remembered on a channel gets the next position of that channel (1, 2, ...;
// never reused, even when the channel's history is cleared). The hand-over of a frame to live
// sending happens under the same lock as its remembering, and so does every change of the
// live destinations (switchLive): a frame is therefore wholly before a change (it went to the
// old destinations, and its position is at most the change's edge) or wholly after it (the
// new destinations got it live). A guest that joins a channel's destinations at a change is
// replayed only frames up to that change's edge, so no frame reaches it twice.
//
// A guest that is replayed is let into the live destinations only after its replay: it is
// sent the frames up to the newest, then switchLiveAt() lets it in under the lock only if no
// frame has been remembered since (else it is sent those too, and tries again). Its replay is
// in the socket before any live frame of its, so it gets the frames in order, each once.
//
// A frame is kept as the datagrams it went out as, and replayed as those same datagrams.
//
// remember() runs on the engine's audio queue (the per-frame path: one short locked append
// and the fan-out's queueing), switchLive() and switchLiveAt() on the network queue, replay()
// and clear() on the network queue or any thread; the lock is never held while sending.

#include "network/frame_datagrams.h"
#include "network/peer_connection.h"
#include "platform/clock.h"
#include "platform/mutex.h"
#include "protocol/channel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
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
    // Runs change() under the lock only when the channel's newest position is still `newest`
    // (no frame of it remembered since); returns whether it ran. change must not block.
    template <class Change>
    bool switchLiveAt(protocol::VelvaneChannel channel, Position newest, Change&& change);
    [[nodiscard]] Edges edges() const;

    void clear(protocol::VelvaneChannel channel);
    [[nodiscard]] std::vector<Frame> frames(protocol::VelvaneChannel channel) const;

    // Sends the channel's remembered frames at positions after `after` up to `through` whose
    // presentation time is later than nowNs (a frame already due is of no use to a guest),
    // oldest first, the same datagrams as live audio, on the connection, at once.
    // Each failed send is reported through onError (errno); nothing is re-sent.
    void replay(protocol::VelvaneChannel channel, Position after, Position through, platform::HostNanos nowNs,
                const PeerConnection& connection, const std::function<void(int error)>& onError) const;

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
bool RecentFrames::switchLiveAt(protocol::VelvaneChannel channel, Position newest, Change&& change) {
    platform::MutexLock lock(mutex_);
    if (newest_[protocol::rawValue(channel)] != newest) return false;
    change();
    return true;
}

}  // namespace velvane::network
