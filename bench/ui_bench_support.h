#pragma once
// What the window's benchmarks share: the frame times a window draws (from the start of its
// synchronisation to the swap), a percentile of measured values and a way to let the event
// loop run for a while. GUI thread for FrameMeasure and runFor.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cstddef>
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

// The value at fraction q (0…1) of the sorted values, nearest below; 0 without values.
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
