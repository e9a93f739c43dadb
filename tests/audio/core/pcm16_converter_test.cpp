// PCM16Converter: passthrough near 48 kHz, high-quality rate conversion, format changes and
// the one-time format log.

#include "audio/helpers/core_log_capture.h"
#include "audio/helpers/core_signals.h"
#include "audio/core/pcm16_converter.h"
#include "audio/core/soxr_quality.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace velvane::audio {
namespace {

using testing::channelOf;
using testing::fitSine;
using testing::sineFloat;
using testing::sineInt16;

// Feeds `buffer` in chunks of varied sizes (as a decoder would), then flushes.
std::vector<std::int16_t> convertStreamed(PCM16Converter& converter, const PCMBuffer& buffer, std::uint32_t seed) {
    // The caller's seed fixes the chunk sizes, so a failing split comes back on the next run with
    // the same standard library.
    std::mt19937 random(seed);
    // The range starts at 1, so every pass consumes input and the loop ends. At 44.1 kHz the
    // largest chunk, 5000 frames, is about 113 ms.
    std::uniform_int_distribution<std::size_t> size(1, 5000);
    std::vector<std::int16_t> out;
    std::size_t offset = 0;
    while (offset < buffer.frameCount()) {
        const std::size_t n = std::min(size(random), buffer.frameCount() - offset);
        auto produced = converter.convert(buffer.slice(offset, n));
        // A fatal ASSERT cannot be used in a function that returns a value, so the failure is
        // recorded here and the test below guards the dereference.
        EXPECT_TRUE(produced.has_value());
        if (produced) out.insert(out.end(), produced->begin(), produced->end());
        offset += n;
    }
    // The resampling filter still holds the last stretch of input at this point. Passing true
    // drains it; without this call the output would end short and the length checks of the callers
    // would fail.
    auto tail = converter.runConverter(true);
    EXPECT_TRUE(tail.has_value());
    if (tail) out.insert(out.end(), tail->begin(), tail->end());
    return out;
}

// Splits interleaved audio into one plane per channel, so that the same signal can be fed in both
// layouts. The source must be interleaved, since it is read through plane 0 alone. For stereo
// float, channel 1 of frame 3 is read at byte (3 * 2 + 1) * 4 = 28 and lands at byte 12 of plane
// 1.
PCMBuffer planarCopy(const PCMBuffer& interleaved) {
    AudioFormat format = interleaved.format();
    format.interleaved = false;
    PCMBuffer planar(format, interleaved.frameCount());
    const std::size_t bytes = bytesPerSample(format.sampleFormat);
    for (std::size_t i = 0; i < interleaved.frameCount(); ++i) {
        for (std::size_t c = 0; c < format.channels; ++c) {
            std::memcpy(planar.plane(c) + i * bytes, interleaved.plane(0) + (i * format.channels + c) * bytes, bytes);
        }
    }
    return planar;
}

// One input format for the rate test. The output side is fixed at 48 kHz stereo int16, so just the
// input varies.
struct RateCase {
    double rate;
    SampleFormat format;
    bool interleaved;
};

class ConverterRateTest : public ::testing::TestWithParam<RateCase> {};

// Streams two seconds of a tone through a fresh converter and checks length, noise and level on
// both channels. The tone's 997 Hz has no common factor with 48000, so the output samples keep
// meeting new phases of the wave for a whole second instead of repeating a short cycle.
TEST_P(ConverterRateTest, SineKeepsFrequencyLevelAndLength) {
    const RateCase c = GetParam();
    const double frequency = 997.0;
    const double amplitude = 0.9;
    // The frame count follows the rate: 88200 at 44.1 kHz, and 96001 at 48000.5 Hz.
    const auto frames = static_cast<std::size_t>(c.rate * 2);  // two seconds
    PCMBuffer input = c.format == SampleFormat::float32
                          ? PCMBuffer::interleavedFloat(c.rate, 2, sineFloat(frequency, c.rate, frames, 2, amplitude))
                          : PCMBuffer::interleavedInt16(c.rate, 2, sineInt16(frequency, c.rate, frames, 2, amplitude));
    if (!c.interleaved) input = planarCopy(input);

    PCM16Converter converter;
    const auto out = convertStreamed(converter, input, 7);
    // Both 88200 frames at 44.1 kHz and 96001 frames at 48000.5 Hz come to 96000 output frames.
    // The tolerance of 960 frames below is 20 ms, or 1 % of that.
    const double expectedFrames = std::round(static_cast<double>(frames) * 48000.0 / c.rate);
    const double gotFrames = static_cast<double>(out.size() / 2);
    EXPECT_LE(std::fabs(gotFrames - expectedFrames), 960.0) << gotFrames << " vs " << expectedFrames;

    for (std::size_t ch = 0; ch < 2; ++ch) {
        const auto x = channelOf(out, 2, ch);
        // Leave the filter's start and end out of the measurement.
        const std::size_t margin = 4800;
        // The fit length below is an unsigned subtraction, which would wrap to a huge count on a
        // short output. This fatal check stops the test first and leaves more than 4800 samples to
        // measure.
        ASSERT_GT(x.size(), 3 * margin);
        const auto fit = fitSine(x, frequency, 48000.0, margin, x.size() - 2 * margin);
        EXPECT_GT(fit.snrDb, 90.0) << "channel " << ch;
        // A limit of 0.01 dB allows the amplitude to be off by about 0.12 %, so 0.9 has to come
        // out between roughly 0.899 and 0.901.
        EXPECT_NEAR(20 * std::log10(fit.amplitude / amplitude), 0.0, 0.01) << "channel " << ch;
    }
}

// The rates cover upsampling and downsampling, and 48000.5 Hz lies exactly on the edge where
// passthrough stops, so it has to be resampled by a ratio very close to 1.
INSTANTIATE_TEST_SUITE_P(Rates, ConverterRateTest,
                         ::testing::Values(RateCase{44100, SampleFormat::float32, true},
                                           RateCase{96000, SampleFormat::float32, true},
                                           RateCase{44100, SampleFormat::int16, true},
                                           RateCase{96000, SampleFormat::float32, false},
                                           RateCase{32000, SampleFormat::int16, false},
                                           RateCase{48000.5, SampleFormat::float32, true}),
                         [](const ::testing::TestParamInfo<RateCase>& info) {
                             // GoogleTest needs a unique name for each case. 44100 and 96000 both
                             // occur twice, so the sample format and the layout have to be part of
                             // the name.
                             const RateCase& c = info.param;
                             // 48000.5 Hz reads "48000_5Hz": a name holds letters, digits and '_' only.
                             const auto whole = static_cast<long>(c.rate);
                             // For 48000.5 the remainder 0.5 gives 5 tenths and the suffix "_5"; a
                             // whole rate gives 0 and gets no suffix.
                             const auto tenths = std::lround((c.rate - static_cast<double>(whole)) * 10);
                             return std::to_string(whole) + (tenths != 0 ? "_" + std::to_string(tenths) : "") + "Hz" +
                                    (c.format == SampleFormat::float32 ? "Float" : "Int16") +
                                    (c.interleaved ? "Interleaved" : "Planar");
                         });

TEST(PCM16Converter, RatesWithinHalfAHertzPassThroughUnconverted) {
    struct Case {
        double rate;
        bool passthrough;
    };
    const Case cases[] = {{48000.0, true}, {48000.4, true}, {47999.6, true}, {48000.5, false}, {47999.5, false}};
    for (const auto& c : cases) {
        const auto samples = sineFloat(1000, c.rate, 960, 2, 0.5);
        const auto buffer = PCMBuffer::interleavedFloat(c.rate, 2, samples);
        PCM16Converter converter;
        const auto out = converter.convert(buffer.view());
        ASSERT_TRUE(out.has_value()) << c.rate;
        EXPECT_EQ(converter.hasConverter(), !c.passthrough) << c.rate;
        if (c.passthrough) {
            // Passthrough has no filter and so no delay: the output of this one call must equal
            // the plain stereo conversion sample for sample, with no flush.
            EXPECT_EQ(*out, stereoInt16Samples(buffer.view())) << c.rate;
        }
    }
}

TEST(PCM16Converter, FormatsPassthroughCannotReadStillConvertAt48k) {
    // 32-bit integer and 64-bit float audio at 48 kHz go through the converter's format
    // conversion rather than being lost.
    std::vector<std::int32_t> i32(2 * 4800);
    std::vector<double> f64(2 * 4800);
    for (std::size_t i = 0; i < 4800; ++i) {
        const double v = 0.5 * std::sin(2 * 3.14159265358979 * 440 * static_cast<double>(i) / 48000);
        // The peak of 0.5 scales to about 1073741823, well inside the int32 range, so the cast
        // cannot overflow. Both channels get the same value.
        i32[2 * i] = i32[2 * i + 1] = static_cast<std::int32_t>(v * 2147483647.0);
        f64[2 * i] = f64[2 * i + 1] = v;
    }
    const PCMBufferView views[] = {
        PCMBufferView::interleavedData({48000, 2, SampleFormat::int32, true}, i32.data(), 4800),
        PCMBufferView::interleavedData({48000, 2, SampleFormat::float64, true}, f64.data(), 4800),
    };
    // Each view gets its own converter, so the second format starts without state from the first.
    for (const auto& view : views) {
        PCM16Converter converter;
        auto out = converter.convert(view);
        ASSERT_TRUE(out.has_value());
        auto tail = converter.runConverter(true);
        ASSERT_TRUE(tail.has_value());
        out->insert(out->end(), tail->begin(), tail->end());
        // 4800 frames of two channels make 9600 samples, and the rate stays the same; the
        // tolerance of 2 is a single stereo frame.
        EXPECT_NEAR(static_cast<double>(out->size()), 9600.0, 2.0);
        const auto x = channelOf(*out, 2, 1);
        const auto fit = fitSine(x, 440, 48000, 0, x.size());
        EXPECT_GT(fit.snrDb, 85.0);
    }
}

// Identical sides alone would not show a level change, so the amplitude is checked as well.
// Splitting mono at equal power would lower each side by about 3 dB, far outside the 0.01 dB
// allowed.
TEST(PCM16Converter, MonoFillsBothSidesAtFullLevel) {
    const double rate = 44100;
    const auto input = PCMBuffer::interleavedFloat(rate, 1, sineFloat(500, rate, 44100, 1, 0.7));
    PCM16Converter converter;
    const auto out = convertStreamed(converter, input, 3);
    const auto left = channelOf(out, 2, 0);
    const auto right = channelOf(out, 2, 1);
    EXPECT_EQ(left, right);
    const auto fit = fitSine(left, 500, 48000, 4800, left.size() - 9600);
    EXPECT_NEAR(20 * std::log10(fit.amplitude / 0.7), 0.0, 0.01);
}

// No speaker mask is set on this input, and that selects the rule: channels 0 and 1 are taken as
// they are and the rest is dropped. With a mask the channels are mixed down, as
// ChannelsWithAMaskMixDownBySpeakers checks. Different tones on the two sides make swapped or
// mixed channels fail the fit.
TEST(PCM16Converter, MoreChannelsKeepTheFirstTwoAsLeftAndRight) {
    const double rate = 44100;
    const std::size_t frames = 44100;
    const auto a = sineFloat(300, rate, frames, 1, 0.5);
    const auto b = sineFloat(2000, rate, frames, 1, 0.4);
    std::vector<float> six(frames * 6);
    for (std::size_t i = 0; i < frames; ++i) {
        six[6 * i] = a[i];
        six[6 * i + 1] = b[i];
        for (int c = 2; c < 6; ++c) six[6 * i + c] = 0.3f;  // would show as offset if mixed in
    }
    PCM16Converter converter;
    const auto out = convertStreamed(converter, PCMBuffer::interleavedFloat(rate, 6, six), 11);
    const auto left = channelOf(out, 2, 0);
    const auto right = channelOf(out, 2, 1);
    EXPECT_GT(fitSine(left, 300, 48000, 4800, left.size() - 9600).snrDb, 85.0);
    EXPECT_GT(fitSine(right, 2000, 48000, 4800, right.size() - 9600).snrDb, 85.0);
}

// A format change flushes the old input and what the filter holds of it ahead of the new
// input: nothing of either is lost.
TEST(PCM16Converter, FormatChangeFlushesTheOldInputAheadOfTheNew) {
    // Both buffers last 0.1 s, 4410 frames at 44.1 kHz and 3200 at 32 kHz, so either one becomes
    // 4800 output frames.
    const auto a = PCMBuffer::interleavedFloat(44100, 2, sineFloat(440, 44100, 4410, 2, 0.5));
    const auto b = PCMBuffer::interleavedInt16(32000, 1, sineInt16(440, 32000, 3200, 1, 0.5));

    PCM16Converter converter;
    auto first = converter.convert(a.view());
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(converter.inputFormat().has_value());
    EXPECT_EQ(converter.inputFormat()->sampleRate, 44100.0);

    // appendPending() queues input without returning audio, which lets the test look at the state
    // between the format change and the next run.
    converter.appendPending(a.view());
    EXPECT_EQ(converter.pendingFrames(), 4410u);
    converter.appendPending(a.view());
    EXPECT_EQ(converter.pendingFrames(), 8820u);  // same format: queued behind
    converter.appendPending(b.view());
    EXPECT_EQ(converter.pendingFrames(), 3200u);  // new format: the old input went to the output
    // The change also drops the old converter and its input format. The one for the new format is
    // built by the next run, which is why inputFormat() reads 32000 after it.
    EXPECT_FALSE(converter.hasConverter());
    EXPECT_FALSE(converter.inputFormat().has_value());

    // This result carries the old format's flushed audio first and then the new input, so it has
    // to be added to the first call's output to get the full length.
    const auto out = converter.runConverter(true);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(converter.inputFormat()->sampleRate, 32000.0);
    // Three times 0.1 s at 44.1 kHz, then 0.1 s at 32 kHz.
    EXPECT_NEAR(static_cast<double>((first->size() + out->size()) / 2), 4 * 4800.0, 4.0);
}

// Here the format changes while no converter exists yet, so one must be made for the queued input
// before the new input replaces it. Each buffer gives about 1088 frames: 1000 * 48000 / 44100 and
// 500 * 48000 / 22050 are both 1088.4.
TEST(PCM16Converter, InputQueuedBeforeAnyConverterIsConvertedBeforeAnotherFormat) {
    const auto a = PCMBuffer::interleavedFloat(44100, 2, sineFloat(440, 44100, 1000, 2, 0.5));
    const auto b = PCMBuffer::interleavedInt16(22050, 2, sineInt16(440, 22050, 500, 2, 0.5));
    PCM16Converter converter;
    converter.appendPending(a.view());
    converter.appendPending(b.view());
    EXPECT_EQ(converter.pendingFrames(), 500u);
    const auto out = converter.runConverter(true);
    ASSERT_TRUE(out.has_value());
    EXPECT_NEAR(static_cast<double>(out->size() / 2), 2 * 1088.0, 3.0);
}

struct RateChangeCase {
    double firstRate;
    double secondRate;
};

// A stream whose rate changes midway (an MP3 joined from a 44.1 kHz and a 48 kHz part)
// converts to the length of both parts: the filter's delay of the first part is not lost,
// and the first part's tone runs up to the change.
TEST(PCM16Converter, ARateChangeMidStreamLosesNothing) {
    // The pairs cover leaving a resampler for passthrough, entering one from passthrough, and
    // going from one resampler to another. Each part has as many frames as its rate, hence lasts
    // one second, and the two together give 96000 output frames whatever the rates.
    const RateChangeCase cases[] = {{44100, 48000}, {44100, 32000}, {48000, 44100}, {96000, 22050}};
    for (const auto& c : cases) {
        const auto first = PCMBuffer::interleavedFloat(c.firstRate, 2, sineFloat(500, c.firstRate, 
            static_cast<std::size_t>(c.firstRate), 2, 0.5));
        const auto second = PCMBuffer::interleavedFloat(c.secondRate, 2, sineFloat(500, c.secondRate,
            static_cast<std::size_t>(c.secondRate), 2, 0.5));
        PCM16Converter converter;
        std::vector<std::int16_t> out;
        for (const PCMBuffer* part : {&first, &second}) {
            // slice() shortens a request that runs past the end, so the last chunk needs no
            // special case: 44100 frames are ten chunks of 4096 and one of 3140.
            for (std::size_t offset = 0; offset < part->frameCount(); offset += 4096) {
                auto produced = converter.convert(part->slice(offset, 4096));
                ASSERT_TRUE(produced.has_value());
                out.insert(out.end(), produced->begin(), produced->end());
            }
        }
        auto tail = converter.runConverter(true);
        ASSERT_TRUE(tail.has_value());
        out.insert(out.end(), tail->begin(), tail->end());
        EXPECT_NEAR(static_cast<double>(out.size() / 2), 96000.0, 4.0) << c.firstRate << " -> " << c.secondRate;
        const auto left = channelOf(out, 2, 0);
        // The window is the last 20 ms before the change, output frames 47040 to 47999, which hold
        // ten periods of the tone. If the filter's tail were dropped or replaced by silence, the
        // fitted amplitude would fall below 0.5.
        const auto end = fitSine(left, 500, 48000, 48000 - 960, 960);
        EXPECT_NEAR(end.amplitude, 0.5, 0.01) << c.firstRate << " -> " << c.secondRate;
    }
}

// Rates no sane file has are refused: 1 Hz would ask 48000 output frames of every input
// frame. The ends of the range convert.
TEST(PCM16Converter, RatesOutsideTheSupportedRangeAreRefused) {
    const std::vector<float> samples(2 * 100, 0.1f);
    // 999 and 768001 lie just outside the accepted ends 1000 and 768000, so a shifted bound fails
    // here. A refused buffer must leave neither queued frames nor a converter behind.
    for (const double rate : {1.0, 8.0, 999.0, 768001.0, 2e9}) {
        PCM16Converter converter;
        const auto view = PCMBufferView::interleavedData({rate, 2, SampleFormat::float32, true}, samples.data(), 100);
        EXPECT_FALSE(converter.convert(view).has_value()) << rate;
        EXPECT_EQ(converter.pendingFrames(), 0u) << rate;
        EXPECT_FALSE(converter.hasConverter()) << rate;
    }
    // The amounts at the two ends differ widely: 100 frames become about 4800 at 1 kHz and about 6
    // at 768 kHz. The test therefore asks for success and a known input format, not for a length.
    for (const double rate : {1000.0, 768000.0}) {
        PCM16Converter converter;
        const auto view = PCMBufferView::interleavedData({rate, 2, SampleFormat::float32, true}, samples.data(), 100);
        ASSERT_TRUE(converter.convert(view).has_value()) << rate;
        const auto tail = converter.runConverter(true);
        ASSERT_TRUE(tail.has_value());
        EXPECT_TRUE(converter.inputFormat().has_value()) << rate;
    }
}

// With the speakers known (a decoded file), more than two channels get the standard
// normalised downmix: a centre-only sound is heard in both ears, at 48 kHz as at 44.1 kHz.
TEST(PCM16Converter, ChannelsWithAMaskMixDownBySpeakers) {
    constexpr std::uint64_t k51 = 0x3F;  // FL FR FC LFE BL BR
    // The left side sums front left at 1 with centre and back left at sqrt(0.5) each, and LFE adds
    // nothing. Dividing by that sum, 2.414, keeps full-scale input from clipping. A centre tone of
    // 0.5 thus comes out at 0.5 * 0.7071 * 0.4142, about 0.146.
    const double norm = 1.0 / (1.0 + 2.0 * std::sqrt(0.5));
    // At 48 kHz the rate alone would allow passthrough, but that keeps channels 0 and 1, which are
    // silent here. The mask has to force the mixing path.
    for (const double rate : {48000.0, 44100.0}) {
        const auto n = static_cast<std::size_t>(rate);
        const auto tone = sineFloat(700, rate, n, 1, 0.5);
        std::vector<float> six(n * 6, 0.0f);
        for (std::size_t i = 0; i < n; ++i) six[6 * i + 2] = tone[i];
        PCMBuffer centre = PCMBuffer::interleavedFloat(rate, 6, six);
        AudioFormat format = centre.format();
        format.channelMask = k51;
        const auto view = PCMBufferView::interleavedData(format, six.data(), n);
        PCM16Converter converter;
        auto out = converter.convert(view);
        ASSERT_TRUE(out.has_value());
        auto tail = converter.runConverter(true);
        out->insert(out->end(), tail->begin(), tail->end());
        const auto left = channelOf(*out, 2, 0);
        const auto right = channelOf(*out, 2, 1);
        EXPECT_EQ(left, right) << rate;
        EXPECT_NEAR(fitSine(left, 700, 48000, 4800, left.size() - 9600).amplitude, 0.5 * std::sqrt(0.5) * norm, 0.003)
            << rate;
    }
}

// A run with nothing queued gives no value, while a flush with nothing queued succeeds with an
// empty result, so a caller can end a stream without checking whether it had input.
TEST(PCM16Converter, RunWithoutInputAndUnconvertibleInput) {
    PCM16Converter converter;
    EXPECT_FALSE(converter.runConverter(false).has_value());
    const auto flushed = converter.runConverter(true);
    ASSERT_TRUE(flushed.has_value());
    EXPECT_TRUE(flushed->empty());

    const std::vector<float> samples(2 * 100, 0.1f);
    // The NaN rate is its own case because comparisons with NaN are false: a check of the form
    // "below the minimum or above the maximum" would let it through.
    const PCMBufferView bad[] = {
        PCMBufferView::interleavedData({1e12, 2, SampleFormat::float32, true}, samples.data(), 100),
        PCMBufferView::interleavedData({44100, 0, SampleFormat::float32, true}, samples.data(), 100),
        PCMBufferView::interleavedData({std::nan(""), 2, SampleFormat::float32, true}, samples.data(), 100),
        PCMBufferView::interleavedData({44100, 2, SampleFormat::float32, true}, nullptr, 100),
    };
    for (const auto& view : bad) {
        PCM16Converter c;
        EXPECT_FALSE(c.convert(view).has_value()) << view.format.sampleRate;
    }

    // A stream no converter can take does not pile up as pending input.
    PCM16Converter c;
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(c.convert(bad[0]).has_value());
        EXPECT_EQ(c.pendingFrames(), 0u);
    }
    // The converter recovers for convertible input afterwards.
    const auto good = PCMBuffer::interleavedFloat(44100, 2, samples);
    // Success is all that is asked here, since 100 frames may still sit inside the filter when the
    // call returns.
    EXPECT_TRUE(c.convert(good.view()).has_value());
}

