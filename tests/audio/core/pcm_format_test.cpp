// PCM frame helpers, format equivalence, buffer reading, the frame accumulator and the
// cubic resampler.

#include "audio/core/audio_format.h"
#include "audio/core/cubic_resampler.h"
#include "audio/helpers/core_signals.h"
#include "audio/core/pcm16_frame_accumulator.h"
#include "audio/core/pcm_buffer.h"
#include "audio/core/pcm_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace velvane::audio {
namespace {

// The expected bytes are written out because a round trip alone would also pass if both directions
// swapped the bytes. 0x1234 has to appear as 0x34, 0x12.
TEST(PcmFrameBytes, SamplesRoundTripLittleEndian) {
    const std::vector<std::int16_t> samples = {0, 1, -1, 32767, -32768, 0x1234};
    const auto bytes = dataFromInt16Samples(samples);
    const std::vector<std::uint8_t> expected = {0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF,
                                                0xFF, 0x7F, 0x00, 0x80, 0x34, 0x12};
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(int16SamplesFromData(bytes), samples);
    // A trailing odd byte is not half a sample.
    auto odd = bytes;
    odd.push_back(0x55);
    EXPECT_EQ(int16SamplesFromData(odd), samples);
}

TEST(AudioFormat, TargetFormatIsStereoInt16At48k) {
    const AudioFormat& target = pcm16TargetFormat();
    EXPECT_EQ(target.sampleRate, 48000.0);
    EXPECT_EQ(target.channels, 2u);
    EXPECT_EQ(target.sampleFormat, SampleFormat::int16);
    EXPECT_TRUE(target.interleaved);
    // Comparing addresses checks that every call refers to one shared object, so a caller may keep
    // the reference instead of copying the format.
    EXPECT_EQ(&target, &pcm16TargetFormat());
}

// The tolerance applies to the rate alone; channel count, sample format and layout must match
// exactly. At 48000.49 the rates still count as equal, at 48000.5 they no longer do.
TEST(AudioFormat, EquivalenceAllowsUnderHalfAHertz) {
    const AudioFormat base{48000.0, 2, SampleFormat::float32, true};
    struct Case {
        AudioFormat other;
        bool equivalent;
    };
    const Case cases[] = {
        {{48000.0, 2, SampleFormat::float32, true}, true},
        {{48000.49, 2, SampleFormat::float32, true}, true},
        {{47999.6, 2, SampleFormat::float32, true}, true},
        {{48000.5, 2, SampleFormat::float32, true}, false},
        {{44100.0, 2, SampleFormat::float32, true}, false},
        {{48000.0, 1, SampleFormat::float32, true}, false},
        {{48000.0, 2, SampleFormat::int16, true}, false},
        {{48000.0, 2, SampleFormat::float32, false}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatsEquivalent(base, c.other), c.equivalent) << c.other.sampleRate;
        // The same pair is compared the other way round, because the answer must not depend on
        // which format is the reference.
        EXPECT_EQ(formatsEquivalent(c.other, base), c.equivalent) << c.other.sampleRate;
    }
    // The target-rate check uses the same strict limit of half a hertz.
    EXPECT_TRUE(isTargetRate(48000.4));
    EXPECT_FALSE(isTargetRate(48000.5));
}

// Both signs scale by 32767, so -1.0 gives -32767 and -32768 does not occur. Values are rounded:
// 0.5 is 16383.5 and becomes 16384, where truncation would give 16383. Larger values and
// infinities are limited to full scale. NaN becomes 0 and has to be caught before the cast, since
// converting it to an integer is undefined.
TEST(StereoInt16Samples, FloatConversionRule) {
    struct Case {
        float in;
        std::int16_t out;
    };
    const Case cases[] = {
        {1.0f, 32767},   {-1.0f, -32767}, {-2.0f, -32767}, {0.5f, 16384}, {-0.5f, -16384},
        {2.0f, 32767},   {0.0f, 0},       {1e-6f, 0},      {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 32767},   {-std::numeric_limits<float>::infinity(), -32767},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(floatToInt16(c.in), c.out) << c.in;
        // Through a buffer, mono: both sides carry it.
        const float mono[1] = {c.in};
        const auto buffer = PCMBuffer::interleavedFloat(48000, 1, mono);
        const auto stereo = stereoInt16Samples(buffer.view());
        ASSERT_EQ(stereo.size(), 2u);
        EXPECT_EQ(stereo[0], c.out);
        EXPECT_EQ(stereo[1], c.out);
    }
}

// Runs the same three-channel content through int16 and float, interleaved and planar, and expects
// one common result. Frame 2 holds 20, 21, 22 and must come out as 20, 21, with the third channel
// dropped.
TEST(StereoInt16Samples, EveryLayoutGivesLeftRight) {
    // Three channels: sample frame i holds (10i, 10i+1, 10i+2).
    const std::size_t frames = 4;
    std::vector<std::int16_t> interleaved3;
    std::vector<std::int16_t> planes3[3];
    std::vector<float> interleavedF;
    std::vector<float> planesF[3];
    for (std::size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < 3; ++c) {
            const auto v = static_cast<std::int16_t>(10 * i + c);
            interleaved3.push_back(v);
            planes3[c].push_back(v);
            // Dividing by 32767 undoes the scale used by the float conversion, so rounding brings
            // back exactly the integer v and the float layouts can share the int16 expectation.
            interleavedF.push_back(static_cast<float>(v) / 32767.0f);
            planesF[c].push_back(static_cast<float>(v) / 32767.0f);
        }
    }
    std::vector<std::int16_t> expected;
    for (std::size_t i = 0; i < frames; ++i) {
        expected.push_back(static_cast<std::int16_t>(10 * i));
        expected.push_back(static_cast<std::int16_t>(10 * i + 1));
    }

