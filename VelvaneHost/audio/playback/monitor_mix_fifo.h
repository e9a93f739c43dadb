#pragma once
// MonitorMixFIFO: the headphone monitor's stereo ring, indexed by presentation time.
//
// Frames are written at the host time at which they must be heard; the output's render
// callback reads at the host time at which its buffer will leave the speaker. Positions are
// absolute sample counts from the origin (the presentation time of position 0); position p
// lives at ring index p & mask. Reading does not consume: what a read returns depends only on
// the read time and what has been written.
//
// Threading: not thread-safe by itself. Every operation runs with `lock` held, taken by the
// caller (the monitor's queue for write/reset, the render thread for read). `syncErrorMs` is
// also readable without the lock (atomic, relaxed) for the engine's timeline log.
//
// Deliberate behaviour beyond the plain ring:
//   - a frame placed more than half the ring beyond the written end re-anchors the ring at
//     that frame's time (a source that re-anchors after a long stall would otherwise be
//     written at the old end forever, behind every read, and the monitor would stay silent);
//   - the gap skipped by a forward jump is cleared, and positions older than one ring behind
//     the written end read as missing, so a read never returns audio from an earlier lap.

#include "platform/spin_lock.h"
#include "platform/clock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velvane::audio {

class MonitorMixFIFO {
public:
    static constexpr std::int64_t kDefaultCapacity = 262144;

    // A positive power of two is used unchanged; anything else gives kDefaultCapacity.
    explicit MonitorMixFIFO(std::int64_t capacity = kDefaultCapacity);

    // Clears origin, written end, underruns and sync error and zeroes both rings. A positive
    // rate (Hz) becomes the FIFO's rate; otherwise the old one stays.
    void reset(double rate);

    // Writes n samples per side whose first sample is heard at presentationNs (host ns).
    // rate <= 0 means the FIFO's current rate. A frame within 2 ms of the written end joins
    // it seamlessly; a time before the origin, or more than half the ring beyond the written
    // end, re-anchors the ring at that time. At most `capacity` samples are kept of one write.
    void write(platform::HostNanos presentationNs, const float* left, const float* right,
               std::size_t n, double rate);

    // Fills n samples per side for the output sample heard at readNs. Missing samples are 0;
    // a read whose first sample is missing counts one underrun. Returns whether the read
    // counts as audio: false before any write or before the origin, and for a read of exactly
    // one missing sample; true otherwise (also for n == 0 and for reads past the written end).
    bool read(std::size_t n, platform::HostNanos readNs, double rate, float* left, float* right);

    [[nodiscard]] std::int64_t capacity() const noexcept { return capacity_; }
    [[nodiscard]] double sampleRate() const noexcept { return sampleRate_; }
    void setSampleRate(double rate) noexcept { sampleRate_ = rate; }
    [[nodiscard]] bool hasOrigin() const noexcept { return hasOrigin_; }
    [[nodiscard]] platform::HostNanos originNs() const noexcept { return originNs_; }
    [[nodiscard]] std::int64_t writeAbs() const noexcept { return writeAbs_; }
    [[nodiscard]] std::uint32_t underruns() const noexcept { return underruns_; }
    // At the last read: how far the written audio reaches beyond the read position, in ms.
    [[nodiscard]] double syncErrorMs() const noexcept { return syncErrorMs_.load(std::memory_order_relaxed); }

    // Taken by every caller around every operation above.
    platform::SpinLock lock;

private:
    std::int64_t positionOf(platform::HostNanos t, double rate) const noexcept;
    void clearRange(std::int64_t from, std::int64_t to) noexcept;

    std::int64_t capacity_;
    std::int64_t mask_;
    std::vector<float> left_;
    std::vector<float> right_;
    platform::HostNanos originNs_ = 0;
    bool hasOrigin_ = false;
    std::int64_t writeAbs_ = 0;
    double sampleRate_ = 48000.0;
    std::uint32_t underruns_ = 0;
    std::atomic<double> syncErrorMs_{0.0};
};

}  // namespace velvane::audio
