// The audio devices on the test PulseAudio server's null sink. The null sink plays in real
// time, so these tests wait for real audio (a few seconds each) and compare what was heard
// against the host clock with generous tolerances.

#include "audio/playback/click_player.h"
#include "audio/playback/host_monitor_player.h"
#include "audio/core/output_device.h"
#include "audio/capture/recording_access.h"
#include "audio/capture/system_audio_capture.h"
#include "audio/pulse/pulse_audio_output.h"
#include "audio/pulse/pulse_sound_server.h"
#include "audio/pulse/pulse_system_audio_tap.h"

#include "audio/helpers/pulse_test_audio.h"
#include "services/service_env.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <chrono>
#include <cmath>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

namespace velvane::audio {
namespace {

using namespace std::chrono_literals;
using testing::SinkMonitorRecorder;
using testing::SinkPaceKeeper;
using testing::ToneProcess;

constexpr std::uint64_t kMs = 1'000'000;

platform::HostNanos now() { return platform::monotonicNowNs(); }

// One 20 ms frame of a sine (or silence when hz is 0), phase continuous across frame indices.
std::vector<std::uint8_t> sineFrame(double hz, std::uint64_t frameIndex, double amplitude) {
    std::vector<std::uint8_t> frame(3840);
    for (std::size_t i = 0; i < 960; ++i) {
        const double t = static_cast<double>(frameIndex * 960 + i) / 48000.0;
        const double x = hz > 0 ? std::sin(2 * std::numbers::pi * hz * t) * amplitude : 0.0;
        const auto v = static_cast<std::int16_t>(std::lround(x * 32767));
        for (std::size_t c = 0; c < 2; ++c) {
            frame[4 * i + 2 * c] = static_cast<std::uint8_t>(v & 0xFF);
            frame[4 * i + 2 * c + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
        }
    }
    return frame;
}

// Collects what capture delivers, with the host time each frame arrived.
struct CapturedFrames {
    struct Frame {
        std::size_t bytes;
        std::uint64_t mediaTimeNs;
        platform::HostNanos arrivedNs;
        std::vector<float> left;
    };
    std::mutex mutex;
    std::vector<Frame> frames;

    void attach(SystemAudioCapture& capture) {
        capture.onFrame = [this](std::span<const std::uint8_t> frame, std::uint64_t mediaTimeNs) {
            Frame f{frame.size(), mediaTimeNs, now(), {}};
            for (std::size_t i = 0; i + 1 < frame.size(); i += 4) {
                f.left.push_back(static_cast<float>(static_cast<std::int16_t>(frame[i] | (frame[i + 1] << 8))) / 32768.0f);
            }
            std::lock_guard guard{mutex};
            frames.push_back(std::move(f));
        };
    }
    std::vector<Frame> between(platform::HostNanos from, platform::HostNanos to) {
        std::lock_guard guard{mutex};
        std::vector<Frame> out;
        for (const auto& f : frames) {
            if (f.arrivedNs >= from && f.arrivedNs < to) out.push_back(f);
        }
        return out;
    }
};

class PulseDevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto pulse = velvane::test::pulse_service();
        if (!pulse) return;
        service = *pulse;
        settleSink();
    }

    // Once per run: the null sink plays in short periods from here on, and its timing has
    // settled (see SinkPaceKeeper).
    static void settleSink() {
        static SinkPaceKeeper* keeper = nullptr;
        if (keeper) return;
        keeper = new SinkPaceKeeper();  // lives until the process ends, like the test server
        std::string error;
        ASSERT_TRUE(keeper->start(error)) << error;
        SinkMonitorRecorder probe;
        ASSERT_TRUE(probe.start(velvane::test::pulse_service()->monitor, error)) << error;
        ASSERT_TRUE(probe.waitForSteadyTiming(std::chrono::milliseconds{700}, std::chrono::milliseconds{1500}))
            << "the null sink's timing did not settle";
    }

    void startRecorder() {
        std::string error;
        ASSERT_TRUE(recorder.start(service.monitor, error)) << error;
    }
    void startTone(double hz, double amplitude, std::chrono::milliseconds length) {
        std::string error;
        ASSERT_TRUE(tone.start(service.sink, hz, amplitude, length, testing::testFolder(), error)) << error;
    }
    // Pushes `count` frames of a sine to the monitor, the first heard at firstNs.
    static void pushTone(HostMonitorPlayer& monitor, platform::HostNanos firstNs, std::uint64_t firstIndex, int count,
                         double hz, double amplitude) {
        for (int i = 0; i < count; ++i) {
            const auto index = firstIndex + static_cast<std::uint64_t>(i);
            monitor.queue().post([&monitor, frame = sineFrame(hz, index, amplitude),
                                  at = firstNs + static_cast<std::uint64_t>(i) * 20 * kMs, index] {
                monitor.push(frame, at, 0, static_cast<std::uint32_t>(index));
            });
        }
    }

