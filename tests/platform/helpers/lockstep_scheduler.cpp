/*
 * Hands control back and forth between the test thread and the pacing threads, all under one mutex
 * and one condition variable. A pacing thread enters through its Waiter, queues a record of what
 * it waits for and blocks in park(). The test thread waits until running_ is zero, picks a record
 * that is ready, sets its go flag and waits again. This rests on running_ being exact: a thread is
 * counted before it starts, and again before it is woken.
 */
#include "platform/helpers/lockstep_scheduler.h"

#include <algorithm>
#include <optional>

namespace velvane::platform::testing {

class LockstepScheduler::Waiter final : public PacingWaiter {
public:
    explicit Waiter(LockstepScheduler& scheduler) : scheduler_(scheduler) {}

    void sleepUntil(platform::HostNanos deadlineNs) override {
        // A deadline already reached does not park, so the thread runs on and runReady() counts no
        // extra run.
        if (scheduler_.clock_.nowNs() >= deadlineNs) return;
        Parked parked{Kind::sleep, deadlineNs};
        scheduler_.park(parked);
    }
    void waitForSignal(std::chrono::nanoseconds timeout) override {
        Parked parked{Kind::signal, scheduler_.clock_.nowNs() + static_cast<platform::HostNanos>(timeout.count())};
        scheduler_.park(parked);
    }
    void signal() override { scheduler_.signal(); }
    void willStartThread() override { scheduler_.willStart(); }
    // willStart() has already counted this thread as running; parking here takes it off until
    // runReady() picks it. The deadline of 0 is unused, as a begin record is always ready.
    void threadBegins() override {
        Parked parked{Kind::begin, 0};
        scheduler_.park(parked);
    }
    void threadEnds() override { scheduler_.ended(); }

private:
    LockstepScheduler& scheduler_;
};

std::unique_ptr<PacingWaiter> LockstepScheduler::makeWaiter() {
    return std::make_unique<Waiter>(*this);
}

// Must come before the new thread can park: park() lowers the unsigned running_, which would wrap
// below zero.
void LockstepScheduler::willStart() {
    std::lock_guard lock(mutex_);
    ++running_;
    ++live_;
}

void LockstepScheduler::ended() {
    std::lock_guard lock(mutex_);
    --running_;
    --live_;
    changed_.notify_all();
}

void LockstepScheduler::signal() {
    std::lock_guard lock(mutex_);
    ++signals_;
    changed_.notify_all();
}

void LockstepScheduler::park(Parked& parked) {
    std::unique_lock lock(mutex_);
    if (freeRun_) {
        if (parked.kind == Kind::signal) {
            // Free running: a short real wait keeps a still-running pacer from spinning.
            changed_.wait_for(lock, std::chrono::milliseconds(1), [this] { return signals_ > 0; });
            if (signals_ > 0) --signals_;
        }
        return;
    }
    // The list holds a pointer to a record on the waiting thread's stack. It stays valid because
    // go is set only as the record leaves the list, and this function returns only after that.
    parked_.push_back(&parked);
    --running_;
    changed_.notify_all();
    // releaseAll() sets go for every parked thread, so go alone ends the wait.
    changed_.wait(lock, [&] { return parked.go; });
}

// Also returns in free run, where running_ may not reach zero, so callers that would wake a thread
// check freeRun_ next.
void LockstepScheduler::waitUntilAllParked(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [this] { return running_ == 0 || freeRun_; });
}

std::size_t LockstepScheduler::runReady() {
    std::unique_lock lock(mutex_);
    std::size_t runs = 0;
    for (;;) {
        waitUntilAllParked(lock);
        if (freeRun_) break;
        const platform::HostNanos now = clock_.nowNs();
        // Takes the first ready record in parking order; a thread that parks again goes to the
        // back.
        auto ready = std::find_if(parked_.begin(), parked_.end(), [&](const Parked* p) { return isReady(*p, now); });
        if (ready == parked_.end()) break;
        Parked* p = *ready;
        parked_.erase(ready);
        // The signal is used up here, before the next search: with one signal and two waiters, the
        // second stays parked until its timeout.
        if (p->kind == Kind::signal && signals_ > 0) --signals_;
        p->go = true;
        // Counted on the thread's behalf before it wakes; otherwise the next pass would still see
        // zero and wake a second thread beside it.
        ++running_;
        ++runs;
        changed_.notify_all();
    }
    return runs;
}

void LockstepScheduler::advance(std::chrono::nanoseconds by) {
    const platform::HostNanos target = clock_.nowNs() + static_cast<platform::HostNanos>(by.count());
    for (;;) {
        // Run first, as woken threads park with new deadlines. With the clock at 0, an advance of
        // 25 ms and a thread sleeping to every tenth millisecond, the clock stops at 10 and 20,
        // then moves to 25.
        runReady();
        std::optional<platform::HostNanos> next;
        {
            std::lock_guard lock(mutex_);
            for (const Parked* p : parked_) {
                if (p->kind == Kind::begin) continue;
                if (p->deadline > clock_.nowNs() && p->deadline <= target) {
                    next = next ? std::min(*next, p->deadline) : p->deadline;
                }
            }
        }
        if (!next) break;
        clock_.setNowNs(*next);
    }
    if (clock_.nowNs() < target) clock_.setNowNs(target);
    runReady();
}

bool LockstepScheduler::isReady(const Parked& parked, platform::HostNanos now) const {
    switch (parked.kind) {
        case Kind::begin: return true;
        case Kind::sleep: return now >= parked.deadline;
        case Kind::signal: return signals_ > 0 || now >= parked.deadline;
    }
    return false;
}

bool LockstepScheduler::hasReady() {
    std::unique_lock lock(mutex_);
    waitUntilAllParked(lock);
    if (freeRun_) return false;
    const platform::HostNanos now = clock_.nowNs();
    return std::any_of(parked_.begin(), parked_.end(), [&](const Parked* p) { return isReady(*p, now); });
}

std::optional<platform::HostNanos> LockstepScheduler::nextDeadline() {
    std::unique_lock lock(mutex_);
    waitUntilAllParked(lock);
    std::optional<platform::HostNanos> next;
    const platform::HostNanos now = clock_.nowNs();
    for (const Parked* p : parked_) {
        if (p->kind == Kind::begin || p->deadline <= now) continue;
        next = next ? std::min(*next, p->deadline) : p->deadline;
    }
    return next;
}

// Can be called again, as the destructor does: the list is then empty. Later calls to park()
// return without lowering running_, so ended() still balances it.
void LockstepScheduler::releaseAll() {
    std::lock_guard lock(mutex_);
    freeRun_ = true;
    for (Parked* p : parked_) {
        p->go = true;
        ++running_;
    }
    parked_.clear();
    changed_.notify_all();
}

std::size_t LockstepScheduler::parkedThreads() const {
    std::lock_guard lock(mutex_);
    return parked_.size();
}

std::size_t LockstepScheduler::liveThreads() const {
    std::lock_guard lock(mutex_);
    return live_;
}

}  // namespace velvane::platform::testing
