#pragma once
// The system log: one formatted line per event on standard error, each beginning
// "Velvane " (the caller writes the whole line, e.g. "Velvane pacer drop backlog frames=3").
// Safe on any thread; one write(2) per line so lines from different threads never interleave.

#include "platform/clock.h"
#include "platform/mutex.h"

#include <chrono>
#include <cstdint>
#include <string_view>

namespace velvane::platform {

void systemLog(std::string_view line) noexcept;

// Where systemLog writes; tests capture it. Thread-safe. Pass nullptr to restore stderr.
using SystemLogSink = void (*)(std::string_view line);
void setSystemLogSink(SystemLogSink sink) noexcept;

// Lets an event through at most once per interval and counts what it held back, so a
// flood from outside input becomes one summary line a second:
//   if (auto suppressed = limiter.admit()) log("... suppressed=" + std::to_string(*suppressed - 1));
// Thread-safe.
class RateLimiter {
public:
    RateLimiter(std::chrono::nanoseconds interval, const HostClock& clock = systemHostClock());
    // When the event may be logged now: the number of events since the last admitted one,
    // this one included (so 1 means nothing was suppressed). Otherwise 0, and the event is
    // counted as suppressed.
    [[nodiscard]] std::uint64_t admit() noexcept;

private:
    Mutex mutex_;
    const HostClock& clock_;
    const std::chrono::nanoseconds interval_;
    HostNanos lastAdmitNs_ VELVANE_GUARDED_BY(mutex_) = 0;
    bool admittedOnce_ VELVANE_GUARDED_BY(mutex_) = false;
    std::uint64_t held_ VELVANE_GUARDED_BY(mutex_) = 0;
};

}  // namespace velvane::platform
