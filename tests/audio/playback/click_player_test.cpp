// The local click player: click sounds, beat layout, scheduling against the output latency.

#include "audio/playback/click_player.h"

#include "audio/helpers/fake_audio_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include "platform/helpers/nanoseconds.h"

namespace velvane::audio {
namespace {

using testing::FakeAudioOutput;

using ::velvane::testing::kMs;

// Reads one sample of a planar buffer: each channel has a plane of its own, so the byte offset is
// the frame number times four. The copy through memcpy avoids treating raw bytes as a float
// object. There is no bounds check.
float floatAt(const PCMBuffer& buffer, std::size_t channel, std::size_t frame) {
    float value;
    std::memcpy(&value, buffer.plane(channel) + frame * sizeof(float), sizeof value);
    return value;
}

// For interleaved buffers, where plane 0 holds both channels: in stereo, frame f of channel c is
// at index 2f + c, so index 6 is the left sample of frame 3.
std::int16_t int16At(const PCMBuffer& buffer, std::size_t index) {
    std::int16_t value;
    std::memcpy(&value, buffer.plane(0) + index * sizeof(std::int16_t), sizeof value);
    return value;
}

// 2.5 ms at 48000 Hz is 120 frames, and at 44100 Hz 110.25, cut to 110. At 2000 Hz it would be 5
// frames and at 100 Hz none, so both are raised to 8.
TEST(ClickPlayerMakeClick, LengthIsTwoAndAHalfMillisecondsWithAFloorOfEightFrames) {
    const struct {
        double rate;
        std::size_t frames;
    } cases[] = {{48000, 120}, {44100, 110}, {96000, 240}, {2000, 8}, {100, 8}};
    for (const auto& c : cases) {
        const auto click = ClickPlayer::makeClick({c.rate, 2, SampleFormat::float32, false}, 1600, 0.42);
        ASSERT_TRUE(click) << c.rate;
        EXPECT_EQ(click->frameCount(), c.frames) << c.rate;
    }
}

// A plain sine would start at zero, so the first sample is a special case: it holds the amplitude
// itself, limited to 0 to 1.
TEST(ClickPlayerMakeClick, FloatClickStartsAtTheClampedAmplitudeAndDecays) {
    const struct {
        double amplitude, expectedFirst;
    } cases[] = {{0.42, 0.42}, {1.5, 1.0}, {-0.3, 0.0}};
    for (const auto& c : cases) {
        const auto click = ClickPlayer::makeClick({48000, 2, SampleFormat::float32, false}, 1600, c.amplitude);
        ASSERT_TRUE(click);
        for (std::size_t channel = 0; channel < 2; ++channel) {
            EXPECT_FLOAT_EQ(floatAt(*click, channel, 0), static_cast<float>(c.expectedFirst));
        }
    }
    const auto click = ClickPlayer::makeClick({48000, 2, SampleFormat::float32, false}, 1600, 0.42);
    const double i = 7;
    // From the second sample on, the click is a decaying sine. At frame 7 the sine is about 0.995
    // and the decay about 0.815, which gives roughly 0.34 after scaling by 0.42.
    const double expected = std::sin(2 * std::numbers::pi * 1600 * i / 48000) * std::exp(-1400 * i / 48000) * 0.42;
    EXPECT_NEAR(floatAt(*click, 1, 7), expected, 1e-6);
}

TEST(ClickPlayerMakeClick, Int16ClickUsesThe31000FirstSampleAndTruncates) {
    const auto click = ClickPlayer::makeClick({48000, 2, SampleFormat::int16, true}, 2800, 0.95);
    ASSERT_TRUE(click);
    EXPECT_EQ(int16At(*click, 0), 29450);  // 31000 x 0.95
    EXPECT_EQ(int16At(*click, 1), 29450);  // interleaved: the right channel of frame 0
    const double v = std::sin(2 * std::numbers::pi * 2800 * 3 / 48000.0) * std::exp(-1400 * 3 / 48000.0) * 0.95;
    // Only the first sample uses the 31000 scale; later ones are scaled by 32767 and cut toward
    // zero, so rounding here could differ by one.
    EXPECT_EQ(int16At(*click, 6), static_cast<std::int16_t>(v * 32767));
}

TEST(ClickPlayerMakeClick, UnsupportedFormatsGiveNothing) {
    EXPECT_FALSE(ClickPlayer::makeClick({48000, 2, SampleFormat::int32, false}, 1600, 0.4));
    EXPECT_FALSE(ClickPlayer::makeClick({0, 2, SampleFormat::float32, false}, 1600, 0.4));
}

// The spacing is 60 s divided by the tempo, in whole nanoseconds. A tempo of 0 is taken as 1,
// which avoids a division by zero and puts the beats 60 s apart.
TEST(ClickPlayerBeatTimes, BeatsFollowTheTempoAndZeroBpmCountsAsOne) {
    const std::uint64_t t = 3'000'000'000;
    EXPECT_EQ(ClickPlayer::beatTimes(t, 60, 4),
              (std::vector<std::uint64_t>{t, t + 1'000'000'000, t + 2'000'000'000, t + 3'000'000'000}));
    EXPECT_EQ(ClickPlayer::beatTimes(t, 0, 2), (std::vector<std::uint64_t>{t, t + 60'000'000'000}));
    EXPECT_EQ(ClickPlayer::beatTimes(t, 7, 2)[1] - t, 8'571'428'571u);  // truncated
    EXPECT_TRUE(ClickPlayer::beatTimes(t, 60, 0).empty());
}

class ClickPlayerTest : public ::testing::Test {
protected:
    ClickPlayerTest() : player(std::make_unique<FakeAudioOutput>(output)) {}

    // Schedules like the engine: heard on the beat, so rendered one output latency earlier.
    void scheduleBeat(std::uint64_t beatNs, bool accent) {
        // The latency is read once and used twice, so that render time plus latency is the beat
        // again. With 25 ms, a beat at 10,000 ms is scheduled for 9,975 ms. The subtraction is
        // unsigned, so the beat must not be earlier than the latency.
        const auto latency = player.outputLatencyNs();
        player.player().schedule(accent ? player.accentBuffer() : player.clickBuffer(), beatNs - latency, latency);
    }
    // Index of the first sample above threshold, or -1.
    static long onset(const std::vector<float>& samples, float threshold = 0.05f) {
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (std::fabs(samples[i]) > threshold) return static_cast<long>(i);
        }
        return -1;
    }

    // Shared with the fake output inside the player: tests set it to steer the device and read it
    // to see what happened. It is declared before the player so that it is built first and
    // destroyed last.
    FakeAudioOutput::State output;
    ClickPlayer player;
};

TEST_F(ClickPlayerTest, StartMakesTheClicksInTheOutputFormatOnce) {
    output.rate = 44100;
    ASSERT_TRUE(player.start().ok());
    ASSERT_TRUE(player.clickBuffer());
    ASSERT_TRUE(player.accentBuffer());
    EXPECT_EQ(player.clickBuffer()->format().sampleRate, 44100);
    EXPECT_EQ(player.clickBuffer()->frameCount(), 110u);
    EXPECT_TRUE(player.started());

    const auto click = player.clickBuffer();
    // With a new rate in place, a rebuild would produce a different buffer, so the pointer
    // comparison below would notice it.
    output.rate = 48000;
    ASSERT_TRUE(player.start().ok());
    EXPECT_EQ(player.clickBuffer(), click) << "a second start rebuilds nothing";
    EXPECT_EQ(output.starts, 1) << "the running output is not started again";
}

TEST_F(ClickPlayerTest, AFailingOutputMakesStartFailWithItsDescription) {
    output.failStartWith = "No sound server is running";
    const auto started = player.start();
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().description, "No sound server is running");
    EXPECT_FALSE(player.clickBuffer());
    EXPECT_FALSE(player.started());
}

TEST_F(ClickPlayerTest, AScheduledClickIsHeardOnItsBeat) {
    ASSERT_TRUE(player.start().ok());
    // stopAndReset() leaves the player stopped, so play() has to follow before anything can be
    // heard.
    player.player().stopAndReset();
    player.player().play();
    const std::uint64_t beat = 10'000 * kMs;
    scheduleBeat(beat, true);

    // The device asks for 10 ms blocks; the beat falls 400 samples into the second one, so the
    // 120-frame click runs on into the third.
    const std::uint64_t firstPlayout = beat - 10 * kMs - 8'333'333;
    const auto before = FakeAudioOutput::pull(output, 480, firstPlayout);
    EXPECT_EQ(onset(before.left), -1);
    const auto block = FakeAudioOutput::pull(output, 480, firstPlayout + 10 * kMs);
    // The beat is 8,333,333 ns into this block, a hair under 400 samples, so cutting the position
    // down instead of rounding it would give 399.
    EXPECT_EQ(onset(block.left), 400);
    EXPECT_FLOAT_EQ(block.left[400], 0.95f);
    EXPECT_FLOAT_EQ(block.right[400], 0.95f);
    // 80 of the click's 120 frames fit in this block. The other 40 keep it scheduled until the
    // next request has rendered them.
    EXPECT_EQ(player.player().scheduledCount(), 1u) << "still playing into the next block";
    FakeAudioOutput::pull(output, 480, firstPlayout + 20 * kMs);
    EXPECT_EQ(player.player().scheduledCount(), 0u);
}

// The latency the output reports moves by a few milliseconds between requests; the clicks are
// placed on the playout timeline with the latency they were scheduled with, so each is heard
// exactly on its beat whatever the latency of the request that plays it.
TEST_F(ClickPlayerTest, ClicksLandOnTheirBeatsWhileTheReportedLatencyMoves) {
    ASSERT_TRUE(player.start().ok());
    player.player().stopAndReset();
    player.player().play();
    const std::uint64_t first = 10'000 * kMs;
    for (int b = 0; b < 4; ++b) scheduleBeat(first + static_cast<std::uint64_t>(b) * 250 * kMs, b == 0);

    // Contiguous 10 ms requests from 100 ms before the first beat; the latency, 25 ms when the
    // beats were scheduled, wanders between 26.2 and 28.5 ms from one request to the next.
    const std::uint64_t latencies[] = {26'200'000, 28'500'000, 27'100'000};
    std::uint64_t playout = first - 100 * kMs;
    std::vector<std::uint64_t> heard;
    // 100 requests of 10 ms run to 900 ms after the first beat, well past the last one at 750 ms.
    for (int r = 0; r < 100; ++r) {
        output.latencyNs = latencies[r % 3];
        const auto block = FakeAudioOutput::pull(output, 480, playout);
        for (std::size_t i = 0; i < 480; ++i) {
            // Both click levels, 0.95 and 0.42, pass 0.3 on their first sample. Each beat falls on
            // the start of a request, so a click ends within it and the break leaves one entry per
            // beat.
            if (std::fabs(block.left[i]) > 0.3f) {
                heard.push_back(playout + i * 1'000'000'000ull / 48000);
                break;
            }
        }
        playout += 10 * kMs;
    }
    ASSERT_EQ(heard.size(), 4u);
    for (int b = 0; b < 4; ++b) {
        const auto beat = first + static_cast<std::uint64_t>(b) * 250 * kMs;
        // The smaller time is taken from the larger because an unsigned difference would wrap. One
        // sample lasts about 20,833 ns, just inside the limit.
        EXPECT_LE(heard[static_cast<std::size_t>(b)] > beat ? heard[static_cast<std::size_t>(b)] - beat
                                                            : beat - heard[static_cast<std::size_t>(b)],
                  21'000u)
            << "beat " << b << " within one sample";
    }
}

TEST_F(ClickPlayerTest, NothingPlaysWhileStoppedAndMutedMeansSilent) {
    ASSERT_TRUE(player.start().ok());
    player.player().stopAndReset();
    scheduleBeat(1'000 * kMs, false);
    // 4800 frames are 100 ms, so this request spans 950 to 1,050 ms and the beat lies in its
    // middle; the silence is not due to a missed window.
    EXPECT_EQ(onset(FakeAudioOutput::pull(output, 4800, 950 * kMs).left), -1) << "not playing";
    player.player().play();
    player.muted = true;
    ASSERT_TRUE(player.start().ok());
    EXPECT_EQ(onset(FakeAudioOutput::pull(output, 4800, 950 * kMs).left), -1) << "muted";
    player.muted = false;
    // start() is called again after each change of muted, while the output is already running.
    ASSERT_TRUE(player.start().ok());
    scheduleBeat(2'000 * kMs, false);
    EXPECT_NE(onset(FakeAudioOutput::pull(output, 4800, 1'950 * kMs).left), -1);
}

TEST_F(ClickPlayerTest, ALateClickPlaysAtOnceAndOverlappingClicksAdd) {
    ASSERT_TRUE(player.start().ok());
    player.player().play();
    player.player().schedule(player.clickBuffer(), 100 * kMs, output.latencyNs);  // long past
    player.player().schedule(player.clickBuffer(), 100 * kMs, output.latencyNs);
    const auto out = FakeAudioOutput::pull(output, 480, 5'000 * kMs);
    // Both clicks are overdue, so they begin together at frame 0 with their first samples intact:
    // 0.42 + 0.42 = 0.84.
    EXPECT_FLOAT_EQ(out.left[0], 0.84f);
}

}  // namespace
}  // namespace velvane::audio
