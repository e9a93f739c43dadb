#pragma once
// HostMonitorConverter: turns the 48 kHz PCM16 frames the monitor receives into left and right
// float samples at the output's rate.
//
// At 48 kHz (within 0.5 Hz) each 16-bit sample is scaled by 2^-15 and nothing is kept.
// At any other rate the frames go through one continuous rate converter (libswresample with
// the SoX resampler at its highest precision, no dither), made on first need and made again
// when the rate changes by 0.5 Hz or more. The converter's filter holds back some tens of
// milliseconds and releases its output in uneven chunks, so a call returns more or fewer
// samples than the frame's duration, and the first call none. Each result therefore says where
// its first sample lies relative to the frame's presentation time (offsetNs, negative once the
// filter has filled): writing the samples there keeps them continuous and on time.
// The first conversion of each converter is written once to the system log:
//   "Velvane monitor convert pcm16 48000.0 Hz -> f32 <rate> Hz mastering"
//
// Not thread-safe: the monitor's queue only.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace velvane::audio {

class HostMonitorConverter {
public:
    HostMonitorConverter();
    ~HostMonitorConverter();
    HostMonitorConverter(const HostMonitorConverter&) = delete;
    HostMonitorConverter& operator=(const HostMonitorConverter&) = delete;

    struct Result {
        std::size_t count = 0;     // samples per side
        std::int64_t offsetNs = 0; // time of the first sample minus the frame's presentation time
    };

    // Replaces left and right with the samples for `frame` (interleaved stereo PCM16,
    // little-endian) at outputRate Hz. An empty frame, a frame shorter than one sample frame
    // or a rate not above 0 gives nothing.
    Result convert(std::span<const std::uint8_t> frame, double outputRate, std::vector<float>& left,
                   std::vector<float>& right);

    // Drops the converter and what its filter holds, and re-arms the log.
    void reset();

    [[nodiscard]] bool hasConverter() const noexcept { return resampler_ != nullptr; }
    // The precision the converter works at, in bits (soxr_quality.h); 0 without one.
    [[nodiscard]] double resamplerPrecisionBits() const noexcept;

private:
    struct Resampler;
    std::unique_ptr<Resampler> resampler_;
    double to_ = 0;
    bool logged_ = false;
};

}  // namespace velvane::audio
