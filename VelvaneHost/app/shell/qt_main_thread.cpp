#include "app/shell/qt_main_thread.h"

#include "platform/sequence_checker.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <cassert>
#include <map>
#include <utility>

namespace velvane::app {

namespace {

using Clock = std::chrono::steady_clock;

// A timer with a non-positive period would spin the event loop; it is a caller's bug, and
// in release builds it is slowed to one run a millisecond.
constexpr std::chrono::nanoseconds kSmallestPeriod = std::chrono::milliseconds{1};

std::chrono::milliseconds wholeMillisecondsUntil(Clock::time_point due, Clock::time_point now) {
    if (due <= now) return std::chrono::milliseconds{0};
    // Rounded up: a task never runs before its due time.
    return std::chrono::ceil<std::chrono::milliseconds>(due - now);
}

}  // namespace

Clock::time_point nextRepeatDue(Clock::time_point intended, std::chrono::nanoseconds period,
                                Clock::time_point now) noexcept {
    assert(period.count() > 0 && "a repeating period must be positive");
    if (period.count() <= 0) period = kSmallestPeriod;
    const auto behind = std::chrono::duration_cast<std::chrono::nanoseconds>(now - intended);
    std::int64_t steps = 1;
    if (behind > period) {
        steps = behind.count() / period.count();
        if (steps * period.count() < behind.count()) ++steps;  // the first tick at or after now
    }
    return intended + std::chrono::duration_cast<Clock::duration>(period * steps);
}

// Delayed and repeating tasks, in order of due time, then call order. One precise QTimer is
// armed for the earliest. GUI thread only.
struct QtMainThread::Timers {
    struct Key {
        Clock::time_point due;
        std::uint64_t sequence;
        bool operator<(const Key& other) const noexcept {
            return due != other.due ? due < other.due : sequence < other.sequence;
        }
    };
    struct Entry {
        std::chrono::nanoseconds period;            // zero for a one-shot task
        std::shared_ptr<std::atomic<bool>> alive;   // null for a one-shot task
        platform::Task task;
    };

    explicit Timers(QObject* context) : timer(new QTimer(context)) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    ~Timers() { timer->stop(); }

    void rearm() {
        std::erase_if(entries, [](const auto& item) {
            return item.second.alive && !item.second.alive->load();
        });
        if (entries.empty()) {
            timer->stop();
            return;
        }
        timer->start(wholeMillisecondsUntil(entries.begin()->first.due, Clock::now()));
    }

    QTimer* timer;  // owned by the context object
    std::map<Key, Entry> entries;
};

QtMainThread::QtMainThread(std::string label)
    : label_(std::move(label)), context_(std::make_unique<QObject>()) {
    assert(QCoreApplication::instance() && "QtMainThread needs a QCoreApplication");
    assert(QThread::currentThread() == QCoreApplication::instance()->thread() &&
           "QtMainThread must be made on the GUI thread");
    timers_ = std::make_unique<Timers>(context_.get());
    QObject::connect(timers_->timer, &QTimer::timeout, context_.get(), [this] {
        RUN_ON(*this);
        const auto now = Clock::now();
        while (!timers_->entries.empty()) {
            auto first = timers_->entries.begin();
            if (first->first.due > now) break;
            auto node = timers_->entries.extract(first);
            auto& entry = node.mapped();
            if (entry.alive && !entry.alive->load()) continue;
            entry.task();
            if (entry.alive && entry.alive->load()) {
                const auto next = nextRepeatDue(node.key().due, entry.period, Clock::now());
                schedule(next, entry.period, std::move(entry.alive), std::move(entry.task));
            }
        }
        timers_->rearm();
    });
}

QtMainThread::~QtMainThread() {
    RUN_ON(*this);  // the GUI thread
    timers_.reset();
    context_.reset();  // drops the queued calls that have not run
}

const std::string& QtMainThread::label() const noexcept { return label_; }

void QtMainThread::post(platform::Task task) {
    assert(task && "posted an empty task");
    QMetaObject::invokeMethod(context_.get(), std::move(task), Qt::QueuedConnection);
}

void QtMainThread::postAfter(std::chrono::nanoseconds delay, platform::Task task) {
    assert(task && "posted an empty task");
    if (delay.count() < 0) delay = std::chrono::nanoseconds{0};
    const auto due = Clock::now() + std::chrono::duration_cast<Clock::duration>(delay);
    schedule(due, std::chrono::nanoseconds{0}, nullptr, std::move(task));
}

void QtMainThread::sync(platform::Task task) {
    assert(task && "sync with an empty task");
    if (isCurrent()) {
        task();
        return;
    }
    // The caller waits, so the task may be referred to in place. If the queue is destroyed
    // before running it, the call is dropped and the wait ends.
    QMetaObject::invokeMethod(
        context_.get(), [&task] { task(); }, Qt::BlockingQueuedConnection);
}

bool QtMainThread::isCurrent() const noexcept {
    return QThread::currentThread() == context_->thread();
}

platform::TimerHandle QtMainThread::repeating(std::chrono::nanoseconds period,
                                              platform::Task task) {
    assert(task && "repeating an empty task");
    assert(period.count() > 0 && "a repeating period must be positive");
    if (period.count() <= 0) period = kSmallestPeriod;
    auto alive = std::make_shared<std::atomic<bool>>(true);
    const auto due = Clock::now() + std::chrono::duration_cast<Clock::duration>(period);
    schedule(due, period, alive, std::move(task));
    return platform::TimerHandle(std::move(alive));
}

void QtMainThread::schedule(Clock::time_point due, std::chrono::nanoseconds period,
                            std::shared_ptr<std::atomic<bool>> alive, platform::Task task) {
    // The sequence is taken at the call, so tasks due at the same time run in call order even
    // when the calls come from several threads.
    const std::uint64_t sequence = nextSequence_.fetch_add(1, std::memory_order_relaxed);
    auto insert = [this, key = Timers::Key{due, sequence},
                   entry = Timers::Entry{period, std::move(alive), std::move(task)}]() mutable {
        RUN_ON(*this);
        timers_->entries.emplace(key, std::move(entry));
        timers_->rearm();
    };
    if (isCurrent()) {
        insert();
    } else {
        QMetaObject::invokeMethod(context_.get(), std::move(insert), Qt::QueuedConnection);
    }
}

}  // namespace velvane::app
