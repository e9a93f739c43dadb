/*
 * Keeps stereo audio in two parallel rings addressed by time, so writer and reader meet through a
 * shared origin rather than a queue. A write turns its time into a position, adjusts it around the
 * written end, copies and advances that end. A read converts its own time against the same origin
 * and accepts positions within one ring length behind that end.
 */
#include "audio/playback/monitor_mix_fifo.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace velvane::audio {

namespace {

// Masking with capacity - 1 equals a modulo only for powers of two: 1024 & 1023 is 0 and passes,
// while 1000 & 999 is 992 and gives the default.
std::int64_t validCapacity(std::int64_t capacity) {
    const bool powerOfTwo = capacity > 0 && (capacity & (capacity - 1)) == 0;
    return powerOfTwo ? capacity : MonitorMixFIFO::kDefaultCapacity;
}

}  // namespace

MonitorMixFIFO::MonitorMixFIFO(std::int64_t capacity)
    : capacity_(validCapacity(capacity)),
      mask_(capacity_ - 1),
      left_(static_cast<std::size_t>(capacity_), 0.0f),
      right_(static_cast<std::size_t>(capacity_), 0.0f) {}

void MonitorMixFIFO::reset(double rate) {
    originNs_ = 0;
    hasOrigin_ = false;
    writeAbs_ = 0;
    underruns_ = 0;
    syncErrorMs_.store(0.0, std::memory_order_relaxed);
    if (rate > 0) sampleRate_ = rate;
    std::fill(left_.begin(), left_.end(), 0.0f);
    std::fill(right_.begin(), right_.end(), 0.0f);
}

// Callers make sure t is not before the origin; 10 ms after it at 48000 Hz is position 480.
std::int64_t MonitorMixFIFO::positionOf(platform::HostNanos t, double rate) const noexcept {
    // Ties away from zero, as std::llround does.
    return std::llround(static_cast<double>(t - originNs_) / 1e9 * rate);
}

void MonitorMixFIFO::clearRange(std::int64_t from, std::int64_t to) noexcept {
    to = std::min(to, from + capacity_);
    for (std::int64_t p = from; p < to; ++p) {
        left_[static_cast<std::size_t>(p & mask_)] = 0.0f;
        right_[static_cast<std::size_t>(p & mask_)] = 0.0f;
    }
}

void MonitorMixFIFO::write(platform::HostNanos presentationNs, const float* left, const float* right,
                           std::size_t n, double rate) {
    if (!(rate > 0)) rate = sampleRate_;
    sampleRate_ = rate;

    if (!hasOrigin_ || presentationNs < originNs_) {
        originNs_ = presentationNs;
        hasOrigin_ = true;
        writeAbs_ = 0;
    }
    std::int64_t pos = positionOf(presentationNs, rate);
    // This is 96 samples at 48000 Hz. Without the snap below, small variations in the times would
    // leave gaps or overlaps between consecutive frames.
    const auto tolerance = std::max<std::int64_t>(1, static_cast<std::int64_t>(rate * 0.002));
    if (std::llabs(pos - writeAbs_) <= tolerance) pos = writeAbs_;
    if (pos < 0) pos = 0;
    // With the default capacity at 48000 Hz, half the ring is 131072 samples, about 2.7 s.
    if (pos > writeAbs_ + capacity_ / 2) {
        // Far ahead of everything written: the stream has jumped (a re-anchored source).
        // Start a new timeline here rather than appending at the stale end.
        originNs_ = presentationNs;
        writeAbs_ = 0;
        pos = 0;
    }
    // The skipped slots may hold samples from a lap earlier, which read would take as valid once
    // the end moves past them.
    if (pos > writeAbs_) clearRange(writeAbs_, pos);

    const auto count = static_cast<std::int64_t>(std::min<std::size_t>(n, static_cast<std::size_t>(capacity_)));
    for (std::int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<std::size_t>((pos + i) & mask_);
        left_[index] = left[i];
        right_[index] = right[i];
    }
    writeAbs_ = std::max(writeAbs_, pos + count);
}

bool MonitorMixFIFO::read(std::size_t n, platform::HostNanos readNs, double rate, float* left, float* right) {
    if (!(rate > 0)) rate = sampleRate_;
    sampleRate_ = rate;

    if (!hasOrigin_) {
        std::fill_n(left, n, 0.0f);
        std::fill_n(right, n, 0.0f);
        return false;
    }
    const std::int64_t pos = readNs >= originNs_ ? positionOf(readNs, rate) : -1;
    // With 4800 samples written and a read at 2400, 48000 Hz gives 50 ms. The floor of 1.0
    // prevents division by zero, as setSampleRate accepts any rate.
    syncErrorMs_.store(static_cast<double>(writeAbs_ - pos) / std::max(rate, 1.0) * 1000.0,
                       std::memory_order_relaxed);
    if (pos < 0) {
        std::fill_n(left, n, 0.0f);
        std::fill_n(right, n, 0.0f);
        return false;
    }

    const std::int64_t oldest = writeAbs_ - capacity_;
    bool firstMissing = false;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t p = pos + static_cast<std::int64_t>(i);
        if (p < writeAbs_ && p >= oldest) {
            left[i] = left_[static_cast<std::size_t>(p & mask_)];
            right[i] = right_[static_cast<std::size_t>(p & mask_)];
        } else {
            left[i] = 0.0f;
            right[i] = 0.0f;
            if (i == 0) firstMissing = true;
        }
    }
    if (firstMissing) ++underruns_;
    return !(n == 1 && firstMissing);
}

}  // namespace velvane::audio
