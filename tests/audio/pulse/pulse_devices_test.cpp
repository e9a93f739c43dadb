// The audio devices on the test PulseAudio server's null sink. The null sink plays in real
// time, so these tests wait for real audio (a few seconds each) and compare what was heard
// against the host clock. They must hold on a busy machine (CI shares its cores), where a
// stream now and then misses a request: they judge most of what was heard, not every part.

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

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>
#include "platform/helpers/hang_bound.h"
#include "platform/helpers/nanoseconds.h"

namespace velvane::audio {
namespace {

using namespace std::chrono_literals;
using testing::SinkMonitorRecorder;
using testing::SinkPaceKeeper;
using testing::ToneProcess;

using ::velvane::testing::kMs;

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
    // The frames whose arrival (between) or media time (stampedBetween) lies in [from, to), in
    // arrival order.
    std::vector<Frame> between(platform::HostNanos from, platform::HostNanos to) {
        return within(&Frame::arrivedNs, from, to);
    }
    std::vector<Frame> stampedBetween(platform::HostNanos from, platform::HostNanos to) {
        return within(&Frame::mediaTimeNs, from, to);
    }
    std::vector<Frame> within(std::uint64_t Frame::*time, platform::HostNanos from, platform::HostNanos to) {
        std::lock_guard guard{mutex};
        std::vector<Frame> out;
        for (const auto& f : frames) {
            if (f.*time >= from && f.*time < to) out.push_back(f);
        }
        return out;
    }
    // Between two looks at the frames, each of which copies them.
    static void pollPause() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }
    // Waits (within the hang bound) until `count` frames have arrived since `from`.
    bool waitForCount(platform::HostNanos from, std::size_t count) {
        const auto arrived = [&] { return between(from, now()).size() >= count; };
        return ::velvane::testing::waitUntilArrived(arrived, pollPause);
    }
    // Waits (within the hang bound) until a frame stamped at or after `stamp` has arrived.
    bool waitForStamp(platform::HostNanos stamp) {
        const auto arrived = [&] {
            return !stampedBetween(stamp, std::numeric_limits<platform::HostNanos>::max()).empty();
        };
        return ::velvane::testing::waitUntilArrived(arrived, pollPause);
    }
};

// Whether consecutive frames keep to the 20 ms grid: at least three quarters of them are
// stamped exactly 20 ms after the one before. The pacer re-anchors its grid when it falls more
// than 40 ms behind, which a busy machine makes happen now and then; frames stamped with their
// arrival times would hardly ever be 20 ms apart to the nanosecond.
::testing::AssertionResult keepToTheGrid(const std::vector<CapturedFrames::Frame>& frames) {
    if (frames.size() < 2) return ::testing::AssertionFailure() << "fewer than two frames";
    std::size_t onGrid = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        if (frames[i].mediaTimeNs - frames[i - 1].mediaTimeNs == 20 * kMs) ++onGrid;
    }
    const std::size_t gaps = frames.size() - 1;
    if (4 * onGrid >= 3 * gaps) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "only " << onGrid << " of " << gaps << " frames 20 ms after the one before";
}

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
    ASSERT_TRUE(monitor.start().ok());
    const auto t0 = now();
    pushTone(monitor, t0 + 150 * kMs, 0, 150, 3000, 0.4);

    // Judged on the frames stamped in 2 s of media time, once a later one has come: a machine
    // slow to run the capture's threads delays frames but does not take them out of the window.
    ASSERT_TRUE(captured.waitForStamp(t0 + 2800 * kMs)) << "capture stopped delivering";
    const auto window = captured.stampedBetween(t0 + 800 * kMs, t0 + 2800 * kMs);
    capture.stop();

    // Paced 20 ms frames: 3840 bytes, stamped 20 ms apart, so at most 100 in 2 s (and one more
    // after a new grid). A busy machine may hold capture up past the pacer's backlog, which
    // drops frames and starts a new grid; most still come.
    ASSERT_GE(window.size(), 40u);
    EXPECT_LE(window.size(), 101u);
    for (const auto& frame : window) ASSERT_EQ(frame.bytes, 3840u);
    EXPECT_TRUE(keepToTheGrid(window));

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
    // machine the monitor may underrun and leave gaps, so only its presence is judged: at its
    // full level in some 20 ms of the last second (silence measures below 0.004).
    const auto sink = recorder.left();
    ASSERT_GT(sink.size(), 48000u);
    double loudest = 0;
    for (auto from = sink.end() - 48000; from + 960 <= sink.end(); from += 960) {
        loudest = std::max(loudest, testing::toneAmplitude(std::vector<float>(from, from + 960), 3000));
    }
    EXPECT_GT(loudest, 0.3) << "the monitor's tone reached the sink";
}

// The timing tests below judge, of several sounds, how many were heard within half the
// output's latency of their time: closer to it than to the time that leaving out the latency
// would give. On an idle machine every sound lands within a few ms. On a busy one the output
// now and then misses a request and plays a sound late, or the sink merges or loses one; so
// most, not all, must be on time, which a sound path off by the latency never manages.
constexpr std::size_t kTimedSounds = 8;
constexpr std::size_t kMostOnTime = 5;

