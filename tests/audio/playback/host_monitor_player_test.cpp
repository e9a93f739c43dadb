// The headphone monitor without a sound server: a fake output pulls render requests, a
// virtual-time loop runs the monitor's queue.

#include "audio/playback/host_monitor_player.h"

#include "audio/helpers/fake_audio_output.h"
#include "audio/helpers/fake_sound_server.h"
#include "audio/core/soxr_quality.h"
#include "platform/virtual_time_loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>
#include "platform/helpers/nanoseconds.h"

namespace velvane::audio {
namespace {

using testing::FakeAudioOutput;
using testing::FakeSoundServer;

using ::velvane::testing::kMs;
constexpr std::uint64_t kT = 20'000 * kMs;

// A 20 ms frame whose sample i (per channel) is base + i, left positive, right negative.
std::vector<std::uint8_t> rampFrame(int base) {
    std::vector<std::uint8_t> frame(3840);
    for (int i = 0; i < 960; ++i) {
        const auto l = static_cast<std::int16_t>(base + i);
        const auto r = static_cast<std::int16_t>(-(base + i));
        frame[4 * i] = static_cast<std::uint8_t>(l & 0xFF);
        frame[4 * i + 1] = static_cast<std::uint8_t>((l >> 8) & 0xFF);
        frame[4 * i + 2] = static_cast<std::uint8_t>(r & 0xFF);
        frame[4 * i + 3] = static_cast<std::uint8_t>((r >> 8) & 0xFF);
    }
    return frame;
}

std::vector<std::uint8_t> sineFrame(double hz, int frameIndex, double amplitude = 0.5) {
    std::vector<std::uint8_t> frame(3840);
    for (int i = 0; i < 960; ++i) {
        const double t = (frameIndex * 960 + i) / 48000.0;
        const auto v = static_cast<std::int16_t>(std::lround(std::sin(2 * std::numbers::pi * hz * t) * amplitude * 32767));
        for (int c = 0; c < 2; ++c) {
            frame[4 * i + 2 * c] = static_cast<std::uint8_t>(v & 0xFF);
            frame[4 * i + 2 * c + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
        }
    }
    return frame;
}

class HostMonitorPlayerTest : public ::testing::Test {
protected:
    HostMonitorPlayerTest()
        : queue(loop.makeQueue("com.corvant.velvane.host.monitor", platform::QueuePriority::userInteractive)),
          starter(loop.makeQueue("velvane.monitor-start", platform::QueuePriority::utility)) {
        auto fake = std::make_unique<FakeAudioOutput>(output);
        fakeOutput = fake.get();
        player = std::make_unique<HostMonitorPlayer>(std::move(fake), queue, server, &starter);
        player->diagnosticWriter = [this](std::string_view line) { diagnostics.emplace_back(line); };
        player->onOutputDeviceChanged = [this] { ++deviceChanges; };
    }

    void push(const std::vector<std::uint8_t>& frame, std::uint64_t presentationNs, std::int64_t nudge = 0,
              std::uint32_t sequence = 1) {
        queue.post([&, frame, presentationNs, nudge, sequence] { player->push(frame, presentationNs, nudge, sequence); });
        loop.runDue();
    }
    FakeAudioOutput::Rendered pull(std::size_t frames, std::uint64_t playoutNs) {
        return FakeAudioOutput::pull(output, frames, playoutNs);
    }

    platform::VirtualTimeLoop loop;
    platform::TaskQueue& queue;
    platform::TaskQueue& starter;
    FakeAudioOutput::State output;
    FakeAudioOutput* fakeOutput = nullptr;
    FakeSoundServer server;
    std::vector<std::string> diagnostics;
    int deviceChanges = 0;
    std::unique_ptr<HostMonitorPlayer> player;
};

TEST_F(HostMonitorPlayerTest, APushedFrameIsHeardAtItsPresentationTime) {
    push(rampFrame(100), kT);
    ASSERT_TRUE(output.running) << "the first push starts the output";
    const auto exact = pull(960, kT);
    EXPECT_FLOAT_EQ(exact.left[0], 100.0f / 32768.0f);
    EXPECT_FLOAT_EQ(exact.right[959], -1059.0f / 32768.0f);
    const auto later = pull(480, kT + 10 * kMs);
    EXPECT_FLOAT_EQ(later.left[0], 580.0f / 32768.0f);
    const auto early = pull(480, kT - 10 * kMs);
    for (float v : early.left) ASSERT_EQ(v, 0.0f);
}

TEST_F(HostMonitorPlayerTest, TheNudgeMovesTheReadEarlier) {
    push(rampFrame(0), kT, 5 * static_cast<std::int64_t>(kMs));
    EXPECT_FLOAT_EQ(pull(16, kT + 5 * kMs).left[0], 0.0f);
    EXPECT_FLOAT_EQ(pull(16, kT + 5 * kMs + 5 * kMs).left[0], 240.0f / 32768.0f);
}

TEST_F(HostMonitorPlayerTest, StartRecordsTheRouteAndWritesTheRateLineOncePerStart) {
    ASSERT_TRUE(player->start().ok());
    ASSERT_TRUE(player->start().ok());
    EXPECT_EQ(output.starts, 1);
    EXPECT_EQ(player->lastRouteKey(), "pulse:test_sink");
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0], "sample rates protocol=48000.0 output=48000.0 using=48000.0 src=mastering fifo=262144");
    player->stop();
    ASSERT_TRUE(player->start().ok());
    EXPECT_EQ(diagnostics.size(), 2u);
}

// The output is started on the starter queue, never on the monitor's: a sound server that
// takes connections and never answers holds up only the starter. A push returns before the
// start has run, and what it pushed meanwhile plays once the output is up.
TEST_F(HostMonitorPlayerTest, TheOutputStartsOffTheMonitorsQueue) {
    std::vector<bool> onMonitorQueue;
    output.onStart = [&] { onMonitorQueue.push_back(queue.isCurrent()); };

    queue.post([&] { player->push(rampFrame(100), kT, 0, 1); });
    queue.sync([] {});  // the monitor's queue alone
    EXPECT_EQ(output.starts, 0) << "the push waited for the output";
    EXPECT_TRUE(player->startAttemptInFlight());
    queue.post([&] { player->push(rampFrame(1060), kT + 20 * kMs, 0, 2); });
    queue.sync([] {});
    EXPECT_EQ(output.starts, 0);

    loop.runDue();
    ASSERT_EQ(output.starts, 1) << "one attempt for both frames";
    EXPECT_TRUE(player->started());
    EXPECT_FALSE(player->startAttemptInFlight());
    EXPECT_FLOAT_EQ(pull(1, kT).left[0], 100.0f / 32768.0f) << "the frame pushed before the output started";
    EXPECT_FLOAT_EQ(pull(1, kT + 20 * kMs).left[0], 1060.0f / 32768.0f);

    player->stop();
    ASSERT_TRUE(player->start().ok());
    EXPECT_TRUE(player->started());
    EXPECT_EQ(player->lastRouteKey(), "pulse:test_sink");
    EXPECT_EQ(onMonitorQueue, (std::vector<bool>{false, false}));
}

// A start that fails is reported and its frame dropped. The output is not tried again for
// every frame (50 a second, each try possibly waiting seconds on a hung server): frames are
// dropped, and the output is tried about once a second, off the monitor's queue, until it
// plays again.
TEST_F(HostMonitorPlayerTest, AfterAFailedStartFramesAreDroppedAndTheOutputTriedOnceASecond) {
    output.failStartWith = "No sound server is running (Connection refused). Start PulseAudio, then try again.";
    const auto started = player->start();
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().description, *output.failStartWith);
    push(rampFrame(0), kT);
    ASSERT_FALSE(diagnostics.empty());
    EXPECT_EQ(diagnostics[0], "start failed " + *output.failStartWith);
    EXPECT_FALSE(player->started());
    EXPECT_EQ(output.starts, 2);