    velvane::test::PulseService service;
    SinkMonitorRecorder recorder;
    ToneProcess tone;
};

TEST_F(PulseDevicesTest, CaptureRecordsOtherApplicationsButNotThisApplicationsOwnSound) {
    SystemAudioCapture capture{makePulseSystemAudioTap()};
    CapturedFrames captured;
    captured.attach(capture);
    ASSERT_TRUE(capture.start());
    EXPECT_TRUE(capture.isRunning());

    startRecorder();
    startTone(1000, 0.4, 4000ms);  // another client: must be captured
    HostMonitorPlayer monitor{makePulseAudioOutput(monitorOutputOptions()), systemSoundServer()};     // this application: must not
    ASSERT_FALSE(monitor.start());
    const auto t0 = now();
    pushTone(monitor, t0 + 150 * kMs, 0, 150, 3000, 0.4);

    std::this_thread::sleep_for(2000ms);
    const auto window = captured.between(t0 + 800 * kMs, t0 + 1800 * kMs);
    capture.stop();

    // Paced 20 ms frames: 3840 bytes, stamped 20 ms apart, arriving about 50 a second.
    ASSERT_GE(window.size(), 40u);
    EXPECT_LE(window.size(), 60u);
    std::size_t onGrid = 0;
    for (std::size_t i = 0; i < window.size(); ++i) {
        ASSERT_EQ(window[i].bytes, 3840u);
        if (i > 0 && window[i].mediaTimeNs - window[i - 1].mediaTimeNs == 20 * kMs) ++onGrid;
    }
    EXPECT_GE(onGrid + 2, window.size() - 1) << "at most one re-anchor in a second";

    std::vector<float> heard;
    for (const auto& f : window) heard.insert(heard.end(), f.left.begin(), f.left.end());
    const double other = testing::toneAmplitude(heard, 1000);
    const double own = testing::toneAmplitude(heard, 3000);
    // The other client may underrun on a busy machine, leaving gaps: its level is only bounded.
    EXPECT_GT(other, 0.2) << "the other application's 1 kHz tone is captured";
    EXPECT_LT(other, 0.48);
    EXPECT_LT(own, 0.004) << "this application's 3 kHz monitor tone is left out";
    for (double hz : {125.0, 250.0, 500.0, 750.0, 1250.0, 1500.0, 2000.0, 4000.0, 6000.0, 8000.0, 12000.0}) {
        EXPECT_LT(testing::toneAmplitude(heard, hz), other * 0.05) << "the spectrum peaks at 1 kHz, not at " << hz;
    }

    // The monitor tone did play into the sink: leaving it out was the tap's doing. On a busy
    // machine the monitor may underrun and leave gaps, so only its presence is judged (silence
    // measures below 0.004).
    const auto sink = recorder.left();
    ASSERT_GT(sink.size(), 48000u);
    const std::vector<float> lastSecond(sink.end() - 48000, sink.end());
    EXPECT_GT(testing::toneAmplitude(lastSecond, 3000), 0.1);
}

TEST_F(PulseDevicesTest, AMonitorFrameIsHeardAtItsPresentationTime) {
    startRecorder();
    HostMonitorPlayer monitor{makePulseAudioOutput(monitorOutputOptions()), systemSoundServer()};
    ASSERT_FALSE(monitor.start());
    EXPECT_GT(monitor.outputLatencySeconds(), 0.0);
    ASSERT_TRUE(recorder.waitForSteadyTiming()) << "the sink's timing did not settle";

    // Three 100 ms bursts, 400 ms apart, each preceded by silence.
    const auto t0 = now();
    const platform::HostNanos first = t0 + 400 * kMs;
    pushTone(monitor, t0 + 100 * kMs, 0, 15, 0, 0);
    std::vector<platform::HostNanos> bursts;
    for (int b = 0; b < 3; ++b) {
        const platform::HostNanos at = first + static_cast<std::uint64_t>(b) * 400 * kMs;
        bursts.push_back(at);
        pushTone(monitor, at, 0, 5, 1000, 0.5);
        pushTone(monitor, at + 100 * kMs, 0, 15, 0, 0);
    }
    std::this_thread::sleep_for(std::chrono::nanoseconds(bursts.back() + 600 * kMs - now()));
    recorder.stop();  // before the monitor leaves the sink, which shifts the sink's timeline again
    monitor.stop();
    const double spreadMs = recorder.timingSpreadMs();

    // A measurement, printed: on an idle machine each burst is heard within a few ms of its
    // time. The bounds below hold on a busy two-core machine (scheduling delays of tens of ms)
    // and still catch a monitor that ignores presentation times or its output's latency.
    const auto sink = recorder.left();
    const auto found = testing::onsets(sink, 0.05f, 4800);
    ASSERT_EQ(found.size(), bursts.size());
    for (std::size_t b = 0; b < bursts.size(); ++b) {
        const auto heardAt = recorder.timeOf(found[b]);
        ASSERT_TRUE(heardAt);
        const double errorMs = (static_cast<double>(*heardAt) - static_cast<double>(bursts[b])) / 1e6;
        std::printf("monitor burst %zu heard %+.1f ms from its time (recorder spread %.1f ms)\n", b, errorMs, spreadMs);
        EXPECT_LE(std::fabs(errorMs), 60.0 + spreadMs) << "burst " << b << " heard " << errorMs << " ms from its time";
        if (b > 0) {
            const double gapMs = static_cast<double>(found[b] - found[b - 1]) * 1000.0 / 48000.0;
            EXPECT_NEAR(gapMs, 400.0, 25.0) << "bursts " << b - 1 << " and " << b << " on the sink's own clock";
        }
    }
}

TEST_F(PulseDevicesTest, ScheduledClicksLandOnTheirBeats) {
    startRecorder();
    ClickPlayer click{makePulseAudioOutput(clickOutputOptions())};
    ASSERT_FALSE(click.start());
    ASSERT_TRUE(click.clickBuffer());
    click.player().stopAndReset();
    click.player().play();
    click.setStarted(true);

    // What the engine does: beats on the host clock, each scheduled one output latency early.
    ASSERT_TRUE(recorder.waitForSteadyTiming()) << "the sink's timing did not settle";
    const auto beats = ClickPlayer::beatTimes(now() + 400 * kMs, 240, 6);  // 250 ms apart
    const auto latency = click.outputLatencyNs();
    EXPECT_GT(latency, 0u);
    for (std::size_t i = 0; i < beats.size(); ++i) {
        click.player().schedule(i % 4 == 0 ? click.accentBuffer() : click.clickBuffer(), beats[i] - latency, latency);
    }
    std::this_thread::sleep_for(std::chrono::nanoseconds(beats.back() + 400 * kMs - now()));
    recorder.stop();
    const double spreadMs = recorder.timingSpreadMs();

    // A measurement, printed (a few ms on an idle machine); the bounds hold on a busy two-core
    // machine and still catch clicks scheduled without the output latency (tens of ms late).
    const auto sink = recorder.left();
    const auto found = testing::onsets(sink, 0.2f, 4800);
    ASSERT_EQ(found.size(), beats.size());
    for (std::size_t i = 0; i < beats.size(); ++i) {
        const auto heardAt = recorder.timeOf(found[i]);
        ASSERT_TRUE(heardAt);
        const double errorMs = (static_cast<double>(*heardAt) - static_cast<double>(beats[i])) / 1e6;
        std::printf("click %zu heard %+.1f ms from its beat (recorder spread %.1f ms)\n", i, errorMs, spreadMs);
        EXPECT_LE(std::fabs(errorMs), 25.0 + spreadMs) << "beat " << i << " heard " << errorMs << " ms from its time";
        if (i > 0) {
            const double gapMs = static_cast<double>(found[i] - found[i - 1]) * 1000.0 / 48000.0;
            EXPECT_NEAR(gapMs, 250.0, 15.0) << "beats " << i - 1 << " and " << i << " on the sink's own clock";
        }
    }
}

TEST_F(PulseDevicesTest, CaptureStoppedAndStartedAgainResumesTheTwentyMillisecondGrid) {
    startTone(1000, 0.3, 3000ms);
    SystemAudioCapture capture{makePulseSystemAudioTap()};
    CapturedFrames captured;
    captured.attach(capture);

    ASSERT_TRUE(capture.start());
    std::this_thread::sleep_for(500ms);
    capture.stop();
    const auto stoppedAt = now();
    std::this_thread::sleep_for(300ms);
    const auto restartedAt = now();
    ASSERT_TRUE(capture.start());
    std::this_thread::sleep_for(800ms);
    capture.stop();

    EXPECT_TRUE(captured.between(stoppedAt + 30 * kMs, restartedAt).empty()) << "nothing while stopped";
    const auto resumed = captured.between(restartedAt, now());
    ASSERT_GE(resumed.size(), 30u);
    EXPECT_GE(resumed.front().mediaTimeNs, stoppedAt) << "a new grid, not the old one";
    std::size_t onGrid = 0;
    for (std::size_t i = 1; i < resumed.size(); ++i) {
        if (resumed[i].mediaTimeNs - resumed[i - 1].mediaTimeNs == 20 * kMs) ++onGrid;
    }
    EXPECT_GE(onGrid + 2, resumed.size() - 1);
    EXPECT_GE(capture.lastFrameNs(), resumed.back().mediaTimeNs);
}

TEST_F(PulseDevicesTest, QueriesDescribeTheTestSink) {
    EXPECT_EQ(defaultOutputRouteKey(systemSoundServer()), "pulse:" + service.sink);
    const auto name = defaultOutputDeviceName(systemSoundServer());
    ASSERT_TRUE(name);
    EXPECT_FALSE(name->empty());
    const auto probe = probeScreenCaptureAccess(systemSoundServer());
    EXPECT_EQ(probe.access, ScreenCaptureAccess::granted) << probe.advice;
    EXPECT_TRUE(preflightScreenCaptureAccess(systemSoundServer()));
}

}  // namespace
}  // namespace velvane::audio
