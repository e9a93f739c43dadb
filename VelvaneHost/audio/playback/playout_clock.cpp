/*
 * Predicts when each request's first frame is heard by counting frames from an anchor, and
 * collects the offsets of outside readings, whose median can shift that anchor. next calls
 * anchorAt on a fresh start and on a shift, so the frame count restarts with it.
 */
#include "audio/playback/playout_clock.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace velvane::audio {

void PlayoutClock::anchorAt(platform::HostNanos at, double rate) noexcept {
    anchorNs_ = at;
    framesSinceAnchor_ = 0;
    anchorRate_ = rate;
}

std::int64_t PlayoutClock::medianOffset() const noexcept {
    std::array<std::int64_t, kReadings> sorted = offsets_;
    auto middle = sorted.begin() + kReadings / 2;
    std::nth_element(sorted.begin(), middle, sorted.end());
    return *middle;
}

platform::HostNanos PlayoutClock::next(platform::HostNanos readingNs, std::size_t frames, double rate) noexcept {
    platform::HostNanos at = readingNs;
    if (!havePrevious_ || rate != anchorRate_ || !(rate > 0)) {
        anchorAt(readingNs, rate);
        offsetCount_ = 0;
        nextOffset_ = 0;
    } else {
        // Computed from the anchor each time, so rounding does not add up over requests: 480
        // frames at 48000 Hz give 10 ms.
        at = anchorNs_ + static_cast<platform::HostNanos>(
                             std::llround(static_cast<double>(framesSinceAnchor_) * 1e9 / rate));
        offsets_[nextOffset_] = static_cast<std::int64_t>(readingNs - at);
        nextOffset_ = (nextOffset_ + 1) % kReadings;
        offsetCount_ = std::min(offsetCount_ + 1, kReadings);
        // Until nine readings are in, 0 stands in for the median and the clock cannot move.
        const std::int64_t median = offsetCount_ == kReadings ? medianOffset() : 0;
        if (std::llabs(median) > toleranceNs_) {
            at += static_cast<platform::HostNanos>(median);
            anchorAt(at, rate);
            for (auto& offset : offsets_) offset -= median;  // now measured from the new timeline
            ++resyncs_;
        }
    }
    framesSinceAnchor_ += frames;
    havePrevious_ = true;
    return at;
}

}  // namespace velvane::audio