    // Three seconds of frames.
    for (int i = 1; i <= 150; ++i) {
        loop.advance(std::chrono::milliseconds(20));
        push(rampFrame(i), kT + static_cast<std::uint64_t>(i) * 20 * kMs);
    }
    EXPECT_FALSE(player->started());
    EXPECT_GE(output.starts, 2 + 2);
    EXPECT_LE(output.starts, 2 + 3);

    // The server is back: within a second a retry starts the output, and frames play again.
    output.failStartWith.reset();
    std::uint64_t at = kT + 150 * 20 * kMs;
    for (int i = 0; i < 50 && !player->started(); ++i) {
        loop.advance(std::chrono::milliseconds(20));
        at += 20 * kMs;
        push(rampFrame(7), at);
    }
    ASSERT_TRUE(player->started());
    at += 20 * kMs;
    push(rampFrame(9), at);
    EXPECT_FLOAT_EQ(pull(1, at).left[0], 9.0f / 32768.0f);
}

// stop() forgets a failure: the next push after a stop tries at once again.
TEST_F(HostMonitorPlayerTest, StopForgetsAFailedStart) {
    output.failStartWith = "server gone";
    push(rampFrame(0), kT);
    push(rampFrame(1), kT + 20 * kMs);
    EXPECT_EQ(output.starts, 1);
    player->stop();
    output.failStartWith.reset();
    push(rampFrame(5), kT + 40 * kMs);
    EXPECT_TRUE(player->started());
    EXPECT_EQ(output.starts, 2);
}

