#pragma once
// A tiny spin lock for data shared with a real-time render thread: it never sleeps in the
// kernel, so the render thread cannot be descheduled waiting for it. Hold it only for a
// bounded copy (one render quantum or one frame). Meets BasicLockable (std::lock_guard) and
// carries thread-safety annotations (use SpinLockGuard to have them checked).

#include <atomic>
#include <thread>

#include "platform/thread_annotations.h"

namespace velvane::platform {

class VELVANE_CAPABILITY("spin lock") SpinLock {
public:
    void lock() noexcept VELVANE_ACQUIRE() {
        for (int spins = 0; flag_.test_and_set(std::memory_order_acquire); ++spins) {
            if (spins >= 64) std::this_thread::yield();
        }
    }
    [[nodiscard]] bool try_lock() noexcept VELVANE_TRY_ACQUIRE(true) {
        return !flag_.test_and_set(std::memory_order_acquire);
    }
    void unlock() noexcept VELVANE_RELEASE() { flag_.clear(std::memory_order_release); }

private:
    std::atomic_flag flag_ = ATOMIC_FLAG_INIT;
};

class VELVANE_SCOPED_CAPABILITY SpinLockGuard {
public:
    explicit SpinLockGuard(SpinLock& lock) noexcept VELVANE_ACQUIRE(lock) : lock_(lock) { lock_.lock(); }
    ~SpinLockGuard() VELVANE_RELEASE() { lock_.unlock(); }
    SpinLockGuard(const SpinLockGuard&) = delete;
    SpinLockGuard& operator=(const SpinLockGuard&) = delete;

private:
    SpinLock& lock_;
};

}  // namespace velvane::platform
