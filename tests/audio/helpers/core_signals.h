#pragma once
// Test signals for the audio core: sines in any layout, and a least-squares sine fit that
// reports level and signal-to-noise ratio.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

namespace velvane::audio::testing {

// Interleaved float sine, the same on every channel.
inline std::vector<float> sineFloat(double frequency, double rate, std::size_t frames, std::uint32_t channels,
                                    double amplitude, double phase = 0.0) {
    std::vector<float> out(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate + phase);
        for (std::uint32_t c = 0; c < channels; ++c) out[i * channels + c] = static_cast<float>(v);
    }
    return out;
}

// Interleaved int16 sine (rounded), the same on every channel.
inline std::vector<std::int16_t> sineInt16(double frequency, double rate, std::size_t frames, std::uint32_t channels,
                                           double amplitude, double phase = 0.0) {
    std::vector<std::int16_t> out(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        const double v = amplitude * 32767.0 *
                         std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate + phase);
        for (std::uint32_t c = 0; c < channels; ++c) out[i * channels + c] = static_cast<std::int16_t>(std::lround(v));
    }
    return out;
}

// One channel of interleaved int16 samples as doubles at full scale ±1.
inline std::vector<double> channelOf(std::span<const std::int16_t> interleaved, std::size_t channels,
                                     std::size_t channel) {
    std::vector<double> out(interleaved.size() / channels);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = interleaved[i * channels + channel] / 32768.0;
    return out;
}

struct SineFit {
    double amplitude = 0;  // full scale 1
    double snrDb = 0;      // fitted sine against everything else
};

// Fits a x sin + b x cos + c at `frequency` to x[first, first + count) and measures the rest.
// A wrong frequency, a gap or a glitch leaves a large residual.
inline SineFit fitSine(std::span<const double> x, double frequency, double rate, std::size_t first, std::size_t count) {
    double ss = 0, sc = 0, cc = 0, s1 = 0, c1 = 0, n = 0, xs = 0, xc = 0, x1 = 0;
    for (std::size_t i = first; i < first + count; ++i) {
        const double w = 2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate;
        const double s = std::sin(w), c = std::cos(w);
        ss += s * s; sc += s * c; cc += c * c; s1 += s; c1 += c; n += 1;
        xs += x[i] * s; xc += x[i] * c; x1 += x[i];
    }
    // Solve the 3x3 normal equations by Cramer's rule.
    const double m[3][3] = {{ss, sc, s1}, {sc, cc, c1}, {s1, c1, n}};
    const double r[3] = {xs, xc, x1};
    auto det = [](const double a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double d = det(m);
    double coef[3];
    for (int k = 0; k < 3; ++k) {
        double mk[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) mk[i][j] = j == k ? r[i] : m[i][j];
        coef[k] = det(mk) / d;
    }
    double signal = 0, noise = 0;
    for (std::size_t i = first; i < first + count; ++i) {
        const double w = 2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate;
        const double fit = coef[0] * std::sin(w) + coef[1] * std::cos(w) + coef[2];
        signal += fit * fit;
        noise += (x[i] - fit) * (x[i] - fit);
    }
    SineFit result;
    result.amplitude = std::hypot(coef[0], coef[1]);
    result.snrDb = 10.0 * std::log10(signal / std::max(noise, 1e-30));
    return result;
}

}  // namespace velvane::audio::testing
