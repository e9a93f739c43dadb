// Every audio device with no sound server to talk to: each start fails at once with its error
// text, and nothing waits for a server that is not there.

#include "audio/playback/click_player.h"
#include "audio/playback/host_monitor_player.h"
#include "audio/core/output_device.h"
#include "audio/capture/recording_access.h"
#include "audio/capture/system_audio_capture.h"
#include "audio/pulse/pulse_audio_output.h"
#include "audio/pulse/pulse_sound_server.h"
#include "audio/pulse/pulse_system_audio_tap.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace velvane::audio {
namespace {

// Before any test (and any thread) starts: the default server is a socket that does not exist.
const bool kNoServer = [] {
    ::setenv("PULSE_SERVER", "unix:/nonexistent/velvane-test/pulse/native", 1);
    return true;
}();

const std::string kAdvicePrefix = "No sound server is running (";
const std::string kAdviceEnd =
    "). Start PulseAudio, or PipeWire with its PulseAudio service (pipewire-pulse), then try again.";

bool isAdvice(const std::string& text) {
    return text.rfind(kAdvicePrefix, 0) == 0 && text.size() > kAdviceEnd.size() &&
           text.compare(text.size() - kAdviceEnd.size(), kAdviceEnd.size(), kAdviceEnd) == 0;
}

TEST(NoSoundServerTest, CaptureStartFailsAsMissingPermissionAndSaysWhatToStart) {
    ASSERT_TRUE(kNoServer);
    SystemAudioCapture capture{makePulseSystemAudioTap()};
    int denied = 0;
    int relaunch = 0;
    capture.onPermissionDenied = [&] { ++denied; };
    capture.onNeedsRelaunch = [&] { ++relaunch; };
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto started = capture.start();
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().error, SystemAudioCaptureError::permissionDenied);
        EXPECT_EQ(started.error().description(), describe(SystemAudioCaptureError::permissionDenied));
        EXPECT_TRUE(isAdvice(started.error().detail)) << started.error().detail;
        EXPECT_FALSE(capture.isRunning());
    }
    EXPECT_EQ(denied, 2);
    EXPECT_EQ(relaunch, 0);
    capture.stop();
}

TEST(NoSoundServerTest, MonitorStartFailsAndAPushReportsStartFailed) {
    HostMonitorPlayer monitor{makePulseAudioOutput(monitorOutputOptions()), systemSoundServer()};
    std::vector<std::string> lines;
    monitor.diagnosticWriter = [&](std::string_view line) { lines.emplace_back(line); };

    const auto error = monitor.start();
    ASSERT_TRUE(error);
    EXPECT_TRUE(isAdvice(error->description)) << error->description;
    EXPECT_FALSE(monitor.started());

    const std::vector<std::uint8_t> frame(3840, 0);
    monitor.queue().sync([&] { monitor.push(frame, 1'000'000'000, 0, 1); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "start failed " + error->description);
    monitor.stop();
}

TEST(NoSoundServerTest, ClickStartFailsWithTheSameAdvice) {
    ClickPlayer click{makePulseAudioOutput(clickOutputOptions())};
    const auto error = click.start();
    ASSERT_TRUE(error);
    EXPECT_TRUE(isAdvice(error->description)) << error->description;
    EXPECT_FALSE(click.started());
    EXPECT_FALSE(click.clickBuffer());
}

TEST(NoSoundServerTest, QueriesAnswerThatThereIsNothingToUse) {
    const auto probe = probeScreenCaptureAccess(systemSoundServer());
    EXPECT_EQ(probe.access, ScreenCaptureAccess::missing);
    EXPECT_TRUE(isAdvice(probe.advice)) << probe.advice;
    EXPECT_FALSE(preflightScreenCaptureAccess(systemSoundServer()));
    EXPECT_EQ(defaultOutputRouteKey(systemSoundServer()), "pulse:none");
    EXPECT_FALSE(defaultOutputDeviceName(systemSoundServer()));
}

// A server socket that takes connections and never answers: starts give up after their
// timeout instead of waiting for ever. Runs last, when no other test's threads remain, since
// it changes the environment.
TEST(NoSoundServerTest, AServerThatNeverAnswersMakesStartsFailAfterTheirTimeout) {
    const char* tmp = std::getenv("VELVANE_TEST_TMP");
    const std::filesystem::path folder = tmp && *tmp ? tmp : std::filesystem::temp_directory_path().string();
    std::filesystem::create_directories(folder);
    const auto path = (folder / ("silent-pulse-" + std::to_string(::getpid()))).string();
    ::unlink(path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 16), 0);
    ::setenv("PULSE_SERVER", ("unix:" + path).c_str(), 1);

    SystemAudioCapture capture{makePulseSystemAudioTap()};
    const auto captureStarted = capture.start();
    ASSERT_FALSE(captureStarted);
    EXPECT_EQ(captureStarted.error().error, SystemAudioCaptureError::permissionDenied);
    EXPECT_TRUE(isAdvice(captureStarted.error().detail)) << captureStarted.error().detail;

    HostMonitorPlayer monitor{makePulseAudioOutput(monitorOutputOptions()), systemSoundServer()};
    const auto monitorError = monitor.start();
    ASSERT_TRUE(monitorError);
    EXPECT_TRUE(isAdvice(monitorError->description)) << monitorError->description;

    EXPECT_EQ(probeScreenCaptureAccess(systemSoundServer()).access, ScreenCaptureAccess::missing);

    ::close(fd);
    ::unlink(path.c_str());
    ::setenv("PULSE_SERVER", "unix:/nonexistent/velvane-test/pulse/native", 1);
}

}  // namespace
}  // namespace velvane::audio
