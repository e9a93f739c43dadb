/*
 * Estimates a clock offset and its drift from timed round trips. Each accepted round trip enters
 * the window, old ones are pruned, and the fastest of the rest are selected; their median offset
 * and, when the data allows, their drift feed a filter that predicts and then corrects. Readers
 * extrapolate from the filter's last update time, so smoothOffset_, smoothSlope_ and lastGuestNs_
 * belong together and change under one lock.
 */
#include "dj/role/clock_sync_estimator.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velvane::dj {

namespace {

using Wide = __int128;

constexpr std::uint64_t kSelectSlackNs = 2'000'000;
constexpr double kTheilSenKeepNs = 1'500'000.0;
// Closer pairs magnify jitter: 1 ms of offset noise over 0.5 s already reads as 2,000,000 ns/s,
// ten times the slope clamp.
constexpr double kMinPairSpanS = 0.5;
constexpr std::size_t kMinPairSlopes = 8;

// Stable and allocation-free; the windows are a few hundred samples at most.
void insertionSortByRtt(std::vector<SyncSample>& samples) {
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const SyncSample moving = samples[i];
        std::size_t j = i;
        // The strict comparison keeps samples of equal round trip in arrival order.
        for (; j > 0 && samples[j - 1].rttNs > moving.rttNs; --j) samples[j] = samples[j - 1];
        samples[j] = moving;
    }
}

std::int64_t medianOffset(std::vector<std::int64_t>& values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    if (values.size() % 2 == 1) return values[mid];
    // The sum of two 64-bit offsets may not fit in 64 bits, so it is formed in 128. Sorting has
    // reordered the caller's list by now.
    return static_cast<std::int64_t>((Wide{values[mid - 1]} + Wide{values[mid]}) / 2);
}

double medianSlope(std::vector<double>& values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    if (values.size() % 2 == 1) return values[mid];
    return (values[mid - 1] + values[mid]) / 2.0;
}

double clampSlope(double slope) {
    return std::clamp(slope, -ClockSyncEstimator::kMaxSlopeNsPerS, ClockSyncEstimator::kMaxSlopeNsPerS);
}

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t saturatingDouble(std::uint64_t a) { return saturatingAdd(a, a); }

}  // namespace

// A limit of 0 or less, or NaN, becomes 0. Stored round trips are above 0, so none then passes the
// limit and select falls back to the whole window.
ClockSyncEstimator::ClockSyncEstimator(std::size_t maxSamples, std::size_t keepLowest, double maxUsableRTTMs)
    : maxSamples_(std::max<std::size_t>(maxSamples, 1)),
      keepLowest_(keepLowest),
      maxUsableRTTNs_(maxUsableRTTMs > 0 ? static_cast<std::uint64_t>(maxUsableRTTMs * 1'000'000.0) : 0) {
    // The window holds at most maxSamples + 1 between an append and its prune; a selection
    // keeps at most max(keepLowest, half the window).
    const std::size_t window = maxSamples_ + 1;
    const std::size_t selectedMax = std::max(std::min(window, keepLowest_), window / 2);
    samples_.reserve(window);
    selected_.reserve(window);
    offsets_.reserve(window);
    // Room for n(n-1)/2 pairs: with 256 and 24 the window is 257, the selection at most 128, and
    // the pairs 8128. The inner condition keeps 0 - 1 from wrapping.
    slopes_.reserve(selectedMax * (selectedMax - (selectedMax > 0 ? 1 : 0)) / 2 + 1);
}

void ClockSyncEstimator::addRoundTrip(std::uint64_t t0, std::uint64_t t1, std::uint64_t t2, std::uint64_t t3) {
    // With t0 = 0, t1 = 1010, t2 = 1012 and t3 = 30, the round trip is 30 - 2 = 28 and the offset
    // (1010 + 982) / 2 = 996. The offset is exact only if both directions take equally long.
    const Wide rtt = (Wide{t3} - Wide{t0}) - (Wide{t2} - Wide{t1});
    if (rtt <= 0 || rtt > Wide{std::numeric_limits<std::uint64_t>::max()}) return;
    const Wide offset = ((Wide{t1} - Wide{t0}) + (Wide{t2} - Wide{t3})) / 2;  // truncates toward zero
    if (offset < Wide{std::numeric_limits<std::int64_t>::min()} ||
        offset > Wide{std::numeric_limits<std::int64_t>::max()}) {
        return;
    }
    platform::MutexLock lock(mutex_);
    samples_.push_back({t3, static_cast<std::int64_t>(offset), static_cast<std::uint64_t>(rtt)});
    prune(t3);
    update(t3, static_cast<std::uint64_t>(rtt));
}

