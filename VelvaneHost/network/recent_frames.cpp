#include "network/recent_frames.h"

namespace velvane::network {

RecentFrames::Edges RecentFrames::edges() const {
    platform::MutexLock lock(mutex_);
    return newest_;
}

void RecentFrames::clear(protocol::VelvaneChannel channel) {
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

void RecentFrames::replay(protocol::VelvaneChannel channel, Position after, Position through,
                          platform::HostNanos nowNs, const PeerConnection& connection,
                          const std::function<void(int error)>& onError) const {
    std::vector<Frame> chosen;
    {
        platform::MutexLock lock(mutex_);
        for (const auto& entry : frames_[protocol::rawValue(channel)]) {
            if (entry.position > after && entry.position <= through && entry.frame->presentationNs() > nowNs) {
                chosen.push_back(entry.frame);
            }
        }
    }
    for (const auto& frame : chosen) {
        for (std::size_t i = 0; i < frame->count(); ++i) {
            const int error = connection.send(frame->datagram(i));
            if (error != 0 && onError) onError(error);
        }
    }
}

}  // namespace velvane::network
