#include "dj/host/dj_seat_map.h"

namespace velvane::dj {

std::optional<VelvaneChannel> DJSeatMap::channelOf(const Uuid& dj) const noexcept {
    for (auto channel : protocol::kAllChannels) {
        if (const auto& held = seat(channel); held && held->dj == dj) return channel;
    }
    return std::nullopt;
}

protocol::ChannelMask DJSeatMap::occupied() const noexcept {
    protocol::ChannelMask mask = 0;
    for (auto channel : protocol::kAllChannels) {
        if (seat(channel)) mask |= protocol::channelBit(channel);
    }
    return mask;
}

void DJSeatBoard::publish(std::shared_ptr<const DJSeatMap> map) {
    platform::MutexLock lock(mutex_);
    map_.swap(map);
    // The old map, if this was its last reference, goes after the lock is let go.
}

std::shared_ptr<const DJSeatMap> DJSeatBoard::load() const {
    platform::MutexLock lock(mutex_);
    return map_;
}

}  // namespace velvane::dj
