// DJCaptureControl alone on virtual time with fake devices: the retries of a run that ended by
// itself, starts that a stop replaced, the safe source's outcomes and the access checks.

#include "dj/role/dj_capture_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "dj/role/helpers/dj_engine_harness.h"
#include "platform/virtual_time_loop.h"

namespace velvane::dj::test {
namespace {

using Outcome = DJCaptureOutcome;

// Keeps what the control reports, in order, so a test can check both that an outcome came and that
// none did.
class Recorder final : public DJCaptureObserver {
public:
    void captureOutcome(DJCaptureOutcome outcome, const std::optional<std::string>& error) override {
        outcomes.emplace_back(outcome, error);
    }
    void captureAccessChanged() override { ++accessChanges; }
    void captureLog(network::ConnectionLogStage, std::string detail) override { log.push_back(std::move(detail)); }
    void captureRunReset() override { ++resets; }

    // Matches part of a line, so tests need not repeat the whole log text.
    [[nodiscard]] bool logged(std::string_view text) const {
        return std::ranges::any_of(log, [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    std::vector<std::pair<Outcome, std::optional<std::string>>> outcomes;
    int accessChanges = 0;
    int resets = 0;
    std::vector<std::string> log;
};

// Joins the control to fake devices on two queues of one virtual loop. Calls go in on main, the
// device work they cause waits until the loop runs, and outcomes come back through the recorder.
class DJCaptureControlTest : public ::testing::Test {
protected:
    // The control gets pointers to the fakes and a reference to the recorder, so those must
    // outlive it. The test audio is handed over as a function that reads the member on each call,
    // which lets a test take the file away midway.
    DJCaptureControlTest()
        : main(loop.makeQueue("main")),
          captureQueue(loop.makeQueue("capture")),
          capture(
              main, captureQueue,
              DJCaptureDevices{&device, &safe, &permission, [this] { return testAudio; },
                               [this](std::string_view line) { dayLog.emplace_back(line); }},
              [this](std::span<const std::uint8_t>, std::uint64_t) { ++frames; }, recorder) {
        onMain([](DJCaptureControl& c) { c.wire(); });
    }

    // Returns once fn has run on main. Work that fn hands to the capture queue is still waiting
    // then, so tests call runDue before they look at its result.
    void onMain(const std::function<void(DJCaptureControl&)>& fn) {
        main.sync([&] { fn(capture); });
    }
    [[nodiscard]] bool running() {
        bool is = false;
        onMain([&](DJCaptureControl& c) { is = c.running(); });
        return is;
    }
    [[nodiscard]] DJCaptureAccess access() {
        DJCaptureAccess copy;
        onMain([&](DJCaptureControl& c) { copy = c.access(); });
        return copy;
    }
    // Needs at least one recorded outcome: back() on an empty vector is undefined, so a test that
    // expects none checks outcomes.empty() instead.
    [[nodiscard]] Outcome last() const { return recorder.outcomes.back().first; }

    // Declaration order matters: the queues come from the loop, and the control is last so that it
    // is built after everything it refers to and destroyed before it.
    platform::VirtualTimeLoop loop;
    platform::TaskQueue& main;
    platform::TaskQueue& captureQueue;
    FakeCapture device;
    FakeSafeSource safe;
    FakePermission permission;
    std::optional<std::filesystem::path> testAudio = std::filesystem::path("/music/test-audio.mp3");
    std::vector<std::string> dayLog;
    int frames = 0;
    Recorder recorder;
    DJCaptureControl capture;
};

TEST_F(DJCaptureControlTest, FramesGoToTheSinkAndAStartWhileRunningOnlyConfirms) {
    onMain([](DJCaptureControl& c) { c.start(); });
    loop.runDue();
    ASSERT_EQ(recorder.outcomes.size(), 1u);
    EXPECT_EQ(last(), Outcome::started);
    EXPECT_TRUE(capture.runningForAudio());
    device.feed(Bytes(3840), 0);
    EXPECT_EQ(frames, 1);
    // The outcome was already started before this second call, so the device's count staying at 1
    // is what shows that the running capture was left alone.
    onMain([](DJCaptureControl& c) { c.start(); });
    loop.runDue();
    EXPECT_EQ(device.starts, 1);
    EXPECT_EQ(last(), Outcome::started);
}

// The sound server goes away: the run ends, starts are retried on the reconnect's back-off
// (0.6, 1.2, 2.4, 4.8 s, then every 8 s) until one succeeds, which clears the alert.
TEST_F(DJCaptureControlTest, ARunThatEndedByItselfIsRetriedUntilItStarts) {
    onMain([](DJCaptureControl& c) { c.start(); });
    loop.runDue();
    // Set before the run ends, so that each retry finds the failure already in place. The two
    // messages differ to show which one reaches the alert and which the advice.
    device.failWith = audio::CaptureStartError{audio::SystemAudioCaptureError::permissionDenied, "Start the server"};
    device.endRun(audio::CaptureStartError{std::nullopt, "The sound server connection ended"});
    loop.runDue();
    EXPECT_EQ(last(), Outcome::ended);
    EXPECT_FALSE(running());
    EXPECT_FALSE(capture.runningForAudio());
    EXPECT_EQ(recorder.resets, 1);
    EXPECT_EQ(access().captureAlert, "The sound server connection ended");
    EXPECT_TRUE(recorder.logged("capture stopped reason=The sound server connection ended"));

    // Each pair is a wait and the device's total starts after it. The first successful start
    // counts as 1, so the first retry makes 2 and the sixth makes 7.
    const std::pair<std::chrono::milliseconds, int> waits[] = {{600ms, 2},  {1200ms, 3}, {2400ms, 4},
                                                               {4800ms, 5}, {8000ms, 6}, {8000ms, 7}};
    for (const auto& [wait, starts] : waits) {
        // Stops 1 ms short of the wait to show that no attempt comes early, then takes the last
        // step to show that it comes on time.
        loop.advance(wait - 1ms);
        EXPECT_EQ(device.starts, starts - 1);
        loop.advance(1ms);
        EXPECT_EQ(device.starts, starts);
        EXPECT_EQ(last(), Outcome::retryFailed);
    }
    // These come from the failed retries, not from the end of the run: the permissionDenied error
    // sets the flag and its message becomes the advice.
    EXPECT_TRUE(access().permissionMissing);
    EXPECT_EQ(access().recordingAdvice, "Start the server");

    device.failWith.reset();
    loop.advance(8s);
    EXPECT_EQ(last(), Outcome::started);
    EXPECT_TRUE(running());
    EXPECT_FALSE(access().captureAlert.has_value());
    EXPECT_FALSE(access().permissionMissing);
    EXPECT_TRUE(recorder.logged("capture restarted attempt=7"));
    // Long enough for three more 8 s waits, so a retry timer left over would show. The total of 8
    // is the first start, six failed retries and the seventh that worked.
    loop.advance(30s);
    EXPECT_EQ(device.starts, 8);  // no attempt follows a running capture
}

// A stop before the capture queue ran the start leaves nothing running and reports nothing;
// a restart during the retries goes on retrying when it fails too.
TEST_F(DJCaptureControlTest, AStopOrRestartReplacesWhatWasOnItsWay) {
    // Both calls share one block on main, so the capture queue has no chance to run the start
    // before the stop replaces it.
    onMain([](DJCaptureControl& c) {
        c.start();
        c.stop();
    });
    loop.runDue();
    EXPECT_TRUE(recorder.outcomes.empty());
    EXPECT_FALSE(device.running);
    EXPECT_FALSE(running());

    onMain([](DJCaptureControl& c) { c.start(); });
    loop.runDue();
    device.failWith = audio::CaptureStartError{audio::SystemAudioCaptureError::permissionDenied, "gone"};
    // A run that ends without an error still counts as ended by itself and leads to retries.
    device.endRun(std::nullopt);
    loop.runDue();
    ASSERT_EQ(last(), Outcome::ended);
    onMain([](DJCaptureControl& c) { c.restart(); });
    loop.runDue();
    EXPECT_EQ(last(), Outcome::retryFailed);
    bool retrying = false;
    onMain([&](DJCaptureControl& c) { retrying = c.retrying(); });
    EXPECT_TRUE(retrying);
    // Counted from after the restart's own failed attempt, so the one start added below can only
    // come from a retry that was scheduled.
    const int starts = device.starts;
    loop.advance(1200ms);
    EXPECT_EQ(device.starts, starts + 1);
}

TEST_F(DJCaptureControlTest, TheSafeSourceReportsWhatItsStartDid) {
    onMain([](DJCaptureControl& c) { c.switchToSafeSource(); });
    loop.runDue();
    EXPECT_EQ(last(), Outcome::safeSourceStarted);
    EXPECT_EQ(safe.url, testAudio);
    EXPECT_TRUE(running());
    EXPECT_TRUE(recorder.logged("Safe source test-audio.mp3"));

    // A restart keeps the source in use: it reports the safe source's own outcome, and the capture
    // device is never started.
    onMain([](DJCaptureControl& c) { c.restart(); });
    loop.runDue();
    EXPECT_EQ(last(), Outcome::safeSourceRestarted);
    EXPECT_EQ(device.starts, 0);

    safe.failWith = "the file holds no audio";
    onMain([](DJCaptureControl& c) { c.restart(); });
    loop.runDue();
    EXPECT_EQ(last(), Outcome::safeSourceFailed);
    EXPECT_EQ(recorder.outcomes.back().second, "the file holds no audio");
    EXPECT_FALSE(running());
    EXPECT_TRUE(recorder.logged("Safe source failed test-audio.mp3 error=the file holds no audio"));

    // With no file there is nothing to hand to the capture queue, so the outcome is already there
    // when the call returns and runDue is not needed.
    testAudio.reset();
    onMain([](DJCaptureControl& c) { c.switchToSafeSource(); });
    EXPECT_EQ(last(), Outcome::noTestAudio);
}

// The full access probe: access gone stops the device (never the safe source); access back
// starts it again when asked to.
TEST_F(DJCaptureControlTest, TheAccessProbeStopsAndStartsTheDevice) {
    onMain([](DJCaptureControl& c) {
        c.setDidSendUserToSettings();
        c.start();
    });
    loop.runDue();
    // The two checks are set apart: the failed preflight alone marks the permission missing and
    // leaves the run going, and only the second recheck acts on the full answer and stops the
    // device.
    permission.preflightPasses = false;
    permission.answer = audio::ScreenCaptureAccess::missing;
    onMain([](DJCaptureControl& c) { c.recheckPermission(true); });  // the quick check first
    loop.runDue();
    EXPECT_TRUE(access().permissionMissing);
    EXPECT_TRUE(running());
    onMain([](DJCaptureControl& c) { c.recheckPermission(true); });
    loop.runDue();
    EXPECT_EQ(last(), Outcome::accessLost);
    EXPECT_TRUE(access().permissionNeedsRelaunch);
    EXPECT_FALSE(running());
    EXPECT_FALSE(device.running);

    // The preflight still fails here, so it is the full answer that clears both flags and starts
    // the device a second time.
    permission.answer = audio::ScreenCaptureAccess::granted;
    onMain([](DJCaptureControl& c) { c.recheckPermission(true); });
    loop.runDue();
    EXPECT_EQ(last(), Outcome::started);
    EXPECT_EQ(device.starts, 2);
    EXPECT_FALSE(access().permissionMissing);
    EXPECT_FALSE(access().permissionNeedsRelaunch);
}

}  // namespace
}  // namespace velvane::dj::test
