#pragma once
// Waits that only bound a hang. What a test waits for there (a reply, a frame, a log line, a
// state) comes at once unless the code under test is broken, so the bound is set for a loaded
// CI machine (two cores shared with dozens of other processes) and a passing test never sleeps
// it out: every such wait returns as soon as the thing arrives. A wait that must run out ("no
// more came within 200 ms") is not of this kind and keeps its own short window.

#include <chrono>
#include <functional>
#include <thread>

namespace velvane::testing {

inline constexpr std::chrono::seconds kHangBound{30};
// The same in milliseconds, for Qt's waits (QTRY_*_WITH_TIMEOUT, QDeadlineTimer).
inline constexpr int kHangBoundMs = static_cast<int>(std::chrono::milliseconds(kHangBound).count());

// Polls `arrived` until it holds or `bound` runs out (real time); `between` runs between polls
// (a virtual loop's pump), or else the thread sleeps a millisecond. True when it arrived.
inline bool waitUntilArrived(const std::function<bool()>& arrived, const std::function<void()>& between = {},
                             std::chrono::milliseconds bound = kHangBound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (arrived()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (between) {
            between();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

}  // namespace velvane::testing
