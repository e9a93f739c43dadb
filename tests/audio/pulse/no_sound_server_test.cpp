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
#include "platform/helpers/hang_bound.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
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

    const auto started = monitor.start();
    ASSERT_FALSE(started.ok());
    const auto& error = started.error();
    EXPECT_TRUE(isAdvice(error.description)) << error.description;
    EXPECT_FALSE(monitor.started());

    // The push tries the output again, off the monitor's queue, and reports the failure there.
    const std::vector<std::uint8_t> frame(3840, 0);
    monitor.queue().sync([&] { monitor.push(frame, 1'000'000'000, 0, 1); });
    const auto deadline = std::chrono::steady_clock::now() + velvane::testing::kHangBound;
    while (monitor.startAttemptInFlight() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    monitor.queue().sync([] {});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "start failed " + error.description);
    monitor.stop();
}

TEST(NoSoundServerTest, ClickStartFailsWithTheSameAdvice) {
    ClickPlayer click{makePulseAudioOutput(clickOutputOptions())};
    const auto started = click.start();
    ASSERT_FALSE(started.ok());
    EXPECT_TRUE(isAdvice(started.error().description)) << started.error().description;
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
    const auto monitorStarted = monitor.start();
    ASSERT_FALSE(monitorStarted.ok());
    EXPECT_TRUE(isAdvice(monitorStarted.error().description)) << monitorStarted.error().description;

    EXPECT_EQ(probeScreenCaptureAccess(systemSoundServer()).access, ScreenCaptureAccess::missing);

    ::close(fd);
    ::unlink(path.c_str());
    ::setenv("PULSE_SERVER", "unix:/nonexistent/velvane-test/pulse/native", 1);
}

// A sound server that accepts connections and never answers (it accepts them, counts them
// and keeps them open). Becomes the default server while it lives.
class HungServer {
public:
    HungServer() {
        const char* tmp = std::getenv("VELVANE_TEST_TMP");
        const std::filesystem::path folder = tmp && *tmp ? tmp : std::filesystem::temp_directory_path().string();
        std::filesystem::create_directories(folder);
        path_ = (folder / ("hung-pulse-" + std::to_string(::getpid()))).string();
        ::unlink(path_.c_str());
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path_.c_str(), std::min(path_.size(), sizeof address.sun_path - 1));
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
              ::listen(fd_, 16) == 0;
        ::setenv("PULSE_SERVER", ("unix:" + path_).c_str(), 1);
        acceptor_ = std::thread([this] {
            for (;;) {
                const int client = ::accept(fd_, nullptr, nullptr);
                if (client < 0) return;
                std::lock_guard lock(mutex_);
                clients_.push_back(client);
            }
        });
    }
    ~HungServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        acceptor_.join();
        for (const int client : clients_) ::close(client);
        ::unlink(path_.c_str());
        ::setenv("PULSE_SERVER", "unix:/nonexistent/velvane-test/pulse/native", 1);
    }
    [[nodiscard]] bool ok() const { return ok_; }
    [[nodiscard]] std::size_t connections() {
        std::lock_guard lock(mutex_);
        return clients_.size();
    }

private:
    std::string path_;
    int fd_ = -1;
    bool ok_ = false;
    std::mutex mutex_;
    std::vector<int> clients_;
    std::thread acceptor_;
};

// On a hung server the monitor's queue never waits for the output: the first frame sets a
// start off on the starter queue and returns, frames go through while that start waits on the
// server, and once it has failed they are dropped, with the next try about a second later,
// still off the monitor's queue.
TEST(NoSoundServerTest, OnAHungServerTheMonitorDropsFramesWithoutWaiting) {
    HungServer server;
    ASSERT_TRUE(server.ok());
    HostMonitorPlayer monitor{makePulseAudioOutput(monitorOutputOptions()), systemSoundServer()};
    std::mutex linesMutex;
    std::vector<std::string> lines;
    monitor.diagnosticWriter = [&](std::string_view line) {
        std::lock_guard lock(linesMutex);
        lines.emplace_back(line);
    };
    auto linesSoFar = [&] {
        std::lock_guard lock(linesMutex);
        return lines;
    };
    const std::vector<std::uint8_t> frame(3840, 0);
    std::atomic<int> pushed{0};
    auto pushFrame = [&] {
        monitor.queue().post([&] {
            monitor.push(frame, 1'000'000'000, 0, 1);
            ++pushed;
        });
    };

    // The first frame returns at once; its start waits on the server (for the connection
    // timeout, seconds) on the starter queue. Two seconds' worth of frames go through meanwhile.
    pushFrame();
    monitor.queue().sync([] {});
    EXPECT_TRUE(monitor.startAttemptInFlight()) << "the first push waited for the server";
    for (int i = 0; i < 100; ++i) pushFrame();
    monitor.queue().sync([] {});
    EXPECT_EQ(pushed.load(), 101);
    EXPECT_TRUE(monitor.startAttemptInFlight());

    // The start fails after its timeout and is reported once.
    const auto failBy = std::chrono::steady_clock::now() + velvane::testing::kHangBound;
    while (linesSoFar().empty() && std::chrono::steady_clock::now() < failBy) {
        pushFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    monitor.queue().sync([] {});
    const auto reported = linesSoFar();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_TRUE(isAdvice(reported[0].substr(std::string("start failed ").size()))) << reported[0];
    const std::size_t afterFirst = server.connections();
    EXPECT_GE(afterFirst, 1u);

    // Frames right after the failure are dropped without another try.
    for (int i = 0; i < 10; ++i) pushFrame();
    monitor.queue().sync([] {});
    EXPECT_EQ(server.connections(), afterFirst);

    // Frames keep coming; within a few seconds a try is under way, and frames still go through
    // while it waits on the server.
    const auto deadline = std::chrono::steady_clock::now() + velvane::testing::kHangBound;
    while (!monitor.startAttemptInFlight() && std::chrono::steady_clock::now() < deadline) {
        pushFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(monitor.startAttemptInFlight());
    const int before = pushed.load();
    for (int i = 0; i < 10; ++i) pushFrame();
    monitor.queue().sync([] {});
    EXPECT_EQ(pushed.load(), before + 10);
    EXPECT_TRUE(monitor.startAttemptInFlight()) << "the queue waited for the try";
    monitor.stop();
    EXPECT_FALSE(monitor.startAttemptInFlight());
}

}  // namespace
}  // namespace velvane::audio