TEST_F(HostMonitorPlayerTest, AnOutputThatStoppedIsStartedAgainByTheNextPush) {
    push(rampFrame(0), kT);
    output.running = false;  // the server went away
    push(rampFrame(0), kT + 20 * kMs);
    EXPECT_EQ(output.starts, 2);
}

TEST_F(HostMonitorPlayerTest, AChangeOnTheSameRouteKeepsTheFIFO) {
    ASSERT_TRUE(player->start().ok());
    push(rampFrame(300), kT);
    fakeOutput->onConfigurationChange();
    loop.runDue();
    EXPECT_EQ(deviceChanges, 0);
    EXPECT_FLOAT_EQ(pull(1, kT).left[0], 300.0f / 32768.0f) << "the FIFO is kept";
}

TEST_F(HostMonitorPlayerTest, ANewRouteEmptiesTheFIFOAndTellsTheOwner) {
    ASSERT_TRUE(player->start().ok());
    push(rampFrame(300), kT);
    server.setDefaultOutput("usb_headset", "USB Headset", 48000);
    fakeOutput->onConfigurationChange();
    loop.runDue();
    EXPECT_EQ(deviceChanges, 1);
    EXPECT_EQ(player->lastRouteKey(), "pulse:usb_headset");
    EXPECT_EQ(pull(1, kT).left[0], 0.0f);
}

TEST_F(HostMonitorPlayerTest, ReanchorEmptiesTheFIFOAndTheNextFrameAnchorsAfresh) {
    push(rampFrame(300), kT, 0, 41);
    EXPECT_EQ(player->lastSequence(), 41u);
    player->reanchor();
    loop.runDue();
    EXPECT_FALSE(player->lastSequence());
    EXPECT_EQ(pull(1, kT).left[0], 0.0f);
    push(rampFrame(5), kT - 500 * kMs);
    EXPECT_FLOAT_EQ(pull(1, kT - 500 * kMs).left[0], 5.0f / 32768.0f);
}

