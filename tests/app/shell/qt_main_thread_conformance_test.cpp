// The TaskQueue conformance suite on the Qt main thread: the cases the thread and virtual-time
// queues pass, run on QtMainThread over a real Qt event loop. The test's thread is the GUI
// thread; waiting means running that thread's event loop until the expected tasks have run.

#include "app/shell/qt_main_thread.h"
#include "platform/helpers/task_queue_conformance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using velvane::app::QtMainThread;
using velvane::platform::TaskQueue;
using velvane::platform::testing::Journal;
using velvane::platform::testing::QueueDriver;
using velvane::platform::testing::QueueDriverKind;
using velvane::platform::testing::TaskQueueConformance;

class QtMainThreadDriver final : public QueueDriver {
public:
    TaskQueue& makeQueue(const std::string& label) override {
        queues_.push_back(std::make_unique<QtMainThread>(label));
        return *queues_.back();
    }

    bool waitUntil(const Journal& journal,
                   const std::function<bool(const Journal::Entries&)>& predicate) override {
        // The bound only keeps a broken queue from hanging the run; it is not a timing
        // expectation.
        const QDeadlineTimer deadline(20s);
        while (!predicate(journal.entries())) {
            if (deadline.hasExpired()) return false;
            // Wakes the wait below when no task falls due meanwhile.
            QTimer wake;
            wake.setSingleShot(true);
            wake.start(5ms);
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        return true;
    }

    // Qt's timers count whole milliseconds; the step leaves ample room around them.
    [[nodiscard]] std::chrono::nanoseconds unit() const override { return 40ms; }

    // QtMainThread is current anywhere on the GUI thread.
    [[nodiscard]] bool currentOnTheWholeThread() const override { return true; }

private:
    std::vector<std::unique_ptr<QtMainThread>> queues_;
};

INSTANTIATE_TEST_SUITE_P(
    Queues, TaskQueueConformance,
    ::testing::Values(QueueDriverKind{
        "QtMainThread", [] { return std::unique_ptr<QueueDriver>(new QtMainThreadDriver); }}),
    QueueDriverKind::name);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