void ClockSyncEstimator::prune(std::uint64_t now) {
    // Guards the subtraction below against wrapping early in the clock's life, when nothing can be
    // older than the window.
    if (now > kWindowNs) {
        const std::uint64_t oldest = now - kWindowNs;
        std::erase_if(samples_, [&](const SyncSample& sample) { return sample.t3 < oldest; });
    }
    if (samples_.size() > maxSamples_) {
        samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(samples_.size() - maxSamples_));
    }
}

void ClockSyncEstimator::select(std::vector<SyncSample>& out) const {
    out.clear();
    for (const auto& sample : samples_) {
        if (sample.rttNs <= maxUsableRTTNs_) out.push_back(sample);
    }
    // On a link where every round trip is over the limit, slow samples are better than no
    // estimate.
    if (out.empty()) out.assign(samples_.begin(), samples_.end());
    if (out.empty()) return;
    std::uint64_t minRtt = out.front().rttNs;
    for (const auto& sample : out) minRtt = std::min(minRtt, sample.rttNs);
    // The looser bound wins: a minimum of 1 ms admits up to 3 ms, a minimum of 10 ms up to 20 ms.
    // Doubling alone would be too strict on very fast links.
    const std::uint64_t limit = std::max(saturatingDouble(minRtt), saturatingAdd(minRtt, kSelectSlackNs));
    std::erase_if(out, [&](const SyncSample& sample) { return sample.rttNs > limit; });
    insertionSortByRtt(out);
    const std::size_t n = out.size();
    // Only ever shrinks, dropping the slowest because the list is sorted. With keepLowest_ at 24,
    // 100 samples leave 50, 30 leave 24 and 10 all stay.
    out.resize(std::max(std::min(n, keepLowest_), n / 2));
}

std::optional<double> ClockSyncEstimator::theilSenSlope(const std::vector<SyncSample>& samples,
                                                        std::vector<std::int64_t>& offsetScratch,
                                                        std::vector<double>& slopeScratch) {
    offsetScratch.clear();
    for (const auto& sample : samples) offsetScratch.push_back(sample.offsetNs);
    const double median = static_cast<double>(medianOffset(offsetScratch));
    const auto near = [&](const SyncSample& sample) {
        return std::fabs(static_cast<double>(sample.offsetNs) - median) <= kTheilSenKeepNs;
    };
    const auto keptCount = static_cast<std::size_t>(std::count_if(samples.begin(), samples.end(), near));
    // If too few samples lie near the median, the outlier filter is dropped and all are used,
    // provided the list itself is long enough.
    const bool useAll = keptCount < kMinSamplesForRate;
    if (useAll && samples.size() < kMinSamplesForRate) return std::nullopt;

    slopeScratch.clear();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (!useAll && !near(samples[i])) continue;
        for (std::size_t j = i + 1; j < samples.size(); ++j) {
            if (!useAll && !near(samples[j])) continue;
            const SyncSample& a = samples[i];
            const SyncSample& b = samples[j];
            // The list may be in round-trip order, so time order is worked out per pair; the
            // larger time comes first to keep the unsigned difference from wrapping.
            const std::uint64_t span = a.t3 > b.t3 ? a.t3 - b.t3 : b.t3 - a.t3;
            const double seconds = static_cast<double>(span) / 1e9;
            if (seconds < kMinPairSpanS) continue;
            const SyncSample& earlier = a.t3 <= b.t3 ? a : b;
            const SyncSample& later = a.t3 <= b.t3 ? b : a;
            const Wide change = Wide{later.offsetNs} - Wide{earlier.offsetNs};
            slopeScratch.push_back(static_cast<double>(change) / seconds);
        }
    }
    if (slopeScratch.size() < kMinPairSlopes) return std::nullopt;
    return medianSlope(slopeScratch);
}

