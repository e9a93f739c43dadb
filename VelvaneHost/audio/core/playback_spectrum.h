#pragma once
// PlaybackSpectrum: 24 smoothed level bars of what a channel plays, for the views.
//
// The stereo mid signal is cut into 512-sample windows; each window is Hann-windowed,
// transformed (512-point real FFT), grouped into 24 logarithmic bands from 40 Hz to
// min(16 kHz, 0.46 x rate), and scaled against a slowly moving reference level so quiet
// and loud music both fill the bars. Each bar lies in [0.08, 1] and eases towards its new
// value (up 48 %, down 16 % of the distance per window).
//
// Threads: one feeding thread at a time (ingest / accumulate: the engine's audio queue, the
// monitor's render thread, or the DJ role's audio queue) alone touches the window and FFT
// buffers. bars() and rollingPeakDb() are safe on any thread (a short lock). decay() is safe
// on any thread too: it eases the bars under the lock, and the partial window it discards is
// dropped by the feeding thread at its next feed, so it never races the feeder.
// The FFT and buffers are made once; feeding allocates only when a larger frame than any
// before arrives.

#include "platform/mutex.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace velvane::audio {

class PlaybackSpectrum {
public:
    static constexpr std::size_t kBandCount = 24;
    static constexpr std::size_t kWindowSize = 512;
    static constexpr float kIdleBar = 0.08f;
    static constexpr float kIdleReferenceDb = -37.0f;
    static constexpr float kInitialReferenceDb = -24.0f;

    using Bars = std::array<float, kBandCount>;

    PlaybackSpectrum();
    ~PlaybackSpectrum();
    PlaybackSpectrum(const PlaybackSpectrum&) = delete;
    PlaybackSpectrum& operator=(const PlaybackSpectrum&) = delete;

    // Feeds one interleaved stereo PCM16 frame (little-endian bytes; any whole number of
    // 4-byte sample frames) at sampleRate (callers pass 48000; <= 0 keeps the last rate).
    // Fewer than 4 bytes do nothing. Feeding thread only.
    void ingest(std::span<const std::uint8_t> frame, double sampleRate);
    // Feeds count left and right samples (full scale ±1). count <= 0 does nothing.
    // Feeding thread only.
    void accumulate(const float* left, const float* right, int count, double sampleRate);
    // Eases every bar one step towards idle and the reference towards -37 dB, and discards
    // the partial window. Any thread.
    void decay();

    // The displayed bars. Any thread.
    [[nodiscard]] Bars bars() const;
    // The reference level in dB. Any thread.
    [[nodiscard]] float rollingPeakDb() const;

    // The band levels (dB) of the last analysed window and how many windows were analysed.
    // Feeding thread only; for tests and diagnostics.
    [[nodiscard]] const Bars& lastBandLevelsDb() const noexcept { return bandDb_; }
    [[nodiscard]] std::uint64_t windowsAnalysed() const noexcept { return windows_; }

private:
    struct Fft;

    void analyse();

    std::unique_ptr<Fft> fft_;
    std::array<float, kWindowSize> window_{};
    std::array<float, kWindowSize> accumulator_{};
    std::size_t filled_ = 0;
    std::array<float, kWindowSize> workspace_{};
    std::array<float, kWindowSize / 2> realp_{};
    std::array<float, kWindowSize / 2> imagp_{};
    std::array<float, kWindowSize / 2> magnitudes_{};
    std::vector<float> scratchLeft_;
    std::vector<float> scratchRight_;
    double sampleRate_ = 48000.0;
    Bars bandDb_{};
    std::uint64_t windows_ = 0;
    std::atomic<bool> discardPartial_{false};  // set by decay(), honoured by the feeder

    mutable platform::Mutex lock_;
    Bars displayed_ VELVANE_GUARDED_BY(lock_);
    float rollingPeakDb_ VELVANE_GUARDED_BY(lock_);
};

}  // namespace velvane::audio