    const AudioFormat i16{44100, 3, SampleFormat::int16, true};
    EXPECT_EQ(stereoInt16Samples(PCMBufferView::interleavedData(i16, interleaved3.data(), frames)), expected);

    // The format still says interleaved, yet through planarData() each pointer must be read as a
    // channel of its own.
    const void* p16[3] = {planes3[0].data(), planes3[1].data(), planes3[2].data()};
    EXPECT_EQ(stereoInt16Samples(PCMBufferView::planarData(i16, p16, frames)), expected);

    const AudioFormat f32{44100, 3, SampleFormat::float32, true};
    EXPECT_EQ(stereoInt16Samples(PCMBufferView::interleavedData(f32, interleavedF.data(), frames)), expected);

    const void* pf[3] = {planesF[0].data(), planesF[1].data(), planesF[2].data()};
    EXPECT_EQ(stereoInt16Samples(PCMBufferView::planarData(f32, pf, frames)), expected);

    // Planar mono: channel 0 on both sides.
    const AudioFormat mono{48000, 1, SampleFormat::int16, false};
    // The third plane holds 2, 12, 22, 32, so the expected output starts 2, 2, 12, 12.
    const void* pm[1] = {planes3[2].data()};
    const auto monoOut = stereoInt16Samples(PCMBufferView::planarData(mono, pm, frames));
    ASSERT_EQ(monoOut.size(), 2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        EXPECT_EQ(monoOut[2 * i], planes3[2][i]);
        EXPECT_EQ(monoOut[2 * i + 1], planes3[2][i]);
    }
}

// An empty result is how this conversion reports input it cannot read: an unsupported sample
// format, no frames, no channels, or null data. 32-bit integers are among these, which is why
// PCM16Converter has to send them through its converter even at 48 kHz.
TEST(StereoInt16Samples, UnreadableBuffersGiveNothing) {
    const std::int32_t data[4] = {1, 2, 3, 4};
    EXPECT_TRUE(stereoInt16Samples(
                    PCMBufferView::interleavedData({48000, 2, SampleFormat::int32, true}, data, 2))
                    .empty());
    EXPECT_TRUE(stereoInt16Samples(PCMBufferView::interleavedData(pcm16TargetFormat(), data, 0)).empty());
    EXPECT_TRUE(stereoInt16Samples(PCMBufferView::interleavedData({48000, 0, SampleFormat::int16, true}, data, 2))
                    .empty());
    EXPECT_TRUE(stereoInt16Samples(PCMBufferView::interleavedData(pcm16TargetFormat(), nullptr, 2)).empty());
    // A planar view whose plane list does not match its channel count is not readable.
    const void* one[1] = {data};
    EXPECT_TRUE(stereoInt16Samples(PCMBufferView::planarData({48000, 2, SampleFormat::int16, false}, one, 2)).empty());
}

