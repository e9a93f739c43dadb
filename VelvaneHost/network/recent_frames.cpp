#include "network/recent_frames.h"

namespace velvane::network {

void RecentFrames::remember(Frame frame) {
    const auto channel = frame->channel;
    if (channel >= kChannels) return;
    Frame dropped;
    platform::MutexLock lock(mutex_);
    auto& history = frames_[channel];
    history.push_back(std::move(frame));
    if (history.size() > kLimit) {
        // Released after the lock.
        dropped = std::move(history.front());
        history.pop_front();
    }
}

void RecentFrames::clear(protocol::VelvaneChannel channel) {
    std::deque<Frame> dropped;
    platform::MutexLock lock(mutex_);
    dropped.swap(frames_[protocol::rawValue(channel)]);
}

std::vector<RecentFrames::Frame> RecentFrames::frames(protocol::VelvaneChannel channel) const {
    platform::MutexLock lock(mutex_);
    const auto& history = frames_[protocol::rawValue(channel)];
    return {history.begin(), history.end()};
}

void RecentFrames::replay(protocol::VelvaneChannel channel, const PeerConnection& connection,
                          const std::function<void(int error)>& onError) const {
    std::vector<std::vector<std::uint8_t>> datagrams;
    for (const auto& frame : frames(channel)) {
        datagrams.clear();
        if (!protocol::appendAudioDatagrams(*frame, datagrams)) continue;
        for (const auto& datagram : datagrams) {
            const int error = connection.send(datagram);
            if (error != 0 && onError) onError(error);
        }
    }
}

}  // namespace velvane::network
