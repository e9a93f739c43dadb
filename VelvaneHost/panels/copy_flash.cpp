/*
 * Queues a reset time per click at the back and takes the due ones off the front.
 */
#include "panels/copy_flash.h"

namespace velvane::panels {

std::int64_t CopyFlash::click(std::int64_t nowMs) {
    copied_ = true;
    const std::int64_t due = nowMs + kResetAfterMs;
    resets_.push_back(due);
    return due;
}

void CopyFlash::advanceTo(std::int64_t nowMs) {
    // Clicks at 0 and 1000 queue 1600 and 2600; advanceTo(1600) removes only the first.
    while (!resets_.empty() && resets_.front() <= nowMs) {
        resets_.pop_front();
        copied_ = false;
    }
}

std::optional<std::int64_t> CopyFlash::nextResetMs() const {
    if (resets_.empty()) return std::nullopt;
    return resets_.front();
}

}  // namespace velvane::panels