void ClockSyncEstimator::update(std::uint64_t t, std::uint64_t rtt) {
    prune(t);
    // A late or repeated time stays in the window for later selections but must not move the
    // filter backwards.
    if (offsetInited_ && lastGuestNs_ != 0 && lastGuestNs_ >= t) return;
    select(selected_);
    // Possible when keepLowest_ is 0 and one sample is left, since 1 / 2 is 0.
    if (selected_.empty()) return;

    offsets_.clear();
    for (const auto& sample : selected_) offsets_.push_back(sample.offsetNs);
    // Taken before the drift is measured, because theilSenSlope refills offsets_ as its scratch.
    const std::int64_t median = medianOffset(offsets_);

    std::optional<double> measured;
    const std::uint64_t minRtt = selected_.front().rttNs;
    if (selected_.size() >= kMinSamplesForRate) {
        std::uint64_t first = selected_.front().t3;
        std::uint64_t last = first;
        for (const auto& sample : selected_) {
            first = std::min(first, sample.t3);
            last = std::max(last, sample.t3);
        }
        // Drift needs a long enough baseline and a newest round trip that is itself fast: a
        // minimum of 0.5 ms allows 2 ms, a minimum of 5 ms allows 10 ms. Otherwise the previous
        // slope stays in use.
        if (last - first >= kMinSpanForRateNs && rtt <= std::max(saturatingDouble(minRtt), kSelectSlackNs)) {
            measured = theilSenSlope(selected_, offsets_, slopes_);
            if (measured) measured = clampSlope(*measured);
        }
    }

    const double dt = (lastGuestNs_ == 0 || lastGuestNs_ >= t)
                          ? 0.2
                          : std::max(static_cast<double>(t - lastGuestNs_) / 1e9, 0.001);
    // Weights depend on elapsed time, not on the number of updates. After 1 s the slope moves
    // about 3.9% towards its measurement and the offset about 11.8%, so drift reacts more slowly
    // than offset.
    const double slopeDecay = std::exp(-dt / 25.0);
    const double offsetDecay = std::exp(-dt / 8.0);

    if (measured) {
        if (slopeInited_) {
            smoothSlope_ = smoothSlope_ + (*measured - smoothSlope_) * (1.0 - slopeDecay);
        } else {
            smoothSlope_ = *measured;
            slopeInited_ = true;
        }
        smoothSlope_ = clampSlope(smoothSlope_);
    }

    if (offsetInited_) {
        // Drift is applied first, so the median corrects only what the slope did not foresee;
        // without this the offset would trail a steadily drifting clock.
        const double predicted = smoothOffset_ + dt * smoothSlope_;
        smoothOffset_ = predicted + (static_cast<double>(median) - predicted) * (1.0 - offsetDecay);
    } else {
        // The first value comes from the fastest sample, whose offset error is bounded most
        // tightly, by half its round trip.
        smoothOffset_ = static_cast<double>(selected_.front().offsetNs);
        offsetInited_ = true;
    }
    lastGuestNs_ = t;
}

std::int64_t ClockSyncEstimator::offsetAt(std::int64_t t) const {
    platform::MutexLock lock(mutex_);
    if (!offsetInited_) return 0;
    double value = smoothOffset_;
    if (lastGuestNs_ != 0) {
        // Signed, so a time before the last update extrapolates backwards. An offset of 1,000,000
        // ns with a slope of 20,000 gives 1,010,000 after 0.5 s.
        const Wide elapsed = Wide{t} - Wide{lastGuestNs_};
        value += static_cast<double>(elapsed) / 1e9 * smoothSlope_;
    }
    // Beyond the 64-bit range only after centuries of extrapolation; saturate rather than wrap.
    constexpr double kLimit = 9.2e18;
    // The negated test also sends NaN here, and the limit lies just inside the 64-bit range, so
    // llround gets only values it can represent.
    if (!(value > -kLimit)) return std::numeric_limits<std::int64_t>::min();
    if (!(value < kLimit)) return std::numeric_limits<std::int64_t>::max();
    return std::llround(value);
}

void ClockSyncEstimator::reset() {
    platform::MutexLock lock(mutex_);
    // Drops the samples but keeps the reserved capacity. Both flags must fall too, or the next
    // round trip would be blended into the old estimate instead of starting a new one.
    samples_.clear();
    smoothSlope_ = 0;
    smoothOffset_ = 0;
    lastGuestNs_ = 0;
    offsetInited_ = false;
    slopeInited_ = false;
}

std::vector<SyncSample> ClockSyncEstimator::samples() const {
    platform::MutexLock lock(mutex_);
    return samples_;
}

std::vector<SyncSample> ClockSyncEstimator::selectSamples() const {
    platform::MutexLock lock(mutex_);
    std::vector<SyncSample> out;
    out.reserve(samples_.size());
    // Runs the same selection as update, but into its own list, so the scratch buffers stay
    // untouched.
    select(out);
    return out;
}

double ClockSyncEstimator::smoothSlope() const {
    platform::MutexLock lock(mutex_);
    return smoothSlope_;
}

double ClockSyncEstimator::smoothOffset() const {
    platform::MutexLock lock(mutex_);
    return smoothOffset_;
}

}  // namespace velvane::dj
