// The capture mixer: summing separately recorded application streams into one paced stream.

#include "audio/capture/capture_mixer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>
#include "platform/helpers/nanoseconds.h"

namespace velvane::audio {
namespace {

constexpr double kRate = 48000.0;
constexpr std::uint64_t kT0 = 7'000'000'000;
using ::velvane::testing::kMs;

std::vector<float> chunk(std::size_t frames, float left, float right) {
    std::vector<float> samples(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        samples[2 * i] = left;
        samples[2 * i + 1] = right;
    }
    return samples;
}

class CaptureMixerTest : public ::testing::Test {
protected:
    CaptureMixerTest() : mixer(kRate) { mixer.reset(kT0); }

    void write(std::uint32_t id, std::size_t frames, float value, std::uint64_t now) {
        const auto samples = chunk(frames, value, -value);
        mixer.write(id, samples.data(), frames, now);
    }
    // Advances and returns the left samples released.
    std::vector<float> release(std::uint64_t now) {
        std::vector<float> out;
        mixer.advance(now, out);
        std::vector<float> left;
        for (std::size_t i = 0; i < out.size(); i += 2) left.push_back(out[i]);
        return left;
    }

    CaptureMixer mixer;
};

TEST_F(CaptureMixerTest, WithNothingPlayingSilenceFollowsTheHostClock) {
    EXPECT_TRUE(release(kT0).empty());
    const auto first = release(kT0 + 20 * kMs);
    EXPECT_EQ(first.size(), 960u);
    for (float v : first) ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(release(kT0 + 30 * kMs).size(), 480u);
    EXPECT_EQ(mixer.releasedFrames(), 1440);
}

TEST_F(CaptureMixerTest, TwoStreamsAreSummedWhateverTheirChunkBoundaries) {
    // A delivers 480 + 480 frames, B 300 + 660: both cover positions 0 ... 959.
    std::vector<float> released;
    const auto collect = [&](std::uint64_t now) {
        for (float v : release(now)) released.push_back(v);
    };
    write(1, 480, 0.25f, kT0 + 1 * kMs);
    collect(kT0 + 1 * kMs);  // B has not delivered yet, but it is not known: A alone is live
    write(2, 300, 0.5f, kT0 + 2 * kMs);
    collect(kT0 + 2 * kMs);
    write(1, 480, 0.25f, kT0 + 11 * kMs);
    write(2, 660, 0.5f, kT0 + 12 * kMs);
    collect(kT0 + 12 * kMs);
    ASSERT_GE(released.size(), 480u);
    // The first 480 frames were released before B joined: B continues at the released end.
    for (std::size_t i = 0; i < 480; ++i) ASSERT_FLOAT_EQ(released[i], 0.25f) << i;
    for (std::size_t i = 480; i < released.size(); ++i) ASSERT_FLOAT_EQ(released[i], 0.75f) << i;
}

TEST_F(CaptureMixerTest, TheSlowestLiveStreamHoldsTheMixUntilItGoesStale) {
    write(1, 960, 0.25f, kT0);
    write(2, 480, 0.5f, kT0);
    EXPECT_EQ(release(kT0).size(), 480u);             // up to the slower stream
    write(1, 960, 0.25f, kT0 + 20 * kMs);
    EXPECT_TRUE(release(kT0 + 20 * kMs).empty());     // stream 2 is late but still live
    const auto afterStale = release(kT0 + 61 * kMs);  // stream 2 silent for more than 60 ms
    ASSERT_EQ(afterStale.size(), 1440u);
    EXPECT_FLOAT_EQ(afterStale.front(), 0.25f);
    EXPECT_FLOAT_EQ(afterStale.back(), 0.25f);
}

TEST_F(CaptureMixerTest, AStreamThatPausedContinuesAtTheReleasedEnd) {
    write(1, 960, 0.25f, kT0);
    release(kT0);
    release(kT0 + 100 * kMs);  // stale: released to the end, then silence by the clock
    const std::int64_t end = mixer.releasedFrames();
    write(1, 960, 0.5f, kT0 + 120 * kMs);
    const auto resumed = release(kT0 + 120 * kMs);
    ASSERT_EQ(resumed.size(), 960u);
    EXPECT_FLOAT_EQ(resumed.front(), 0.5f);
    EXPECT_EQ(mixer.releasedFrames(), end + 960);
}

TEST_F(CaptureMixerTest, GoingQuietReleasesWhatWasWrittenThenSilenceFromThen) {
    write(1, 960, 0.25f, kT0);
    write(2, 240, 0.5f, kT0);
    release(kT0);  // 240 frames: up to the slower stream
    const auto flushed = release(kT0 + 100 * kMs);
    ASSERT_EQ(flushed.size(), 720u);  // the rest of stream 1, once both are stale
    EXPECT_FLOAT_EQ(flushed.front(), 0.25f);
    const auto silence = release(kT0 + 120 * kMs);
    EXPECT_EQ(silence.size(), 960u);
    for (float v : silence) ASSERT_EQ(v, 0.0f);
}

TEST_F(CaptureMixerTest, ARemovedStreamNoLongerHoldsTheMixButItsAudioIsReleased) {
    write(1, 960, 0.25f, kT0);
    write(2, 480, 0.5f, kT0);
    release(kT0);
    mixer.removeInput(2);
    EXPECT_EQ(mixer.inputCount(), 1u);
    const auto rest = release(kT0 + 1 * kMs);
    ASSERT_EQ(rest.size(), 480u);
    EXPECT_FLOAT_EQ(rest.front(), 0.25f);
}

TEST_F(CaptureMixerTest, AStuckLiveStreamHoldsTheMixBackAtMostTheLead) {
    write(2, 10, 0.5f, kT0);  // stream 2 delivers a little and then nothing (but stays live)
    for (int i = 0; i < 3; ++i) write(1, 2400, 0.25f, kT0 + static_cast<std::uint64_t>(i) * kMs);
    const auto out = release(kT0 + 3 * kMs);
    // 7200 frames written by stream 1; at most 100 ms (4800 frames) stay held.
    EXPECT_EQ(out.size(), 7200u - 4800u);
}

TEST_F(CaptureMixerTest, ChunksBeyondTheRingAreDroppedAndCounted) {
    CaptureMixer small(kRate, CaptureMixerOptions{1024, std::chrono::milliseconds{60}, std::chrono::milliseconds{100}});
    small.reset(kT0);
    const auto samples = chunk(1500, 0.25f, 0.25f);
    small.write(1, samples.data(), 1500, kT0);
    EXPECT_EQ(small.droppedFrames(), 476u);
}

TEST_F(CaptureMixerTest, AfterALongPauseBetweenCallsAtMostOneRingOfSilenceIsReleased) {
    EXPECT_EQ(release(kT0 + 10'000 * kMs).size(), 16384u);
    EXPECT_EQ(release(kT0 + 10'020 * kMs).size(), 960u);
}

}  // namespace
}  // namespace velvane::audio
