#include "audio/playback/playout_clock.h"

#include <cmath>
#include <cstdlib>

namespace velvane::audio {

platform::HostNanos PlayoutClock::next(platform::HostNanos now, std::optional<std::uint64_t> latencyNs,
                                       std::size_t frames, double rate) noexcept {
    const platform::HostNanos measured = now + latencyNs.value_or(0);
    bool follow = !havePrevious_ || rate != anchorRate_ || !(rate > 0);
    platform::HostNanos predicted = measured;
    if (!follow) {
        predicted = anchorNs_ + static_cast<platform::HostNanos>(
                                    std::llround(static_cast<double>(framesSinceAnchor_) * 1e9 / rate));
        if (std::llabs(static_cast<std::int64_t>(measured - predicted)) > toleranceNs_) {
            follow = true;
            ++resyncs_;
        }
    }
    if (follow) {
        anchorNs_ = measured;
        framesSinceAnchor_ = 0;
        anchorRate_ = rate;
        predicted = measured;
    }
    framesSinceAnchor_ += frames;
    havePrevious_ = true;
    return predicted;
}

}  // namespace velvane::audio