TEST(PCMBuffer, SliceAndCopyKeepPlanes) {
    const AudioFormat planar{44100, 2, SampleFormat::float32, false};
    PCMBuffer buffer(planar, 10);
    // Plane 1 is the negative of plane 0, so planes that were swapped or copied twice would show
    // up in the sign.
    for (std::size_t i = 0; i < 10; ++i) {
        reinterpret_cast<float*>(buffer.plane(0))[i] = static_cast<float>(i) / 100.0f;
        reinterpret_cast<float*>(buffer.plane(1))[i] = -static_cast<float>(i) / 100.0f;
    }
    // Ten frames from offset 7 leave three, so the request for 100 is cut to frames 7, 8 and 9.
    // Frame 0 of the copy is therefore 0.07, and frame 2 of the second plane is -0.09.
    const PCMBuffer copy = PCMBuffer::copyOf(buffer.slice(7, 100));
    ASSERT_EQ(copy.frameCount(), 3u);
    EXPECT_FLOAT_EQ(reinterpret_cast<const float*>(copy.plane(0))[0], 0.07f);
    EXPECT_FLOAT_EQ(reinterpret_cast<const float*>(copy.plane(1))[2], -0.09f);
    // Unsigned 8-bit silence is mid-scale.
    const PCMBuffer u8({48000, 1, SampleFormat::uint8, true}, 3);
    // A buffer starts out silent, and for unsigned samples that means 128; zero bytes would be the
    // negative extreme.
    EXPECT_EQ(u8.plane(0)[2], 128);
}

// --- PCM16FrameAccumulator ----------------------------------------------------------

TEST(PCM16FrameAccumulator, CutsWholeFramesAndKeepsTheRest) {
    // The appends and the pending count are in single samples, not stereo frames. One output frame
    // takes 1920 samples, that is 960 per channel.
    struct Case {
        std::vector<std::size_t> appends;
        std::size_t frames;
        std::size_t pending;
    };
    // In the case 5000, 5000, 1 the first append gives two frames and keeps 1160 samples, the
    // second makes that 6160 for three more and keeps 400, and the last leaves 401 pending. The
    // cases ending in 0 check that an exact fit leaves nothing behind.
    const Case cases[] = {
        {{1919}, 0, 1919},         {{1920}, 1, 0},          {{3841}, 2, 1},
        {{1919, 1}, 1, 0},         {{1, 1, 1918}, 1, 0},    {{0}, 0, 0},
        {{5000, 5000, 1}, 5, 401},   {{19200}, 10, 0},        {{959, 961, 1919, 1921}, 3, 0},
    };
    for (const auto& c : cases) {
        // The remainder carries over between appends, so every case needs a fresh accumulator.
        PCM16FrameAccumulator accumulator;
        std::size_t frames = 0;
        for (std::size_t n : c.appends) {
            const std::vector<std::int16_t> samples(n, 7);
            // The callback's return value tells append() whether to go on, and append() passes the
            // outcome back: true here, since no frame was refused.
            EXPECT_TRUE(accumulator.append(samples, [&](std::span<const std::uint8_t> frame) {
                EXPECT_EQ(frame.size(), kPCMFrameBytes);
                ++frames;
                return true;
            }));
        }
        EXPECT_EQ(frames, c.frames) << c.appends.size();
        EXPECT_EQ(accumulator.pendingSamples(), c.pending);
    }
}

