#pragma once
// A PacingWaiter on real time that counts the threads it has seen begin and end, so a test
// can wait for a stopped run's thread to be gone (behaviour, not timing).

#include "platform/pacing_waiter.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace velvane::audio::testing {

class ThreadCounts {
public:
    void began() {
        std::lock_guard lock(mutex_);
        ++began_;
        changed_.notify_all();
    }
    void ended() {
        std::lock_guard lock(mutex_);
        ++ended_;
        changed_.notify_all();
    }
    // Waits (up to 10 s) until at least n threads have ended; false on timeout.
    [[nodiscard]] bool waitForEnded(std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return ended_ >= n; });
    }
    [[nodiscard]] std::size_t running() const {
        std::lock_guard lock(mutex_);
        return began_ - ended_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t began_ = 0;
    std::size_t ended_ = 0;
};

// The system waiter, reporting thread life to `counts` (which must outlive it).
class CountingWaiter final : public platform::PacingWaiter {
public:
    explicit CountingWaiter(ThreadCounts& counts) : counts_(counts), inner_(platform::makeSystemPacingWaiter()) {}
    void sleepUntil(platform::HostNanos deadlineNs) override { inner_->sleepUntil(deadlineNs); }
    void waitForSignal(std::chrono::nanoseconds timeout) override { inner_->waitForSignal(timeout); }
    void signal() override { inner_->signal(); }
    void threadBegins() override { counts_.began(); }
    void threadEnds() override { counts_.ended(); }

private:
    ThreadCounts& counts_;
    std::unique_ptr<platform::PacingWaiter> inner_;
};

}  // namespace velvane::audio::testing
