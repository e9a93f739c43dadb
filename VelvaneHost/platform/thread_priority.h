#pragma once
// Scheduling of the threads that carry sound and time. Each queue class maps to a nice value
// under SCHED_OTHER. Lowering a thread (utility, background) always works; raising it needs
// CAP_SYS_NICE or a raised RLIMIT_NICE, which a desktop user does not have. When the kernel
// refuses, the desktop's real-time service is asked over the system bus
// (org.freedesktop.RealtimeKit1, MakeThreadHighPriority with the thread's kernel id), which
// grants bounded raises to ordinary users. The first raise that needed the service is logged,
// granted or not, once per process; a thread that is not raised runs on, at the default
// priority.
//
// Real-time scheduling is never asked for: a callback that overran would then stall the
// desktop, while a raised nice value only moves the thread ahead of ordinary work.
//
// Errors: Error.message says who refused and why (for the log); callers go on either way.
// The service call blocks for at most kServiceTimeout; after the bus or the service was found
// missing once, later raises fail at once without asking again.

#include "platform/status.h"
#include "platform/task_queue.h"

#include <chrono>

namespace velvane::platform {

// Who raised the thread.
enum class PriorityGrant { kernel, realtimeService };

inline constexpr std::chrono::milliseconds kServiceTimeout{1000};

// The nice value of a queue class: -10, -5, 5, 10 from userInteractive to background.
[[nodiscard]] int niceValueFor(QueuePriority priority) noexcept;

// Gives the calling thread the nice value of `priority`, asking the real-time service when
// the kernel refuses a raise.
[[nodiscard]] Result<PriorityGrant> setCurrentThreadPriority(QueuePriority priority);

// For the sound server's callback threads (which the server's client library starts, so no
// queue raises them): the first call on a thread raises it as setCurrentThreadPriority(
// userInteractive) does; later calls on that thread return the same outcome after one
// thread-local read, so it may be called at the top of every callback. The first call may
// block on the service (at most kServiceTimeout): make it from a stream's state or start
// callback where one exists.
[[nodiscard]] const Result<PriorityGrant>& raiseSoundCallbackThread();

}  // namespace velvane::platform