TEST(PCM16FrameAccumulator, AnyBufferSizesGiveTheSameContinuousStream) {
    // A counting stream cut at awkward sizes comes out as the same counting stream.
    const std::size_t sizes[] = {1, 1919, 2, 3840, 7, 1921, 0, 4000, 333, 1920, 17, 6000, 9};
    PCM16FrameAccumulator accumulator;
    std::int16_t next = 0;
    std::vector<std::int16_t> out;
    for (std::size_t n : sizes) {
        std::vector<std::int16_t> samples(n);
        // The counter runs across all buffers and ends at 19969, below the int16 limit, so every
        // sample value is unique and a lost, repeated or moved sample is noticed.
        for (auto& s : samples) s = next++;
        (void)accumulator.append(samples, [&](std::span<const std::uint8_t> frame) {
            EXPECT_EQ(frame.size(), kPCMFrameBytes);
            const auto decoded = int16SamplesFromData(frame);
            out.insert(out.end(), decoded.begin(), decoded.end());
            return true;
        });
    }
    const std::size_t total = std::accumulate(std::begin(sizes), std::end(sizes), std::size_t{0});
    // Integer division rounds down to whole frames: 19969 samples make ten frames, 19200 samples,
    // and leave 769 pending.
    EXPECT_EQ(out.size(), total / kPCMFrameSamples * kPCMFrameSamples);
    EXPECT_EQ(accumulator.pendingSamples(), total % kPCMFrameSamples);
    // A fatal assertion stops at the first wrong sample; after one slip, every later one would be
    // reported too.
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], static_cast<std::int16_t>(i)) << i;

    std::vector<std::vector<std::uint8_t>> padded;
    const auto collect = [&](std::span<const std::uint8_t> frame) {
        padded.emplace_back(frame.begin(), frame.end());
        return true;
    };
    EXPECT_TRUE(accumulator.padAndFlush(collect));
    ASSERT_EQ(padded.size(), 1u);
    const auto tail = int16SamplesFromData(padded[0]);
    // The flushed frame holds 769 real samples and then 1151 zeros. The sizes above must not add
    // up to a multiple of 1920, or kept would be 0 and the index kept - 1 would wrap.
    const std::size_t kept = total % kPCMFrameSamples;
    EXPECT_EQ(tail[kept - 1], static_cast<std::int16_t>(total - 1));
    EXPECT_TRUE(std::all_of(tail.begin() + static_cast<std::ptrdiff_t>(kept), tail.end(),
                            [](std::int16_t s) { return s == 0; }));
    // The first flush emptied the remainder, so a second one succeeds without handing out a frame
    // of pure silence.
    EXPECT_TRUE(accumulator.padAndFlush(collect));
    EXPECT_EQ(padded.size(), 1u);
}

// A consumer that says stop ends the cut: the frames not yet handed out are dropped with the
// samples behind them, and the next append starts from an empty remainder.
TEST(PCM16FrameAccumulator, AStopFromTheConsumerDropsTheRest) {
    PCM16FrameAccumulator accumulator;
    // Three whole frames and five samples, each sample holding its own index, so the first sample
    // of a frame tells where it was cut.
    std::vector<std::int16_t> samples(3 * kPCMFrameSamples + 5);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i);
    std::vector<std::int16_t> firsts;
    EXPECT_FALSE(accumulator.append(samples, [&](std::span<const std::uint8_t> frame) {
        firsts.push_back(int16SamplesFromData(frame)[0]);
        // True after the first frame and false after the second, so the stop comes while a third
        // whole frame is still waiting.
        return firsts.size() < 2;
    }));
    EXPECT_EQ(firsts, (std::vector<std::int16_t>{0, static_cast<std::int16_t>(kPCMFrameSamples)}));
    // Keeping the unsent part would leave 1925 samples here, the third frame and the five behind
    // it.
    EXPECT_EQ(accumulator.pendingSamples(), 0u);
}

// --- resampleStereoInt16Cubic -------------------------------------------------------

TEST(CubicResampler, ReturnsInputUnchangedWhenNothingToDo) {
    const std::vector<std::int16_t> in = {1, 2, 3, 4, 5, 6};
    struct Case {
        int channels;
        double from, to;
    };
    // The input comes back for rates under half a hertz apart, for channel counts or rates that
    // are zero or negative, and for seven channels, where six samples do not fill one frame.
    const Case cases[] = {
        {2, 48000, 48000}, {2, 48000, 48000.4}, {0, 44100, 48000}, {-1, 44100, 48000},
        {2, 0, 48000},     {2, 44100, -1},      {7, 44100, 48000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resampleStereoInt16Cubic(in, c.channels, c.from, c.to), in) << c.channels << " " << c.to;
    }
}

