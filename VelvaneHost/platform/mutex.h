#pragma once
// Annotated locks. libstdc++'s std::mutex carries no thread-safety annotations, so fields
// guarded by a lock use these thin wrappers and clang checks every access to them.
//
//   mutable Mutex mutex_;
//   int count_ VELVANE_GUARDED_BY(mutex_) = 0;
//   void add() { MutexLock lock(mutex_); ++count_; }
//
// Mutex::native() gives the std::mutex for std::condition_variable waits (wait through a
// std::unique_lock built with std::adopt_lock on a held MutexLock, or use ConditionLock).

#include <mutex>
#include <shared_mutex>

#include "platform/thread_annotations.h"

namespace velvane::platform {

class VELVANE_CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() VELVANE_ACQUIRE() { mutex_.lock(); }
    void unlock() VELVANE_RELEASE() { mutex_.unlock(); }
    [[nodiscard]] bool try_lock() VELVANE_TRY_ACQUIRE(true) { return mutex_.try_lock(); }
    // Tells the analysis the lock is held where it cannot see it (inside a wait predicate).
    void assertHeld() const VELVANE_ASSERT_CAPABILITY(this) {}

    [[nodiscard]] std::mutex& native() noexcept { return mutex_; }

private:
    std::mutex mutex_;
};

// Holds a Mutex for its scope. Usable as the lock of a std::condition_variable_any.
class VELVANE_SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) VELVANE_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLock() VELVANE_RELEASE() { mutex_.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    // BasicLockable, for std::condition_variable_any::wait: the wait releases and retakes the
    // same mutex, so the analysis may go on treating it as held.
    void lock() VELVANE_NO_THREAD_SAFETY_ANALYSIS { mutex_.lock(); }
    void unlock() VELVANE_NO_THREAD_SAFETY_ANALYSIS { mutex_.unlock(); }

private:
    Mutex& mutex_;
};

// A reader-writer lock: many readers or one writer.
class VELVANE_CAPABILITY("shared mutex") SharedMutex {
public:
    SharedMutex() = default;
    SharedMutex(const SharedMutex&) = delete;
    SharedMutex& operator=(const SharedMutex&) = delete;

    void lock() VELVANE_ACQUIRE() { mutex_.lock(); }
    void unlock() VELVANE_RELEASE() { mutex_.unlock(); }
    void lock_shared() VELVANE_ACQUIRE_SHARED() { mutex_.lock_shared(); }
    void unlock_shared() VELVANE_RELEASE_SHARED() { mutex_.unlock_shared(); }

private:
    std::shared_mutex mutex_;
};

class VELVANE_SCOPED_CAPABILITY WriterLock {
public:
    explicit WriterLock(SharedMutex& mutex) VELVANE_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~WriterLock() VELVANE_RELEASE() { mutex_.unlock(); }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

private:
    SharedMutex& mutex_;
};

class VELVANE_SCOPED_CAPABILITY ReaderLock {
public:
    explicit ReaderLock(SharedMutex& mutex) VELVANE_ACQUIRE_SHARED(mutex) : mutex_(mutex) { mutex_.lock_shared(); }
    ~ReaderLock() VELVANE_RELEASE() { mutex_.unlock_shared(); }
    ReaderLock(const ReaderLock&) = delete;
    ReaderLock& operator=(const ReaderLock&) = delete;

private:
    SharedMutex& mutex_;
};

}  // namespace velvane::platform
