/*
 * Blocks a pacing thread until an absolute time on the monotonic clock, or until another thread
 * signals it or a timeout passes. Signals are counted under a mutex, so one given before the wait
 * begins is kept and lets the next wait return at once. The sleep to a deadline does not look at
 * signals.
 */
#include "audio/core/pacing_waiter.h"

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>

namespace velvane::audio {

namespace {

class SystemPacingWaiter final : public PacingWaiter {
public:
    void sleepUntil(platform::HostNanos deadlineNs) override {
        timespec deadline{};
        deadline.tv_sec = static_cast<time_t>(deadlineNs / 1'000'000'000ULL);
        deadline.tv_nsec = static_cast<long>(deadlineNs % 1'000'000'000ULL);
        // An absolute deadline makes resuming after a signal exact.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
        }
    }

    void waitForSignal(std::chrono::nanoseconds timeout) override {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, timeout, [this] { return signals_ > 0; });
        // After a timeout the count is still zero and must not wrap; each wait takes one signal at
        // most.
        if (signals_ > 0) --signals_;
    }

    void signal() override {
        {
            std::lock_guard lock(mutex_);
            ++signals_;
        }
        wake_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::uint64_t signals_ = 0;  // guarded by mutex_
};

}  // namespace

std::unique_ptr<PacingWaiter> makeSystemPacingWaiter() {
    return std::make_unique<SystemPacingWaiter>();
}

}  // namespace velvane::audio
