#pragma once
// A small Catmull-Rom (cubic) resampler for interleaved int16, the last-resort path of system
// capture when the rate converter cannot be made. Lower quality than PCM16Converter.

#include <cstdint>
#include <span>
#include <vector>

namespace velvane::audio {

// Resamples interleaved samples of `channels` channels from fromRate to toRate (Hz).
// Returns the input unchanged when channels <= 0, either rate <= 0, there are fewer than
// `channels` samples, or the rates differ by less than 0.5 Hz. Otherwise gives
// max(1, round(n x toRate / fromRate)) frames for n input frames, in single precision,
// with the first and last input frames repeated as taps at the edges; results are rounded
// with ties away from zero and clamped to the int16 range. A trailing partial frame of the
// input is ignored. Safe on any thread (no state).
[[nodiscard]] std::vector<std::int16_t> resampleStereoInt16Cubic(std::span<const std::int16_t> samples,
                                                                int channels, double fromRate,
                                                                double toRate);

}  // namespace velvane::audio
