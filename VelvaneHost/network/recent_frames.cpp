/*
 * Reads and clears the per-channel frame history under its one lock; clearing leaves newest_
 * alone.
 */
#include "network/recent_frames.h"

namespace velvane::network {

RecentFrames::Edges RecentFrames::edges() const {
    platform::MutexLock lock(mutex_);
    return newest_;
}

void RecentFrames::clear(protocol::VelvaneChannel channel) {
    // Declared before the lock, so the swapped-out frames are released only after the mutex is
    // free.
    std::deque<Entry> dropped;
    platform::MutexLock lock(mutex_);
    dropped.swap(frames_[protocol::rawValue(channel)]);
}

std::vector<RecentFrames::Frame> RecentFrames::frames(protocol::VelvaneChannel channel) const {
    platform::MutexLock lock(mutex_);
    std::vector<Frame> out;
    for (const auto& entry : frames_[protocol::rawValue(channel)]) out.push_back(entry.frame);
    return out;
}

}  // namespace velvane::network