TEST_F(PulseDevicesTest, AMonitorFrameIsHeardAtItsPresentationTime) {
    startRecorder();
    HostMonitorPlayer monitor{makePulseAudioOutput(monitorOutputOptions()), systemSoundServer()};
    ASSERT_TRUE(monitor.start().ok());
    EXPECT_GT(monitor.outputLatencySeconds(), 0.0);
    ASSERT_TRUE(recorder.waitForSteadyTiming()) << "the sink's timing did not settle";

    // 100 ms bursts, 300 ms apart, each preceded by silence.
    const auto t0 = now();
    const platform::HostNanos first = t0 + 400 * kMs;
    pushTone(monitor, t0 + 100 * kMs, 0, 15, 0, 0);
    std::vector<platform::HostNanos> bursts;
    for (std::size_t b = 0; b < kTimedSounds; ++b) {
        const platform::HostNanos at = first + b * 300 * kMs;
        bursts.push_back(at);
        pushTone(monitor, at, 0, 5, 1000, 0.5);
        pushTone(monitor, at + 100 * kMs, 0, 10, 0, 0);
    }
    // The output measures its latency at every request, and a late request measures it short:
    // the latency that places the bursts is the typical one, the median of readings taken
    // while they play.
    std::vector<double> latenciesMs;
    while (now() < bursts.back() + 600 * kMs) {
        latenciesMs.push_back(monitor.outputLatencySeconds() * 1000.0);
        std::this_thread::sleep_for(20ms);
    }
    std::nth_element(latenciesMs.begin(), latenciesMs.begin() + static_cast<long>(latenciesMs.size() / 2),
                     latenciesMs.end());
    const double latencyMs = latenciesMs[latenciesMs.size() / 2];
    recorder.stop();  // before the monitor leaves the sink, which shifts the sink's timeline again
    monitor.stop();

    const auto errors = testing::heardErrorsMs(recorder, testing::onsets(recorder.left(), 0.05f, 4800), bursts, 140.0);
    std::printf("monitor output latency %.1f ms, recorder spread %.1f ms\n", latencyMs, recorder.timingSpreadMs());
    EXPECT_GE(testing::countOnTime("monitor burst", errors, latencyMs / 2), kMostOnTime)
        << "most bursts must be heard within half the output latency (" << latencyMs / 2 << " ms) of their time";
}

TEST_F(PulseDevicesTest, ScheduledClicksLandOnTheirBeats) {
    startRecorder();
    ClickPlayer click{makePulseAudioOutput(clickOutputOptions())};
    ASSERT_TRUE(click.start().ok());
    ASSERT_TRUE(click.clickBuffer());
    click.player().stopAndReset();
    click.player().play();
    click.setStarted(true);

    // What the engine does: beats on the host clock, each scheduled one output latency early.
    ASSERT_TRUE(recorder.waitForSteadyTiming()) << "the sink's timing did not settle";
    const auto beats = ClickPlayer::beatTimes(now() + 400 * kMs, 240, kTimedSounds);  // 250 ms apart
    const auto latency = click.outputLatencyNs();
    EXPECT_GT(latency, 0u);
    for (std::size_t i = 0; i < beats.size(); ++i) {
        click.player().schedule(i % 4 == 0 ? click.accentBuffer() : click.clickBuffer(), beats[i] - latency, latency);
    }
    // The tolerance comes from the typical latency while the beats play: one reading taken late
    // on a busy machine measures it short (as the monitor's case above explains).
    std::vector<double> latenciesMs;
    while (now() < beats.back() + 400 * kMs) {
        latenciesMs.push_back(static_cast<double>(click.outputLatencyNs()) / 1e6);
        std::this_thread::sleep_for(20ms);
    }
    recorder.stop();
    std::nth_element(latenciesMs.begin(), latenciesMs.begin() + static_cast<long>(latenciesMs.size() / 2),
                     latenciesMs.end());
    const double latencyMs = latenciesMs[latenciesMs.size() / 2];
    const auto errors = testing::heardErrorsMs(recorder, testing::onsets(recorder.left(), 0.2f, 4800), beats, 120.0);
    std::printf("click output latency %.1f ms, recorder spread %.1f ms\n", latencyMs, recorder.timingSpreadMs());
    EXPECT_GE(testing::countOnTime("click", errors, latencyMs / 2), kMostOnTime)
        << "most clicks must be heard within half the output latency (" << latencyMs / 2 << " ms) of their beats";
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
    const bool resumedInTime = captured.waitForCount(restartedAt, 30);
    capture.stop();

    EXPECT_TRUE(captured.between(stoppedAt + 30 * kMs, restartedAt).empty()) << "nothing while stopped";
    ASSERT_TRUE(resumedInTime) << "capture did not resume";
    const auto resumed = captured.between(restartedAt, now());
    EXPECT_GE(resumed.front().mediaTimeNs, stoppedAt) << "a new grid, not the old one";
    EXPECT_TRUE(keepToTheGrid(resumed));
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
