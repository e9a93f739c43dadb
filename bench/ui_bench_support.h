#pragma once
// What the window's benchmarks share: the frame times a window draws (from the start of its
// synchronisation to the swap), a percentile of measured values and a way to let the event
// loop run for a while. GUI thread for FrameMeasure and runFor.

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QString>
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

// The busy phase's length in seconds: VELVANE_UI_BENCH_SECONDS (at least 1) or `otherwise`.
inline int benchSeconds(int otherwise) {
    return qEnvironmentVariableIsSet("VELVANE_UI_BENCH_SECONDS")
               ? std::max(1, qEnvironmentVariableIntValue("VELVANE_UI_BENCH_SECONDS"))
               : otherwise;
}

// Counts into `resets` each reset or layout change of the lists (keyed lists should have none).
template <class Lists>
void countResets(const Lists& lists, QObject& context, int& resets) {
    for (QAbstractItemModel* list : lists) {
        QObject::connect(list, &QAbstractItemModel::modelReset, &context, [&resets] { ++resets; });
        QObject::connect(list, &QAbstractItemModel::layoutChanged, &context, [&resets] { ++resets; });
    }
}

// The window of a QML document whose root is a Window, loaded with the modules in the
// resources; null when it did not load.
inline QQuickWindow* loadWindow(QQmlApplicationEngine& engine, const char* document) {
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.loadData(document);
    if (engine.rootObjects().isEmpty()) return nullptr;
    return qobject_cast<QQuickWindow*>(engine.rootObjects().first());
}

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
