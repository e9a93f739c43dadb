#pragma once
// A tiny spin lock for data shared with a real-time render thread: it never sleeps in the
// kernel, so the render thread cannot be descheduled waiting for it. Hold it only for a
// bounded copy (one render quantum or one frame). Meets BasicLockable (std::lock_guard).

#include <atomic>
#include <thread>

namespace velvane::audio {

class UnfairLock {
public:
    void lock() noexcept {
        for (int spins = 0; flag_.test_and_set(std::memory_order_acquire); ++spins) {
            if (spins >= 64) std::this_thread::yield();
        }
    }
    [[nodiscard]] bool try_lock() noexcept { return !flag_.test_and_set(std::memory_order_acquire); }
    void unlock() noexcept { flag_.clear(std::memory_order_release); }

private:
    std::atomic_flag flag_ = ATOMIC_FLAG_INIT;
};

}  // namespace velvane::audio
