/*
 * Supplies the real clocks, which read the system, and a manual clock that works from stored
 * numbers. The manual clock derives its wall time from the host counter plus an offset, so moving
 * the counter moves both times.
 */
#include "platform/clock.h"

#include <time.h>

namespace velvane::platform {

HostNanos monotonicNowNs() noexcept {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds are widened before the multiplication: 2 s and 5 ns give 2'000'000'005.
    return static_cast<HostNanos>(ts.tv_sec) * 1'000'000'000ULL + static_cast<HostNanos>(ts.tv_nsec);
}

namespace {

class SystemHostClock final : public HostClock {
public:
    [[nodiscard]] HostNanos nowNs() const noexcept override { return monotonicNowNs(); }
};

class SystemWallClock final : public WallClock {
public:
    [[nodiscard]] WallTime now() const noexcept override { return std::chrono::system_clock::now(); }
};

}  // namespace

HostClock& systemHostClock() noexcept {
    // Made on the first call, which the language keeps thread-safe, and then shared by all
    // callers.
    static SystemHostClock clock;
    return clock;
}

WallClock& systemWallClock() noexcept {
    static SystemWallClock clock;
    return clock;
}

ManualClock::ManualClock(HostNanos startNs, WallTime startWall)
    : host_(startNs), wallOffsetNs_(0), startHost_(startNs), startWall_(startWall) {}

HostNanos ManualClock::nowNs() const noexcept { return host_.load(); }

WallTime ManualClock::now() const noexcept {
    // The unsigned difference wraps when host time was set below its start, and the cast makes it
    // negative again: 400'000'000 against a start of 1'000'000'000 gives -600'000'000.
    const auto sinceStart = static_cast<std::int64_t>(host_.load() - startHost_);
    const auto shift = std::chrono::nanoseconds(sinceStart + wallOffsetNs_.load());
    return startWall_ + std::chrono::duration_cast<WallTime::duration>(shift);
}

void ManualClock::advance(std::chrono::nanoseconds by) noexcept {
    host_.fetch_add(static_cast<HostNanos>(by.count()));
}

void ManualClock::setNowNs(HostNanos ns) noexcept { host_.store(ns); }

void ManualClock::setWall(WallTime wall) noexcept {
    const auto sinceStart = static_cast<std::int64_t>(host_.load() - startHost_);
    const auto wanted = std::chrono::duration_cast<std::chrono::nanoseconds>(wall - startWall_);
    // Host time already elapsed is taken out, because now() adds it back. With 5 s elapsed and a
    // wanted date 60 s after the start, the offset is 55 s.
    wallOffsetNs_.store(wanted.count() - sinceStart);
}

}  // namespace velvane::platform