// The fault this guards against: after a source re-anchors past a long stall, the monitor
// went silent for good.
TEST_F(HostMonitorPlayerTest, MonitorKeepsPlayingAfterAForwardJumpInPresentationTimes) {
    for (int i = 0; i < 25; ++i) push(rampFrame(i), kT + static_cast<std::uint64_t>(i) * 20 * kMs);
    const std::uint64_t resumed = kT + 8'000 * kMs;
    for (int i = 0; i < 25; ++i) push(rampFrame(1000 + i), resumed + static_cast<std::uint64_t>(i) * 20 * kMs);
    for (int i = 0; i < 25; ++i) {
        const auto heard = pull(960, resumed + static_cast<std::uint64_t>(i) * 20 * kMs);
        ASSERT_FLOAT_EQ(heard.left[0], static_cast<float>(1000 + i) / 32768.0f) << "frame " << i;
    }
}

TEST_F(HostMonitorPlayerTest, At44100HzFramesAreConvertedAndTheRateLineSaysSo) {
    output.rate = 44100;
    for (int i = 0; i < 20; ++i) push(sineFrame(1000, i), kT + static_cast<std::uint64_t>(i) * 20 * kMs);
    ASSERT_FALSE(diagnostics.empty());
    EXPECT_EQ(diagnostics[0], "sample rates protocol=48000.0 output=44100.0 using=44100.0 src=mastering fifo=262144");
    EXPECT_EQ(player->hardwareSampleRate(), 44100);

    const auto heard = pull(4410, kT + 100 * kMs);  // 100 ms of a 1 kHz tone
    int crossings = 0;
    for (std::size_t i = 1; i < heard.left.size(); ++i) {
        if ((heard.left[i - 1] < 0) != (heard.left[i] < 0)) ++crossings;
    }
    EXPECT_NEAR(crossings, 200, 2);
    float peak = 0;
    for (float v : heard.left) peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(peak, 0.5f, 0.02f);
    // On time: at T + 100 ms the tone is where the input had it (phase 0, rising), not
    // delayed by the converter's filter.
    EXPECT_NEAR(heard.left[0], 0.0f, 0.05f);
    EXPECT_NEAR(heard.left[11], 0.5f, 0.05f);  // a quarter period later
}

TEST_F(HostMonitorPlayerTest, WhatIsPlayedFeedsTheSpectrumAndSilenceLetsItDecay) {
    ASSERT_TRUE(player->start().ok());
    const float initialReference = player->spectrum().rollingPeakDb();
    pull(512, kT);  // nothing pushed: no audio
    EXPECT_LT(player->spectrum().rollingPeakDb(), initialReference);

    for (int i = 0; i < 10; ++i) push(sineFrame(1000, i, 0.9), kT + static_cast<std::uint64_t>(i) * 20 * kMs);
    const float decayed = player->spectrum().rollingPeakDb();
    for (int i = 0; i < 8; ++i) pull(512, kT + static_cast<std::uint64_t>(i) * 512 * 1'000'000'000ull / 48000);
    EXPECT_GT(player->spectrum().rollingPeakDb(), decayed);
}

TEST_F(HostMonitorPlayerTest, StopStopsTheOutputAndForgetsTheAudio) {
    push(rampFrame(300), kT, 0, 9);
    player->stop();
    EXPECT_FALSE(output.running);
    EXPECT_FALSE(player->started());
    EXPECT_FALSE(player->lastSequence());
    push(rampFrame(1), kT + 20 * kMs);
    EXPECT_TRUE(output.running);
    EXPECT_EQ(pull(1, kT).left[0], 0.0f);
}

// The headphone monitor converts at the same, highest, precision as the sources, so that the
// host hears what the crowd hears.
TEST(HostMonitorConverterTest, ConvertsAtTheSourcesHighestPrecision) {
    HostMonitorConverter monitor;
    std::vector<std::uint8_t> frame(3840, 0);
    std::vector<float> left;
    std::vector<float> right;
    (void)monitor.convert(frame, 44100.0, left, right);
    ASSERT_TRUE(monitor.hasConverter());
    EXPECT_EQ(monitor.resamplerPrecisionBits(), kSoxrPrecisionBits);
}

}  // namespace
}  // namespace velvane::audio
