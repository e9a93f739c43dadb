/*
 * Maps each output frame back to a fractional input position and evaluates a cubic through the
 * input frames around it, channel by channel.
 */
#include "audio/core/cubic_resampler.h"

#include <algorithm>
#include <cmath>

namespace velvane::audio {

std::vector<std::int16_t> resampleStereoInt16Cubic(std::span<const std::int16_t> samples, int channels,
                                                   double fromRate, double toRate) {
    // The negated comparisons also send a NaN rate here. Past this test there is at least one
    // whole frame, so n - 1 below cannot wrap.
    if (channels <= 0 || !(fromRate > 0) || !(toRate > 0) || !std::isfinite(fromRate) || !std::isfinite(toRate) ||
        samples.size() < static_cast<std::size_t>(channels) || std::fabs(fromRate - toRate) < 0.5) {
        return {samples.begin(), samples.end()};
    }
    const auto c = static_cast<std::size_t>(channels);
    const std::size_t n = samples.size() / c;
    const double exact = std::round(static_cast<double>(n) * toRate / fromRate);
    const auto m = static_cast<std::size_t>(std::max(1.0, exact));
    const std::size_t last = n - 1;

    std::vector<std::int16_t> out(m * c);
    for (std::size_t i = 0; i < m; ++i) {
        // Computed from i each time, so rounding errors do not add up. From 44100 to 48000 Hz, i =
        // 2 gives pos 1.8375, hence k = 1 and t = 0.8375.
        const double pos = static_cast<double>(i) * fromRate / toRate;
        const auto k = std::min(static_cast<std::size_t>(std::max(0.0, std::floor(pos))), last);
        const float t = static_cast<float>(pos - static_cast<double>(k));
        const std::size_t p0 = k == 0 ? 0 : k - 1;
        const std::size_t p1 = k;
        const std::size_t p2 = std::min(k + 1, last);
        const std::size_t p3 = std::min(k + 2, last);
        for (std::size_t j = 0; j < c; ++j) {
            const float y0 = samples[p0 * c + j];
            const float y1 = samples[p1 * c + j];
            const float y2 = samples[p2 * c + j];
            const float y3 = samples[p3 * c + j];
            // Gives exactly y1 at t = 0 and approaches y2 at t = 1, so the curve passes through
            // the input samples.
            const float value =
                y1 + t * (0.5f * (y2 - y0) +
                          t * ((y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3) + t * (0.5f * (y3 - y0) + 1.5f * (y1 - y2))));
            const float rounded = std::round(value);
            // The cubic can overshoot the samples it joins, and converting an out-of-range float
            // to int16 would be undefined.
            out[i * c + j] = static_cast<std::int16_t>(std::clamp(rounded, -32768.0f, 32767.0f));
        }
    }
    return out;
}

}  // namespace velvane::audio
