#pragma once
// What the window benchmarks share: the frame times of a window (from the start of its
// synchronisation to the swap), their percentiles, and running the event loop for a while.
// GUI thread.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace velvane::bench {

struct FrameMeasure {
    std::vector<double> frameMs;
    int frames = 0;
    qint64 syncStart = -1;
    QElapsedTimer clock;

    // Starts counting the frames `window` draws; `context` ends the connections.
    void attach(QQuickWindow& window, QObject& context) {
        clock.start();
        QObject::connect(
            &window, &QQuickWindow::beforeSynchronizing, &context, [this] { syncStart = clock.nsecsElapsed(); },
            Qt::DirectConnection);
        QObject::connect(
            &window, &QQuickWindow::frameSwapped, &context,
            [this] {
                ++frames;
                if (syncStart >= 0) frameMs.push_back(double(clock.nsecsElapsed() - syncStart) / 1e6);
                syncStart = -1;
            },
            Qt::DirectConnection);
    }
    void clear() {
        frames = 0;
        frameMs.clear();
    }
    [[nodiscard]] double maxMs() const {
        return frameMs.empty() ? 0.0 : *std::max_element(frameMs.begin(), frameMs.end());
    }
};

inline double percentile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
}

// Runs the event loop (sleeping between events) for the given time.
inline void runFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace velvane::bench
