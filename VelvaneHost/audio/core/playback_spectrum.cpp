/*
 * Turns stereo PCM into smoothed bar heights. Bytes pass from ingest() to accumulate(), which
 * averages left and right and calls analyse() for each full window. That step takes the spectrum,
 * averages the power in each band, moves the reference level and eases the bars towards their
 * targets. The window and FFT buffers belong to the feeding thread and need no lock, while
 * displayed_ and rollingPeakDb_ are shared with the readers and decay() under lock_.
 */
#include "audio/core/playback_spectrum.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace velvane::audio {

namespace {

// A window whose loudest band is below this counts as silence: every bar heads for idle and the
// reference for its idle level.
constexpr float kSilencePeakDb = -53.0f;
// The level that maps to height 0, and the starting value of a window's peak, so the peak is never
// lower.
constexpr float kFloorDb = -55.0f;
constexpr float kLowestReferenceDb = -47.0f;
constexpr double kLowestBandHz = 40.0;
constexpr double kHighestBandHz = 16000.0;
// The normalised Hann window's scale, sqrt(2/3): unit mean power.
constexpr double kHannNormalisedScale = 0.8165;
constexpr float kRiseRate = 0.48f;
constexpr float kFallRate = 0.16f;
constexpr float kDecayRate = 0.28f;

}  // namespace

// KissFFT's real transform gives the plain DFT X[0 ... N/2]. The bars' levels are scaled
// for a transform whose results are twice that (and whose bin 0 packs DC and Nyquist), so
// the packed form is rebuilt from KissFFT's output.
struct PlaybackSpectrum::Fft {
    // Owned by this struct and freed in the destructor, hence no copying.
    kiss_fftr_cfg config = nullptr;
    std::array<kiss_fft_cpx, kWindowSize / 2 + 1> out{};

    Fft() : config(kiss_fftr_alloc(static_cast<int>(kWindowSize), 0, nullptr, nullptr)) {
        if (config == nullptr) {
            std::fputs("Velvane spectrum: FFT setup failed\n", stderr);
            std::abort();
        }
    }
    ~Fft() { kiss_fftr_free(config); }
    Fft(const Fft&) = delete;
    Fft& operator=(const Fft&) = delete;
};

PlaybackSpectrum::PlaybackSpectrum() : fft_(std::make_unique<Fft>()), rollingPeakDb_(kInitialReferenceDb) {
    for (std::size_t n = 0; n < kWindowSize; ++n) {
        const double phase = 2.0 * std::numbers::pi * static_cast<double>(n) / static_cast<double>(kWindowSize);
        window_[n] = static_cast<float>(kHannNormalisedScale * (1.0 - std::cos(phase)));
    }
    displayed_.fill(kIdleBar);
    bandDb_.fill(-120.0f);
}

// Defined here because destroying the unique_ptr needs the complete Fft type.
PlaybackSpectrum::~PlaybackSpectrum() = default;

void PlaybackSpectrum::ingest(std::span<const std::uint8_t> frame, double sampleRate) {
    const std::size_t frames = frame.size() / 4;
    if (frames < 1) return;
    // Grows only, so later frames of the same or a smaller size reuse the storage.
    if (scratchLeft_.size() < frames) {
        scratchLeft_.assign(frames, 0.0f);
        scratchRight_.assign(frames, 0.0f);
    }
    constexpr float kScale = 1.0f / 32768.0f;
    for (std::size_t i = 0; i < frames; ++i) {
        const auto* p = frame.data() + 4 * i;
        const auto left = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
        const auto right = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[2] | (p[3] << 8)));
        scratchLeft_[i] = static_cast<float>(left) * kScale;
        scratchRight_[i] = static_cast<float>(right) * kScale;
    }
    // The cap keeps the count within int range.
    accumulate(scratchLeft_.data(), scratchRight_.data(), static_cast<int>(std::min<std::size_t>(frames, 1u << 30)),
               sampleRate);
}

void PlaybackSpectrum::accumulate(const float* left, const float* right, int count, double sampleRate) {
    if (count <= 0 || left == nullptr || right == nullptr) return;
    if (sampleRate > 0 && std::isfinite(sampleRate)) sampleRate_ = sampleRate;
    // The exchange clears the request, so one decay() discards one partial window; it comes before
    // the loop so that this call's own samples are kept.
    if (discardPartial_.exchange(false, std::memory_order_acq_rel)) filled_ = 0;
    std::size_t offset = 0;
    const auto n = static_cast<std::size_t>(count);
    // Windows do not overlap and may span calls: 960 samples fill one window of 512 and leave 448,
    // so the next call completes a window after 64.
    while (offset < n) {
        const std::size_t chunk = std::min(kWindowSize - filled_, n - offset);
        for (std::size_t k = 0; k < chunk; ++k) {
            accumulator_[filled_ + k] = (left[offset + k] + right[offset + k]) * 0.5f;
        }
        filled_ += chunk;
        offset += chunk;
        if (filled_ == kWindowSize) {
            analyse();
            filled_ = 0;
        }
    }
}

