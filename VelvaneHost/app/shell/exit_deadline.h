#pragma once
// The bound on ending the application. arm() starts a clock: when the process is still
// running once `bound` has passed (an end that hangs on a sound server, a queue that does not
// drain), one line goes to the day log and to standard error and the process ends with _exit(status): no
// destructors, no handlers, nothing left to wait for. Destroying the deadline disarms it, so
// an application declares it first and it covers the whole teardown after the event loop.
//
// Any thread may arm; arming twice keeps the first clock.

#include "platform/mutex.h"

#include <chrono>
#include <condition_variable>
#include <string>
#include <thread>

namespace velvane::app {

inline constexpr std::chrono::milliseconds kExitBound{5000};
// The status of a process whose end ran out of time.
inline constexpr int kExitOverdueStatus = 70;

class ExitDeadline {
public:
    explicit ExitDeadline(std::chrono::milliseconds bound = kExitBound, int status = kExitOverdueStatus);
    ~ExitDeadline();
    ExitDeadline(const ExitDeadline&) = delete;
    ExitDeadline& operator=(const ExitDeadline&) = delete;

    // why: what ended the application, for the line written when the bound runs out.
    void arm(const std::string& why);
    [[nodiscard]] bool armed() const;

private:
    void watch(std::chrono::steady_clock::time_point due, std::string why);

    const std::chrono::milliseconds bound_;
    const int status_;
    mutable platform::Mutex mutex_;
    std::condition_variable_any disarmed_;
    bool armed_ VELVANE_GUARDED_BY(mutex_) = false;
    bool finished_ VELVANE_GUARDED_BY(mutex_) = false;
    std::thread watcher_;
};

}  // namespace velvane::app
