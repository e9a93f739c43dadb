/*
 * Arming starts one watcher thread that waits for whichever comes first: the destructor setting
 * finished_, or the due time. Only the second ends the process. One mutex guards both flags, so
 * arm() starts at most one thread, and none once destruction has begun.
 */
#include "app/shell/exit_deadline.h"

#include "diagnostics/day_log.h"

#include <cstdio>
#include <utility>

#include <unistd.h>

namespace velvane::app {

ExitDeadline::ExitDeadline(std::chrono::milliseconds bound, int status) : bound_(bound), status_(status) {}

ExitDeadline::~ExitDeadline() {
    {
        platform::MutexLock lock(mutex_);
        finished_ = true;
    }
    disarmed_.notify_all();
    // The watcher uses this object's members, so they must not go before it has returned.
    if (watcher_.joinable()) watcher_.join();
}

void ExitDeadline::arm(const std::string& why) {
    platform::MutexLock lock(mutex_);
    if (armed_ || finished_) return;
    armed_ = true;
    // The due time is fixed here, so a slow thread start does not lengthen the bound.
    watcher_ = std::thread([this, due = std::chrono::steady_clock::now() + bound_, why] { watch(due, why); });
}

bool ExitDeadline::armed() const {
    platform::MutexLock lock(mutex_);
    return armed_;
}

void ExitDeadline::watch(std::chrono::steady_clock::time_point due, std::string why) {
    {
        platform::MutexLock lock(mutex_);
        // Returns the predicate's value even on a timeout: finished_ set just at the due time
        // still counts as ended.
        const bool ended = disarmed_.wait_until(lock, due, [this] {
            mutex_.assertHeld();
            return finished_;
        });
        if (ended) return;
    }
    const std::string line = "Quit: the end after " + why + " did not finish within " +
                             std::to_string(bound_.count()) + " ms; ending the process now";
    diagnostics::appendDayLogLine(line, diagnostics::dayLogFileURL());
    const std::string shown = "Velvane Host: " + line + "\n";
    [[maybe_unused]] const ssize_t wrote = ::write(STDERR_FILENO, shown.data(), shown.size());
    ::_exit(status_);
}

}  // namespace velvane::app
