#include "platform/system_log.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace velvane::platform {

namespace {

std::atomic<SystemLogSink> gSink{nullptr};

// One write(2) for the whole line; only a partial write (a full pipe, a signal) continues
// with a second. Lines that fit in PIPE_BUF (4096 bytes) are never split on a pipe.
void writeAll(const char* data, std::size_t size) noexcept {
    while (size > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;  // nowhere left to report a failing stderr
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

}  // namespace

void systemLog(std::string_view line) noexcept {
    if (SystemLogSink sink = gSink.load()) {
        sink(line);
        return;
    }
    char stackBuffer[1024];
    if (line.size() < sizeof stackBuffer) {
        std::memcpy(stackBuffer, line.data(), line.size());
        stackBuffer[line.size()] = '\n';
        writeAll(stackBuffer, line.size() + 1);
        return;
    }
    try {
        std::string joined;
        joined.reserve(line.size() + 1);
        joined.append(line);
        joined.push_back('\n');
        writeAll(joined.data(), joined.size());
    } catch (...) {
        // Out of memory: two writes are better than losing the line.
        writeAll(line.data(), line.size());
        writeAll("\n", 1);
    }
}

void setSystemLogSink(SystemLogSink sink) noexcept { gSink.store(sink); }

RateLimiter::RateLimiter(std::chrono::nanoseconds interval, const HostClock& clock)
    : clock_(clock), interval_(interval) {}

std::uint64_t RateLimiter::admit() noexcept {
    MutexLock lock(mutex_);
    // Read under the lock so admissions see the clock in order.
    const HostNanos now = clock_.nowNs();
    const auto intervalNs = static_cast<HostNanos>(interval_.count() > 0 ? interval_.count() : 0);
    if (!admittedOnce_ || (now >= lastAdmitNs_ && now - lastAdmitNs_ >= intervalNs)) {
        const std::uint64_t count = held_ + 1;
        held_ = 0;
        lastAdmitNs_ = now;
        admittedOnce_ = true;
        return count;
    }
    ++held_;
    return 0;
}

}  // namespace velvane::platform