// The log line describes the first input after construction or reset(), not each format. Six
// conversions that alternate between two formats must leave one line, and that line names the
// first format.
TEST(PCM16Converter, FormatLogOncePerConverterUntilReset) {
    testing::SystemLogCapture logs;
    const auto at48 = PCMBuffer::interleavedFloat(48000, 2, sineFloat(440, 48000, 960, 2, 0.5));
    const auto at44 = PCMBuffer::interleavedInt16(44100, 1, sineInt16(440, 44100, 882, 1, 0.5));

    PCM16Converter converter;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(converter.convert(at48.view()).has_value());
        ASSERT_TRUE(converter.convert(at44.view()).has_value());
    }
    auto lines = logs.matching("Velvane convert ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Velvane convert passthrough 48000.0 Hz 2 ch f32 -> pcm16 48000.0 Hz");

    converter.reset();
    // Clearing the capture makes the next count cover just what is logged after the reset. The
    // formats then come in the opposite order, so the line has to name the other path.
    logs.clear();
    ASSERT_TRUE(converter.convert(at44.view()).has_value());
    ASSERT_TRUE(converter.convert(at48.view()).has_value());
    lines = logs.matching("Velvane convert ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Velvane convert swresample 44100.0 Hz 1 ch i16 -> pcm16 48000.0 Hz");
}

// The sources convert at the highest precision the resampler has.
TEST(PCM16Converter, ConvertsAtTheHighestPrecision) {
    // The input is at 44.1 kHz because 48 kHz would pass through without a resampler, and the
    // precision is read after the conversion that sets one up.
    PCM16Converter converter;
    const auto input = PCMBuffer::interleavedFloat(44100, 2, sineFloat(440, 44100, 4410, 2, 0.5));
    ASSERT_TRUE(converter.convert(input.view()).has_value());
    EXPECT_EQ(converter.resamplerPrecisionBits(), kSoxrPrecisionBits);
}

}  // namespace
}  // namespace velvane::audio
