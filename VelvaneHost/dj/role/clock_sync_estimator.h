#pragma once
// ClockSyncEstimator: how far the host's clock is ahead of this computer's, and how fast that
// difference drifts, from the sync round trips the DJ runs once a second. It keeps a sliding
// window of round trips, prefers those with the lowest round-trip time, takes the median
// offset and a robust (Theil–Sen) drift of the best ones, and smooths both exponentially.
//
// Units: every time is host time of one machine in nanoseconds (the monotonic clock); offsets
// are "host clock minus this computer's clock", drift is nanoseconds of offset per second.
//
// Owning queue: none; one lock (mutex_) guards everything. Round trips are added on the DJ's
// network queue, offsetAt is read on the DJ audio queue once per 20 ms frame and reset runs on
// the main thread. offsetAt is constant time and allocation-free; an update reuses buffers
// sized at construction, so it does not allocate either once the window has filled. All
// arithmetic on the inputs is done without signed overflow: a round trip whose numbers do not
// fit is discarded like one with a round trip of 0 or less.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/mutex.h"

namespace velvane::dj {

struct SyncSample {
    std::uint64_t t3 = 0;      // this computer's time when the reply arrived, ns
    std::int64_t offsetNs = 0; // host clock minus this computer's clock, ns
    std::uint64_t rttNs = 0;   // round trip without the host's processing time, ns; above 0

    friend bool operator==(const SyncSample&, const SyncSample&) = default;
};

class ClockSyncEstimator {
public:
    static constexpr std::uint64_t kWindowNs = 45'000'000'000;
    static constexpr std::uint64_t kMinSpanForRateNs = 15'000'000'000;
    static constexpr std::size_t kMinSamplesForRate = 12;
    static constexpr double kMaxSlopeNsPerS = 200'000.0;

    // The DJ uses 256, 24 and 40 ms.
    ClockSyncEstimator(std::size_t maxSamples, std::size_t keepLowest, double maxUsableRTTMs);
    ClockSyncEstimator(const ClockSyncEstimator&) = delete;
    ClockSyncEstimator& operator=(const ClockSyncEstimator&) = delete;

    // One round trip: t0 this computer's send time, t1 the host's receive time, t2 the host's
    // send time, t3 this computer's receive time. Discarded when the round trip is not above
    // 0. Otherwise stored; the estimate moves only when t3 is later than the last update's.
    void addRoundTrip(std::uint64_t t0, std::uint64_t t1, std::uint64_t t2, std::uint64_t t3);

    // The predicted offset at time t of this computer: 0 before the first round trip.
    // Constant time, no allocation.
    [[nodiscard]] std::int64_t offsetAt(std::int64_t t) const;

    // Back to the constructed state.
    void reset();

    // Inspection, for the engine's diagnostics and tests.
    [[nodiscard]] std::vector<SyncSample> samples() const;
    [[nodiscard]] std::vector<SyncSample> selectSamples() const;
    [[nodiscard]] double smoothSlope() const;
    [[nodiscard]] double smoothOffset() const;

    // The median of the pair slopes of a list of samples, none when fewer than 12 samples
    // or 8 usable pairs. Exposed for tests; scratch is reused.
    [[nodiscard]] static std::optional<double> theilSenSlope(const std::vector<SyncSample>& samples,
                                                             std::vector<std::int64_t>& offsetScratch,
                                                             std::vector<double>& slopeScratch);

private:
    void prune(std::uint64_t now) VELVANE_REQUIRES(mutex_);
    void update(std::uint64_t t, std::uint64_t rtt) VELVANE_REQUIRES(mutex_);
    void select(std::vector<SyncSample>& out) const VELVANE_REQUIRES(mutex_);

    const std::size_t maxSamples_;
    const std::size_t keepLowest_;
    const std::uint64_t maxUsableRTTNs_;

    mutable platform::Mutex mutex_;
    std::vector<SyncSample> samples_ VELVANE_GUARDED_BY(mutex_);  // oldest first
    double smoothSlope_ VELVANE_GUARDED_BY(mutex_) = 0;
    double smoothOffset_ VELVANE_GUARDED_BY(mutex_) = 0;
    std::uint64_t lastGuestNs_ VELVANE_GUARDED_BY(mutex_) = 0;
    bool offsetInited_ VELVANE_GUARDED_BY(mutex_) = false;
    bool slopeInited_ VELVANE_GUARDED_BY(mutex_) = false;
    // Scratch for update, sized once.
    std::vector<SyncSample> selected_ VELVANE_GUARDED_BY(mutex_);
    std::vector<std::int64_t> offsets_ VELVANE_GUARDED_BY(mutex_);
    std::vector<double> slopes_ VELVANE_GUARDED_BY(mutex_);
};

}  // namespace velvane::dj
