// System audio capture without a sound server: a fake tap, the real pacer, the convert queue on
// a virtual-time loop driven by the test thread.

#include "audio/capture/system_audio_capture.h"

#include "audio/helpers/fake_system_audio_tap.h"
#include "platform/system_log.h"
#include "platform/virtual_time_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace velvane::audio {
namespace {

using testing::FakeSystemAudioTap;

// The sink is a free function with no fixture to reach, so lines are kept in globals; the mutex
// allows logging from other threads.
std::mutex gLogMutex;
std::vector<std::string> gLog;

void recordLog(std::string_view line) {
    std::lock_guard guard{gLogMutex};
    gLog.emplace_back(line);
}

int logLinesContaining(std::string_view part) {
    std::lock_guard guard{gLogMutex};
    int count = 0;
    for (const auto& line : gLog) count += line.find(part) != std::string::npos ? 1 : 0;
    return count;
}

struct Delivered {
    std::vector<std::uint8_t> bytes;
    std::uint64_t mediaTimeNs;
};

// A test pushes samples in with tap.deliver(), runs the conversion on its own thread with
// loop.runDue(), then waits with waitForFrames(), as the pacer may hand frames over from another
// thread. Without runDue() the samples stay queued and no frame comes.
class SystemAudioCaptureTest : public ::testing::Test {
protected:
    // The queue reference is taken from loop in the initialiser, which works only while loop is
    // declared before convertQueue.
    SystemAudioCaptureTest() : convertQueue(loop.makeQueue("com.corvant.velvane.host.capture.convert")) {
        {
            std::lock_guard guard{gLogMutex};
            gLog.clear();
        }
        platform::setSystemLogSink(&recordLog);
        capture = std::make_unique<SystemAudioCapture>(std::make_unique<FakeSystemAudioTap>(tap), convertQueue);
        capture->onFrame = [this](std::span<const std::uint8_t> frame, std::uint64_t mediaTimeNs) {
            std::lock_guard guard{mutex};
            frames.push_back({{frame.begin(), frame.end()}, mediaTimeNs});
            arrived.notify_all();
        };
        // These callbacks touch plain members without the mutex: the tests trigger them from the
        // test thread, through start() and onStopped.
        capture->onPermissionDenied = [this] { ++permissionDenied; };
        capture->onNeedsRelaunch = [this] { ++needsRelaunch; };
        capture->onError = [this](const CaptureStartError& error) { errors.push_back(error.detail); };
    }
    ~SystemAudioCaptureTest() override {
        // capture has to go first, by hand: mutex, arrived and frames are declared after it, so by
        // default they would be destroyed while onFrame could still use them.
        capture.reset();
        platform::setSystemLogSink(nullptr);
    }

    // Waits (bounded) until `count` frames have been delivered in all.
    bool waitForFrames(std::size_t count) {
        std::unique_lock guard{mutex};
        // The predicate covers frames that came before the wait as well as spurious wake-ups;
        // after five seconds without enough frames the result is false.
        return arrived.wait_for(guard, std::chrono::seconds(5), [&] { return frames.size() >= count; });
    }
    std::vector<Delivered> delivered() {
        std::lock_guard guard{mutex};
        return frames;
    }