TEST(CubicResampler, OutputLengthRoundsTiesAwayFromZero) {
    struct Case {
        std::size_t frames;
        double from, to;
        std::size_t expected;
    };
    // Five frames from 44.1 to 48 kHz are 5.44 and give 5. One frame from 48 to 8 kHz is 0.17,
    // which would round to nothing, yet one frame is kept. Just the ratio of the rates matters, so
    // 2 and 1 serve to hit the tie exactly.
    const Case cases[] = {
        {441, 44100, 48000, 480}, {3, 2, 1, 2},  // 1.5 rounds up
        {1, 48000, 8000, 1},      {960, 96000, 48000, 480}, {5, 44100, 48000, 5},
    };
    for (const auto& c : cases) {
        const std::vector<std::int16_t> in(c.frames * 2, 100);
        EXPECT_EQ(resampleStereoInt16Cubic(in, 2, c.from, c.to).size(), c.expected * 2) << c.frames;
    }
}

TEST(CubicResampler, EdgesRepeatTheOuterFrames) {
    // A constant signal stays constant up to both edges: the taps beyond the ends are the
    // first and last frames, not zeros or memory past the buffer.
    const std::vector<std::int16_t> in(2 * 100, -1234);
    // The four cubic weights add up to 1, so equal taps return their own value. A zero tap beyond
    // either end would pull the outer samples away from -1234.
    const auto out = resampleStereoInt16Cubic(in, 2, 44100, 48000);
    for (auto s : out) ASSERT_EQ(s, -1234);
    // The first output frame is the first input frame exactly.
    std::vector<std::int16_t> ramp(2 * 50);
    // The ramp starts at 7 rather than 0, so an output that begins with silence cannot pass for
    // the first input frame.
    for (std::size_t i = 0; i < 50; ++i) ramp[2 * i] = ramp[2 * i + 1] = static_cast<std::int16_t>(i * 100 + 7);
    const auto up = resampleStereoInt16Cubic(ramp, 2, 32000, 48000);
    EXPECT_EQ(up[0], 7);
    EXPECT_EQ(up[1], 7);
}

TEST(CubicResampler, OvershootIsClampedNotWrapped) {
    std::vector<std::int16_t> in;
    for (int i = 0; i < 64; ++i) {
        // Four frames at full positive scale alternate with four at full negative scale, which
        // puts steps right beside samples that have no headroom.
        const std::int16_t v = (i / 4) % 2 == 0 ? 32767 : -32768;
        in.push_back(v);
        in.push_back(v);
    }
    const auto out = resampleStereoInt16Cubic(in, 2, 44100, 96000);
    // Catmull-Rom overshoots at each step; an unclamped cast would wrap to the other sign
    // right next to full-scale samples.
    for (std::size_t i = 2; i + 2 < out.size(); i += 2) {
        // Maps the output frame back to its place in the input. For i = 10, output frame 5 lies at
        // 5 * 44100 / 96000 = 2.30, between input frames 2 and 3.
        const double pos = static_cast<double>(i / 2) * 44100.0 / 96000.0;
        const auto k = static_cast<std::size_t>(pos);
        // Checks just the points between two high frames, where the curve stays at or above full
        // scale. Halfway between frames 2 and 3, with the drop to follow, it reaches about 1.125
        // times full scale, near 36860, which would wrap to roughly -28670. The min keeps the
        // second index within the 64 input frames.
        if (in[2 * k] == 32767 && in[2 * std::min<std::size_t>(k + 1, 63)] == 32767) {
            ASSERT_GT(out[i], 30000) << i;
        }
    }
}

TEST(CubicResampler, KeepsASineAtLowerQualityThanTheConverter) {
    const double rate = 44100;
    const auto in = testing::sineInt16(1000, rate, 44100, 2, 0.8);
    const auto out = resampleStereoInt16Cubic(in, 2, rate, 48000);
    ASSERT_EQ(out.size(), 2u * 48000);
    for (std::size_t ch = 0; ch < 2; ++ch) {
        const auto x = testing::channelOf(out, 2, ch);
        // The fit leaves out 100 frames at either end, where repeated edge frames stand in for
        // real neighbours and bend the sine.
        const auto fit = testing::fitSine(x, 1000, 48000, 100, 47800);
        // The limits are looser than the converter's: 60 dB instead of 90, and 0.05 dB of level
        // error, about 0.6 %, instead of 0.01.
        EXPECT_GT(fit.snrDb, 60.0);
        EXPECT_NEAR(20 * std::log10(fit.amplitude / 0.8), 0.0, 0.05);
    }
}

}  // namespace
}  // namespace velvane::audio
