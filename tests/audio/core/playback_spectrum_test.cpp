// PlaybackSpectrum: band levels against a direct DFT, the reference level and the bars'
// easing for silence and a 1 kHz sine, the band range per rate, and decay.

#include "audio/helpers/core_signals.h"
#include "audio/core/pcm_frame.h"
#include "audio/core/playback_spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <numbers>
#include <thread>

namespace velvane::audio {
namespace {

constexpr std::size_t kN = PlaybackSpectrum::kWindowSize;

// The expected band levels of one 512-sample mid-signal window, computed directly: a DFT in
// double precision of the window times 0.8165 x (1 - cos(2 pi n / N)), with bin values
// doubled, the DC bin zeroed and bin 1 weighted 0.35, averaged per band.
std::array<double, 24> directBandLevels(const std::vector<double>& mid, double rate) {
    std::array<double, kN / 2> power{};
    for (std::size_t k = 1; k < kN / 2; ++k) {
        std::complex<double> sum = 0;
        for (std::size_t n = 0; n < kN; ++n) {
            const double w = 0.8165 * (1 - std::cos(2 * std::numbers::pi * n / kN));
            sum += mid[n] * w * std::polar(1.0, -2 * std::numbers::pi * static_cast<double>(k * n) / kN);
        }
        power[k] = std::norm(2.0 * sum);
    }
    power[1] *= 0.35;
    std::array<double, 24> bands{};
    const double top = std::min(16000.0, rate * 0.46);
    for (std::size_t i = 0; i < 24; ++i) {
        const double low = 40 * std::pow(top / 40, i / 24.0);
        const double high = 40 * std::pow(top / 40, (i + 1) / 24.0);
        const auto j = static_cast<std::size_t>(std::max(1.0, std::floor(low / rate * kN)));
        const auto e = static_cast<std::size_t>(std::min(std::max(std::ceil(high / rate * kN), j + 1.0), 255.0));
        double level = 1e-12;
        if (j < e) {
            double sum = 0;
            for (std::size_t k = j; k < e; ++k) sum += power[k];
            level += sum / static_cast<double>(e - j);
        }
        bands[i] = 10 * std::log10(level);
    }
    return bands;
}

// Frames of a stereo sine (both sides alike) and its mid signal in full scale.
struct Tone {
    std::vector<PCMFrame> frames;
    std::vector<double> mid;
};

Tone tone(double frequency, double rate, double amplitude, std::size_t frames) {
    const auto samples = testing::sineInt16(frequency, rate, frames * kPCMFrameSampleFrames, 2, amplitude);
    Tone t;
    for (std::size_t f = 0; f < frames; ++f) {
        t.frames.push_back(dataFromInt16Samples(
            std::span<const std::int16_t>(samples).subspan(f * kPCMFrameSamples, kPCMFrameSamples)));
    }
    for (std::size_t i = 0; i < samples.size() / 2; ++i) t.mid.push_back(samples[2 * i] / 32768.0);
    return t;
}

// At 48 kHz, 1 kHz lies between bins 10 and 11 (937.5 and 1031.25 Hz). Band 12 (800 to 1027
// Hz) averages bins 8 to 10; band 13 (1027 to 1318 Hz) averages bins 10 to 14 and so holds
// both bins next to the tone: it reads highest.
constexpr std::size_t loudestBandHolding1kHz = 13;

TEST(PlaybackSpectrum, StartsIdle) {
    PlaybackSpectrum spectrum;
    for (float bar : spectrum.bars()) EXPECT_FLOAT_EQ(bar, 0.08f);
    EXPECT_FLOAT_EQ(spectrum.rollingPeakDb(), -24.0f);
}

TEST(PlaybackSpectrum, FramesShorterThanOneSampleFrameChangeNothing) {
    PlaybackSpectrum spectrum;
    const std::uint8_t three[3] = {0xFF, 0x7F, 0xFF};
    spectrum.ingest(three, 8000);  // neither a sample nor a new rate
    for (int i = 0; i < 3; ++i) spectrum.ingest(PCMFrame(128 * 4, 0), 0);
    EXPECT_EQ(spectrum.windowsAnalysed(), 0u);
    // The window completes after exactly 512 real samples, analysed at the unchanged 48 kHz
    // (at 8 kHz a 15.5 kHz tone would be in no band).
    const auto t = tone(15500, 48000, 1.0, 1);
    spectrum.ingest(std::span<const std::uint8_t>(t.frames[0]).first(128 * 4), 0);
    EXPECT_EQ(spectrum.windowsAnalysed(), 1u);
    EXPECT_GT(spectrum.lastBandLevelsDb()[23], 0.0f);
    for (float bar : spectrum.bars()) EXPECT_GE(bar, 0.08f);
}

TEST(PlaybackSpectrum, SilenceEasesTowardsIdle) {
    PlaybackSpectrum spectrum;
    spectrum.ingest(PCMFrame(kN * 4, 0), 48000);
    ASSERT_EQ(spectrum.windowsAnalysed(), 1u);
    for (float band : spectrum.lastBandLevelsDb()) EXPECT_NEAR(band, -120.0f, 1e-3f);
    // The peak counts as -55 dB, below -53: the reference moves 12 % towards -37 dB.
    EXPECT_NEAR(spectrum.rollingPeakDb(), -24.0f + (-37.0f + 24.0f) * 0.12f, 1e-4f);
    for (float bar : spectrum.bars()) EXPECT_FLOAT_EQ(bar, 0.08f);

    for (int i = 0; i < 400; ++i) spectrum.ingest(PCMFrame(kN * 4, 0), 48000);
    EXPECT_NEAR(spectrum.rollingPeakDb(), -37.0f, 1e-3f);
}

TEST(PlaybackSpectrum, FullScaleSineLightsItsBandAndMovesTheReference) {
    const double rate = 48000;
    const auto t = tone(1000, rate, 1.0, 2);
    PlaybackSpectrum spectrum;
    spectrum.accumulate(nullptr, nullptr, 0, rate);  // nothing
    // Feed exactly one window.
    std::vector<float> left(kN), right(kN);
    for (std::size_t i = 0; i < kN; ++i) left[i] = right[i] = static_cast<float>(t.mid[i]);
    spectrum.accumulate(left.data(), right.data(), static_cast<int>(kN), rate);
    ASSERT_EQ(spectrum.windowsAnalysed(), 1u);

    const auto expected = directBandLevels(t.mid, rate);
    const auto& got = spectrum.lastBandLevelsDb();
    for (std::size_t b = 0; b < 24; ++b) {
        if (expected[b] > -40) {
            EXPECT_NEAR(got[b], expected[b], 0.05) << "band " << b;
        }
    }
    const auto loudest = static_cast<std::size_t>(std::max_element(got.begin(), got.end()) - got.begin());
    EXPECT_EQ(loudest, loudestBandHolding1kHz);
    const double peak = *std::max_element(expected.begin(), expected.end());
    EXPECT_GT(peak, 40.0);  // a full-scale tone reads far above the -24 dB start

    // The reference rises 22 % of the way to the peak.
    const double reference = -24 + (peak + 24) * 0.22;
    EXPECT_NEAR(spectrum.rollingPeakDb(), reference, 0.02);

    // Each bar rises 48 % of the way to its target.
    const double range = std::max(14.0, reference + 55);
    const auto bars = spectrum.bars();
    for (std::size_t b = 0; b < 24; ++b) {
        const double v = (expected[b] + 55) / range * 0.82;
        const double target = v >= 1 ? 1 : (v > 0.08 ? v : 0.08);
        EXPECT_NEAR(bars[b], 0.08 + (target - 0.08) * 0.48, 2e-3) << "band " << b;
    }
    EXPECT_FLOAT_EQ(bars[loudest], *std::max_element(bars.begin(), bars.end()));

    // Silence after it: every bar falls 16 % of the way back to idle.
    spectrum.ingest(PCMFrame(kN * 4, 0), rate);
    const auto after = spectrum.bars();
    for (std::size_t b = 0; b < 24; ++b) EXPECT_NEAR(after[b], bars[b] + (0.08f - bars[b]) * 0.16f, 1e-5) << b;
}

TEST(PlaybackSpectrum, SteadyToneFromFramesStaysInItsBand) {
    PlaybackSpectrum spectrum;
    const auto t = tone(1000, 48000, 0.5, 50);
    for (const auto& frame : t.frames) spectrum.ingest(frame, 48000);
    EXPECT_EQ(spectrum.windowsAnalysed(), 50 * kPCMFrameSampleFrames / kN);
    const auto bars = spectrum.bars();
    const auto loudest = static_cast<std::size_t>(std::max_element(bars.begin(), bars.end()) - bars.begin());
    EXPECT_EQ(loudest, loudestBandHolding1kHz);
    // Once the reference has caught up with the tone, its band sits at 0.82 of the range.
    EXPECT_NEAR(bars[loudest], 0.82f, 0.01f);
    // Far from the tone the bars stay low.
    EXPECT_LT(bars[2], 0.4f);
    EXPECT_FLOAT_EQ(bars[23], 0.08f);
}

TEST(PlaybackSpectrum, TopBandEndsAt46PercentOfTheRateOr16kHz) {
    struct Case {
        double rate;
        double frequency;
        bool inTopBand;
    };
    const Case cases[] = {
        {32000, 14500, true},   // below 0.46 x 32 kHz = 14720 Hz
        {32000, 15500, false},  // above it: in no band
        {48000, 15500, true},   // below 16 kHz
        {96000, 17000, false},  // above 16 kHz even at a high rate
        {96000, 15500, true},
    };
    for (const auto& c : cases) {
        PlaybackSpectrum spectrum;
        const auto t = tone(c.frequency, c.rate, 1.0, 1);
        spectrum.ingest(t.frames[0], c.rate);
        const auto& bands = spectrum.lastBandLevelsDb();
        if (c.inTopBand) {
            EXPECT_EQ(std::max_element(bands.begin(), bands.end()) - bands.begin(), 23) << c.rate << " " << c.frequency;
            EXPECT_GT(bands[23], 30.0f);
        } else {
            EXPECT_LT(bands[23], 0.0f) << c.rate << " " << c.frequency;
        }
    }
}

TEST(PlaybackSpectrum, DecaySettlesAtIdleAndDropsThePartialWindow) {
    PlaybackSpectrum spectrum;
    const auto t = tone(2000, 48000, 1.0, 5);
    for (const auto& frame : t.frames) spectrum.ingest(frame, 48000);
    const auto before = spectrum.bars();
    ASSERT_GT(*std::max_element(before.begin(), before.end()), 0.3f);

    const float referenceBefore = spectrum.rollingPeakDb();
    spectrum.decay();
    const auto once = spectrum.bars();
    for (std::size_t b = 0; b < 24; ++b) EXPECT_NEAR(once[b], before[b] + (0.08f - before[b]) * 0.28f, 1e-6);
    EXPECT_NEAR(spectrum.rollingPeakDb(), referenceBefore + (-37.0f - referenceBefore) * 0.28f, 1e-4);

    for (int i = 0; i < 200; ++i) spectrum.decay();
    for (float bar : spectrum.bars()) EXPECT_NEAR(bar, 0.08f, 1e-6);
    EXPECT_NEAR(spectrum.rollingPeakDb(), -37.0f, 1e-4);

    // 4800 samples were fed: 9 windows and 192 samples towards the next. After decay those
    // 192 are gone, so 320 more samples do not complete a window; 512 do.
    const std::uint64_t windows = spectrum.windowsAnalysed();
    spectrum.ingest(PCMFrame(320 * 4, 0), 48000);
    EXPECT_EQ(spectrum.windowsAnalysed(), windows);
    spectrum.ingest(PCMFrame(192 * 4, 0), 48000);
    EXPECT_EQ(spectrum.windowsAnalysed(), windows + 1);
}

TEST(PlaybackSpectrum, DecayAndReadersOnOtherThreadsWhileFeeding) {
    PlaybackSpectrum spectrum;
    const auto t = tone(1000, 48000, 0.8, 20);
    std::atomic<bool> done{false};
    std::thread other([&] {
        while (!done.load()) {
            spectrum.decay();
            for (float bar : spectrum.bars()) ASSERT_TRUE(bar >= 0.08f - 1e-6f && bar <= 1.0f + 1e-6f);
        }
    });
    for (int round = 0; round < 50; ++round) {
        for (const auto& frame : t.frames) spectrum.ingest(frame, 48000);
    }
    done = true;
    other.join();
    const float reference = spectrum.rollingPeakDb();
    EXPECT_TRUE(reference >= -47.0f && reference < 60.0f);
}

}  // namespace
}  // namespace velvane::audio
