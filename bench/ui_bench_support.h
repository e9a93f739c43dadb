#pragma once
// What the window's benchmarks share: a percentile of measured values, a way to let the event
// loop run for a while, a phase's length, the frame times a window draws (from the start of its
// synchronisation to the swap) and a phase's printed figures, the list resets, and a window
// loaded from a document. GUI thread but for percentile and benchSeconds.

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <vector>

namespace velvane::bench {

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

struct Measure {
    std::vector<double> frameMs;
    int frames = 0;
    qint64 syncStart = -1;
    QElapsedTimer clock;

    // A new phase: no frames counted yet.
    void clear() {
        frames = 0;
        frameMs.clear();
    }
};

// Frame time from the start of synchronising to the swap, on the render thread's signals.
inline void measureFrames(QQuickWindow& window, QObject& context, Measure& measure) {
    measure.clock.start();
    QObject::connect(
        &window, &QQuickWindow::beforeSynchronizing, &context,
        [&measure] { measure.syncStart = measure.clock.nsecsElapsed(); }, Qt::DirectConnection);
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &context,
        [&measure] {
            ++measure.frames;
            if (measure.syncStart >= 0)
                measure.frameMs.push_back(double(measure.clock.nsecsElapsed() - measure.syncStart) / 1e6);
            measure.syncStart = -1;
        },
        Qt::DirectConnection);
}

// A measured phase's first lines: its length, the UI thread's CPU over it, the frames drawn and
// their frame times.
inline void printPhase(const char* name, double elapsedSeconds, double cpuSeconds, const Measure& measure) {
    std::printf("%s: %.1f s\n", name, elapsedSeconds);
    std::printf("  UI-thread CPU: %.3f s = %.2f %% of a core\n", cpuSeconds, 100.0 * cpuSeconds / elapsedSeconds);
    std::printf("  frames drawn: %d\n", measure.frames);
    std::printf("  frame time ms (synchronise to swap): p50 %.2f, p99 %.2f, max %.2f\n",
                percentile(measure.frameMs, 0.5), percentile(measure.frameMs, 0.99),
                measure.frameMs.empty() ? 0.0 : *std::max_element(measure.frameMs.begin(), measure.frameMs.end()));
}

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
// resources and `properties` as the root's initial (and required) properties; null when it did
// not load.
inline QQuickWindow* loadWindow(QQmlApplicationEngine& engine, const char* document,
                                const QVariantMap& properties = {}) {
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.setInitialProperties(properties);
    engine.loadData(document);
    if (engine.rootObjects().isEmpty()) return nullptr;
    return qobject_cast<QQuickWindow*>(engine.rootObjects().first());
}

// The application's main window (Main.qml) over the two models, loaded as the application
// loads it; null when it did not load.
inline QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine, QObject& hostModel, QObject& djModel) {
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.setInitialProperties({{QStringLiteral("hostModel"), QVariant::fromValue(&hostModel)},
                                 {QStringLiteral("djModel"), QVariant::fromValue(&djModel)}});
    engine.load(QUrl(QStringLiteral("qrc:/Velvane/Main.qml")));
    if (engine.rootObjects().isEmpty()) return nullptr;
    return qobject_cast<QQuickWindow*>(engine.rootObjects().first());
}

}  // namespace velvane::bench
