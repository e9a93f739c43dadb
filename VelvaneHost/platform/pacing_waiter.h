#pragma once
// How a pacing thread waits: sleeping until a host time, and waiting for a wake-up signal
// with a timeout. Injected into every paced run (the audio sources and the frame pacer) so
// that tests can run the real threads on virtual time, together with the virtual-time queues.
//
// The system waiter sleeps on CLOCK_MONOTONIC (the host clock of platform/clock.h) and keeps
// a counting signal; it never allocates while waiting.

#include "platform/clock.h"

#include <chrono>
#include <memory>

namespace velvane::platform {

class PacingWaiter {
public:
    virtual ~PacingWaiter() = default;

    // Pacing thread: returns once the host clock reads deadlineNs or later (an interrupted
    // sleep is resumed for the remaining time). Returns at once for a deadline in the past.
    virtual void sleepUntil(HostNanos deadlineNs) = 0;
    // Pacing thread: returns when a signal is available (consuming one), or after timeout.
    virtual void waitForSignal(std::chrono::nanoseconds timeout) = 0;
    // Any thread: adds one signal (counting, like a semaphore).
    virtual void signal() = 0;

    // Hooks around a pacing thread's life, for test schedulers; the system waiter ignores
    // them. willStartThread runs on the thread calling start(), before the thread exists;
    // threadBegins is the thread's first call and threadEnds its last.
    virtual void willStartThread() {}
    virtual void threadBegins() {}
    virtual void threadEnds() {}
};

// The real waiter on CLOCK_MONOTONIC. Thread-safe as described above.
[[nodiscard]] std::unique_ptr<PacingWaiter> makeSystemPacingWaiter();

}  // namespace velvane::platform
