#pragma once
// The "Copied" state of a control that copies on click: it turns on at each click and off when
// a reset comes due, 1.6 s after a click. Every click schedules a reset of its own and none is
// cancelled, so after two clicks 1 s apart the state goes off 1.6 s after the first click and
// stays off (the second click's reset finds it off already).
//
// Time is an input (milliseconds on any clock that never goes back), so the window drives it
// from timers and tests drive it by hand. One owning thread; not locked.

#include <cstdint>
#include <deque>
#include <optional>

namespace velvane::panels {

class CopyFlash {
public:
    static constexpr std::int64_t kResetAfterMs = 1600;

    // Turns the state on and schedules a reset at nowMs + kResetAfterMs; returns that time.
    std::int64_t click(std::int64_t nowMs);
    // Runs every reset due at or before nowMs; the state is off after any of them.
    void advanceTo(std::int64_t nowMs);

    [[nodiscard]] bool copied() const noexcept { return copied_; }
    // The earliest reset still to come.
    [[nodiscard]] std::optional<std::int64_t> nextResetMs() const;

private:
    bool copied_ = false;
    std::deque<std::int64_t> resets_;  // in time order: clicks come in time order
};

}  // namespace velvane::panels
