/*
 * Blocks a pacing thread until a monotonic deadline or until a counted signal arrives. signal
 * raises the count under the lock and waitForSignal takes one off, so a signal sent before the
 * wait begins is not lost.
 */
#include "platform/pacing_waiter.h"

#include "platform/mutex.h"

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <ctime>

namespace velvane::platform {

namespace {

class SystemPacingWaiter final : public PacingWaiter {
public:
    void sleepUntil(HostNanos deadlineNs) override {
        timespec deadline{};
        // Nanoseconds must stay below one second: 2'500'000'000 splits into 2 s and 500'000'000
        // ns.
        deadline.tv_sec = static_cast<time_t>(deadlineNs / 1'000'000'000ULL);
        deadline.tv_nsec = static_cast<long>(deadlineNs % 1'000'000'000ULL);
        // An absolute deadline makes resuming after a signal exact.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
        }
    }

    void waitForSignal(std::chrono::nanoseconds timeout) override {
        MutexLock lock(mutex_);
        // The predicate lets a pending signal return at once and sends a spurious wake-up back to
        // waiting.
        wake_.wait_for(lock, timeout, [this] {
            mutex_.assertHeld();
            return signals_ > 0;
        });
        // After a timeout the count may still be zero, and an unsigned decrement would then wrap.
        if (signals_ > 0) --signals_;
    }

    void signal() override {
        {
            MutexLock lock(mutex_);
            ++signals_;
        }
        wake_.notify_one();
    }

private:
    Mutex mutex_;
    std::condition_variable_any wake_;
    std::uint64_t signals_ VELVANE_GUARDED_BY(mutex_) = 0;
};

}  // namespace

std::unique_ptr<PacingWaiter> makeSystemPacingWaiter() {
    return std::make_unique<SystemPacingWaiter>();
}

}  // namespace velvane::platform
