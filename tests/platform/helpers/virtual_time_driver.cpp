#include "platform/helpers/virtual_time_driver.h"

#include <algorithm>

namespace velvane::platform::testing {

VirtualTimeDriver::VirtualTimeDriver(HostNanos startNs) : loop_(startNs), scheduler_(loop_.clock()) {}

VirtualTimeDriver::~VirtualTimeDriver() { scheduler_.releaseAll(); }

TaskQueue& VirtualTimeDriver::makeQueue(std::string label, QueuePriority priority) {
    return loop_.makeQueue(std::move(label), priority);
}

std::unique_ptr<PacingWaiter> VirtualTimeDriver::makeWaiter() { return scheduler_.makeWaiter(); }

std::size_t VirtualTimeDriver::settle() {
    std::size_t total = 0;
    for (;;) {
        const std::size_t ran = loop_.runDue() + scheduler_.runReady();
        if (ran == 0) return total;
        total += ran;
    }
}

bool VirtualTimeDriver::step(HostNanos target) {
    settle();
    const HostNanos now = clock().nowNs();
    if (now >= target) return false;
    // The next paced wake-up bounds how far the queues may run on their own.
    HostNanos stop = target;
    if (const auto deadline = scheduler_.nextDeadline()) stop = std::min(stop, *deadline);
    // Queue tasks up to stop, halting at one that makes a paced thread ready (a posted frame
    // to the pacer, a start): the clock then stays at that task's time.
    const bool woke = loop_.runUntil([this] { return scheduler_.hasReady(); },
                                     std::chrono::nanoseconds(static_cast<std::int64_t>(stop - now)));
    if (!woke && clock().nowNs() < stop) clock().setNowNs(stop);
    settle();
    return clock().nowNs() < target;
}

void VirtualTimeDriver::advance(std::chrono::nanoseconds by) {
    const HostNanos target = clock().nowNs() + static_cast<HostNanos>(by.count());
    while (step(target)) {
    }
}

bool VirtualTimeDriver::runUntil(const std::function<bool()>& predicate, std::chrono::nanoseconds limit) {
    const HostNanos target = clock().nowNs() + static_cast<HostNanos>(limit.count());
    settle();
    while (!predicate()) {
        if (!step(target)) return predicate();
    }
    return true;
}

}  // namespace velvane::platform::testing