void PlaybackSpectrum::analyse() {
    for (std::size_t n = 0; n < kWindowSize; ++n) workspace_[n] = accumulator_[n] * window_[n];
    kiss_fftr(fft_->config, workspace_.data(), fft_->out.data());
    constexpr std::size_t kHalf = kWindowSize / 2;
    realp_[0] = 2.0f * fft_->out[0].r;
    // DC and Nyquist have no imaginary part, so Nyquist's real value takes the free slot of bin 0.
    imagp_[0] = 2.0f * fft_->out[kHalf].r;
    for (std::size_t k = 1; k < kHalf; ++k) {
        realp_[k] = 2.0f * fft_->out[k].r;
        imagp_[k] = 2.0f * fft_->out[k].i;
    }
    for (std::size_t k = 0; k < kHalf; ++k) magnitudes_[k] = realp_[k] * realp_[k] + imagp_[k] * imagp_[k];
    // Bin 0 now mixes DC and Nyquist power, which belongs to no band.
    magnitudes_[0] = 0.0f;
    magnitudes_[1] *= 0.35f;

    // At 48 kHz the 0.46 x rate limit is 22080 Hz, so 16 kHz applies, ratio is 400 and each band's
    // upper edge is about 1.28 times its lower one.
    const double top = std::min(kHighestBandHz, sampleRate_ * 0.5 * 0.92);
    const double ratio = top / kLowestBandHz;
    const double binsPerHz = static_cast<double>(kWindowSize) / sampleRate_;
    constexpr std::size_t kLastBin = kHalf - 1;  // 255: the bins used end before it
    float peak = kFloorDb;
    for (std::size_t i = 0; i < kBandCount; ++i) {
        const double low = kLowestBandHz * std::pow(ratio, static_cast<double>(i) / kBandCount);
        const double high = kLowestBandHz * std::pow(ratio, static_cast<double>(i + 1) / kBandCount);
        const double first = std::max(1.0, std::floor(low * binsPerHz));
        // Each band gets at least one bin if the cap allows. At 48 kHz a bin is 93.75 Hz wide, so
        // band 0 (40 to 51 Hz) is widened to bin 1, and the first six bands all read that same
        // bin.
        const double end = std::min(std::max(std::ceil(high * binsPerHz), first + 1.0), static_cast<double>(kLastBin));
        float level = 1e-12f;
        if (first < end) {
            const auto j = static_cast<std::size_t>(first);
            const auto e = static_cast<std::size_t>(end);
            float sum = 0.0f;
            for (std::size_t k = j; k < e; ++k) sum += magnitudes_[k];
            // The small addend keeps log10 away from zero; a band without power comes out at -120
            // dB.
            level = sum / static_cast<float>(e - j) + 1e-12f;
        }
        bandDb_[i] = 10.0f * std::log10(level);
        peak = std::max(peak, bandDb_[i]);
    }
    ++windows_;

    // Taken only after the transform, so readers wait just for the smoothing below.
    platform::MutexLock lock(lock_);
    float step = 0.0f;
    // The reference rises fast and falls slowly: a peak of -14 dB against -24 moves it up 2.2 dB,
    // while a peak 10 dB below it moves it down only 0.036 dB.
    if (peak < kSilencePeakDb) {
        step = (kIdleReferenceDb - rollingPeakDb_) * 0.12f;
    } else if (peak > rollingPeakDb_) {
        step = (peak - rollingPeakDb_) * 0.22f;
    } else {
        step = (peak - rollingPeakDb_) * 0.0036f;
    }
    rollingPeakDb_ = std::max(kLowestReferenceDb, rollingPeakDb_ + step);

    // The minimum takes effect once the reference is under -41 dB, and stops faint sound from
    // being stretched to full height.
    const float range = std::max(14.0f, rollingPeakDb_ - kFloorDb);
    for (std::size_t b = 0; b < kBandCount; ++b) {
        float target = kIdleBar;
        if (peak >= kSilencePeakDb) {
            // A band at the reference level reaches 0.82, leaving headroom for louder ones. With
            // the reference at -24 dB the range is 31 dB, so a bar is full from about -17.2 dB.
            const float v = (bandDb_[b] - kFloorDb) / range * 0.82f;
            if (v >= 1.0f) {
                target = 1.0f;
            } else if (v > kIdleBar) {
                target = v;
            }
        }
        const float rate = target > displayed_[b] ? kRiseRate : kFallRate;
        displayed_[b] += (target - displayed_[b]) * rate;
    }
}

void PlaybackSpectrum::decay() {
    {
        platform::MutexLock lock(lock_);
        // A full bar drops from 1 to about 0.74 in one call, so the speed of the fall depends on
        // how often decay() is called.
        for (auto& bar : displayed_) bar += (kIdleBar - bar) * kDecayRate;
        rollingPeakDb_ += (kIdleReferenceDb - rollingPeakDb_) * kDecayRate;
    }
    discardPartial_.store(true, std::memory_order_release);
}

PlaybackSpectrum::Bars PlaybackSpectrum::bars() const {
    platform::MutexLock lock(lock_);
    return displayed_;
}

float PlaybackSpectrum::rollingPeakDb() const {
    platform::MutexLock lock(lock_);
    return rollingPeakDb_;
}

}  // namespace velvane::audio