    platform::VirtualTimeLoop loop;
    platform::TaskQueue& convertQueue;
    FakeSystemAudioTap::State tap;
    std::unique_ptr<SystemAudioCapture> capture;
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Delivered> frames;
    int permissionDenied = 0;
    int needsRelaunch = 0;
    std::vector<std::string> errors;
};

TEST_F(SystemAudioCaptureTest, AMissingSoundServerReadsAsMissingPermission) {
    const struct {
        SystemAudioTapFailure::Kind kind;
        bool permission;
    } cases[] = {
        {SystemAudioTapFailure::Kind::serverUnreachable, true},
        {SystemAudioTapFailure::Kind::accessDenied, true},
        {SystemAudioTapFailure::Kind::nothingToRecord, true},
        {SystemAudioTapFailure::Kind::failed, false},
    };
    for (const auto& c : cases) {
        permissionDenied = 0;
        // start() returns the failure to its caller, and for the three permission kinds
        // onPermissionDenied runs as well; onError stays silent. The tap's text is kept in detail
        // either way, but serves as the description only when no permission error is set.
        tap.failStartWith = SystemAudioTapFailure{c.kind, "what went wrong, and what to start"};
        const auto started = capture->start();
        ASSERT_FALSE(started);
        const CaptureStartError& error = started.error();
        EXPECT_EQ(error.detail, "what went wrong, and what to start");
        EXPECT_FALSE(capture->isRunning());
        if (c.permission) {
            EXPECT_EQ(error.error, SystemAudioCaptureError::permissionDenied);
            EXPECT_EQ(error.description(), describe(SystemAudioCaptureError::permissionDenied));
            EXPECT_EQ(permissionDenied, 1);
        } else {
            EXPECT_FALSE(error.error) << "the sound server's own error";
            EXPECT_EQ(error.description(), "what went wrong, and what to start");
            EXPECT_EQ(permissionDenied, 0);
        }
    }
    EXPECT_EQ(needsRelaunch, 0);
    EXPECT_TRUE(errors.empty());
}

TEST_F(SystemAudioCaptureTest, TappedAudioComesOutAsPacedPCMFrames) {
    ASSERT_TRUE(capture->start());
    EXPECT_TRUE(capture->isRunning());
    // At 48 kHz a 20 ms frame is 960 samples per channel, so 2400 make two frames with 480 left
    // over, which do not come out.
    tap.deliver(2400, 0.5f, -0.25f);  // 50 ms: two whole frames and a remainder
    loop.runDue();
    ASSERT_TRUE(waitForFrames(2));
    const auto out = delivered();
    ASSERT_EQ(out.size(), 2u);
    for (const auto& frame : out) {
        // 960 samples x 2 channels x 2 bytes. Samples are 16-bit, low byte first, scaled by 32768:
        // 0.5 becomes 16384 and -0.25 becomes -8192.
        ASSERT_EQ(frame.bytes.size(), 3840u);
        const auto left = static_cast<std::int16_t>(frame.bytes[0] | (frame.bytes[1] << 8));
        const auto right = static_cast<std::int16_t>(frame.bytes[2] | (frame.bytes[3] << 8));
        EXPECT_EQ(left, 16384);
        EXPECT_EQ(right, -8192);
    }
    EXPECT_EQ(out[1].mediaTimeNs - out[0].mediaTimeNs, 20'000'000u);
    EXPECT_EQ(capture->lastFrameNs(), out[1].mediaTimeNs);
    EXPECT_EQ(capture->lastSourceSampleRate(), 48000.0);
    EXPECT_EQ(logLinesContaining("Velvane capture native rate=48000.0 Hz ch=2 bits=32 float=1 interleaved=1"), 1);
}

TEST_F(SystemAudioCaptureTest, OtherRatesAreConvertedTo48kHz) {
    ASSERT_TRUE(capture->start());
    // 4410 samples at 44.1 kHz become about 4800 at 48 kHz, or five frames. Waiting for three
    // keeps the test independent of samples the conversion may still hold. Ten deliveries log the
    // format once.
    for (int i = 0; i < 10; ++i) tap.deliver(441, 0.25f, 0.25f, 44100.0);  // 100 ms
    loop.runDue();
    ASSERT_TRUE(waitForFrames(3));
    EXPECT_EQ(capture->lastSourceSampleRate(), 44100.0);
    EXPECT_EQ(logLinesContaining("Velvane capture native rate=44100.0 Hz"), 1);
}

TEST_F(SystemAudioCaptureTest, StopDropsAudioStillOnItsWayAndARestartLogsTheFormatAgain) {
    ASSERT_TRUE(capture->start());
    tap.deliver(960, 0.5f, 0.5f);
    loop.runDue();
    ASSERT_TRUE(waitForFrames(1));
    tap.deliver(960, 0.5f, 0.5f);  // converted only after the stop: it must not come out
    capture->stop();
    EXPECT_FALSE(capture->isRunning());
    EXPECT_EQ(tap.stops, 1);
    // The conversion queued before stop() runs only now and must produce nothing. Had it leaked,
    // the second frame would read 16384 from the 0.5 input, not 8192.
    loop.runDue();

    ASSERT_TRUE(capture->start());
    tap.deliver(960, 0.25f, 0.25f);
    loop.runDue();
    ASSERT_TRUE(waitForFrames(2));
    const auto out = delivered();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(static_cast<std::int16_t>(out[1].bytes[0] | (out[1].bytes[1] << 8)), 8192);
    EXPECT_EQ(logLinesContaining("Velvane capture native rate="), 2);
}

// Audio the tap hands over while it is stopping belongs to the stopped run: it does not
// carry into the next run's first frame, and the next run logs its native format again.
TEST_F(SystemAudioCaptureTest, AudioArrivingWhileTheTapStopsDoesNotCarryIntoTheNextRun) {
    ASSERT_TRUE(capture->start());
    tap.deliver(960, 0.5f, 0.5f);
    loop.runDue();
    ASSERT_TRUE(waitForFrames(1));
    // 500 samples are less than one frame, so they could survive as a remainder and fill the start
    // of the next run's first frame with 0.75, or 24576.
    tap.duringStop = [](FakeSystemAudioTap::State& state) { state.deliver(500, 0.75f, 0.75f); };
    capture->stop();
    // Cleared so that no later stop delivers these samples again.
    tap.duringStop = nullptr;
    loop.runDue();

    ASSERT_TRUE(capture->start());
    tap.deliver(960, 0.25f, 0.25f);
    loop.runDue();
    ASSERT_TRUE(waitForFrames(2));
    const auto out = delivered();
    ASSERT_EQ(out.size(), 2u);
    // All 960 x 2 samples are checked, since a carried remainder would show only in part of the
    // frame.
    for (std::size_t i = 0; i < 1920; ++i) {
        ASSERT_EQ(static_cast<std::int16_t>(out[1].bytes[2 * i] | (out[1].bytes[2 * i + 1] << 8)), 8192) << i;
    }
    EXPECT_EQ(logLinesContaining("Velvane capture native rate="), 2);
}

// After the sound server died, what the tap still hands over (silence, at the old pace) is
// not processed: no more frames come out, so the owner's stall watchdog can see the source go
// quiet, and the failure is reported once.
TEST_F(SystemAudioCaptureTest, AfterTheServerDiedNothingMoreIsProcessed) {
    ASSERT_TRUE(capture->start());
    tap.deliver(960, 0.5f, 0.5f);
    loop.runDue();
    ASSERT_TRUE(waitForFrames(1));
    tap.handlers.onStopped({SystemAudioTapFailure::Kind::failed, "The sound server connection ended: Connection terminated"});
    // The late audio has another rate, so converting it would show in lastSourceSampleRate() and
    // in the log even if no frame came out.
    for (int i = 0; i < 10; ++i) tap.deliver(441, 0.0f, 0.0f, 44100.0);
    loop.runDue();
    EXPECT_EQ(capture->lastSourceSampleRate(), 48000.0) << "audio of the dead server was converted";
    EXPECT_EQ(logLinesContaining("Velvane capture native rate=44100.0"), 0);
    EXPECT_FALSE(capture->isRunning());
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(delivered().size(), 1u);
}

TEST_F(SystemAudioCaptureTest, ATapThatStopsByItselfIsReportedAsAnErrorOrAsMissingPermission) {
    ASSERT_TRUE(capture->start());
    tap.handlers.onStopped({SystemAudioTapFailure::Kind::failed, "The sound server connection ended: Connection terminated"});
    EXPECT_FALSE(capture->isRunning());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "The sound server connection ended: Connection terminated");

    capture->stop();
    ASSERT_TRUE(capture->start());
    // The kind decides, never the words of the text.
    tap.handlers.onStopped({SystemAudioTapFailure::Kind::failed, "The sound server connection ended: Access denied"});
    EXPECT_EQ(permissionDenied, 0);
    EXPECT_EQ(errors.size(), 2u);

    capture->stop();
    ASSERT_TRUE(capture->start());
    // The same event with another kind becomes a permission report: permissionDenied rises to 1
    // while errors stays at 2, so this stop is not reported both ways.
    tap.handlers.onStopped({SystemAudioTapFailure::Kind::accessDenied, "The sound server connection ended: Refused"});
    EXPECT_EQ(permissionDenied, 1);
    EXPECT_EQ(errors.size(), 2u);
    EXPECT_EQ(needsRelaunch, 0);
}

}  // namespace
}  // namespace velvane::audio
