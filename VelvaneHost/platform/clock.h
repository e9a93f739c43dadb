#pragma once
// Clocks. Host time is CLOCK_MONOTONIC in nanoseconds: every media time, presentation time,
// heartbeat and timer uses it. Wall-clock dates appear only in records shown to people.
// Both are interfaces so tests can inject virtual time.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace velvane::platform {

using HostNanos = std::uint64_t;
using WallTime = std::chrono::system_clock::time_point;

// Reads CLOCK_MONOTONIC. Safe on any thread, including real-time audio threads.
HostNanos monotonicNowNs() noexcept;

class HostClock {
public:
    virtual ~HostClock() = default;
    // Host time in nanoseconds. Thread-safe.
    [[nodiscard]] virtual HostNanos nowNs() const noexcept = 0;
};

class WallClock {
public:
    virtual ~WallClock() = default;
    // The current date. Thread-safe.
    [[nodiscard]] virtual WallTime now() const noexcept = 0;
};

// The real clocks, shared process-wide.
HostClock& systemHostClock() noexcept;
WallClock& systemWallClock() noexcept;

// A clock that moves only when told to. Thread-safe (atomic), so a test may read it from
// worker threads while the test thread advances it.
class ManualClock final : public HostClock, public WallClock {
public:
    explicit ManualClock(HostNanos startNs = 1'000'000'000,
                         WallTime startWall = WallTime{std::chrono::seconds{1'800'000'000}});
    [[nodiscard]] HostNanos nowNs() const noexcept override;
    [[nodiscard]] WallTime now() const noexcept override;
    // Moves both host time and the wall clock forward by the same amount.
    void advance(std::chrono::nanoseconds by) noexcept;
    // Sets host time; the wall clock moves by the same difference.
    void setNowNs(HostNanos ns) noexcept;
    // Sets the wall clock alone (a date change, a clock adjustment); host time is untouched.
    void setWall(WallTime wall) noexcept;

private:
    std::atomic<HostNanos> host_;
    std::atomic<std::int64_t> wallOffsetNs_;  // wall = startWall + (host - startHost) + offset
    HostNanos startHost_;
    WallTime startWall_;
};

}  // namespace velvane::platform
