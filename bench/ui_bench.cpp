// The main window at rest on the role chooser: how much of a core the UI thread uses over 20 s
// of idling (the aim is under 2 %), and the frames drawn meanwhile with their intervals. With
// the argument "live", the live dashboard instead (ui_live_bench.cpp); with "channel", the
// host's channel page (ui_channel_bench.cpp); with "dj", the DJ page (ui_dj_bench.cpp); with
// "setup", typing on the host window's setup page (ui_setup_bench.cpp); with "window", the main
// window of a live party with three channels streaming and no phones (ui_window_bench.cpp).
// Offscreen unless QT_QPA_PLATFORM says otherwise, with the software scene graph unless
// VELVANE_UI_BENCH_BACKEND says "qt" (Qt's own choice: on an X display OpenGL, which without a
// GPU driver is a software rasteriser) or "app" (the application's, app/scene_graph.h).
// Figures are printed, never asserted.
//
//   scripts/bench ui            VELVANE_UI_BENCH_SECONDS=5 scripts/bench ui
//   ui live                     VELVANE_UI_BENCH_SECONDS=5 ui live
//   ui setup
//   ui details                  the details row at work (ui_details_bench.cpp)
//   ui details-pane             the details pane's guest table republished (ui_details_pane_bench.cpp)
//   ui window                   VELVANE_UI_BENCH_SECONDS=10 ui window

#include "app/shell/app_controller.h"
#include "app/shell/dark_look.h"
#include "app/shell/helpers/fixture_models.h"
#include "app/shell/scene_graph.h"
#include "ui_bench_support.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include <sys/resource.h>

Q_IMPORT_QML_PLUGIN(VelvanePlugin)
Q_IMPORT_QML_PLUGIN(Velvane_PanelsPlugin)

namespace {

double threadCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

namespace velvane::bench {
int runLiveDashboardBench(QGuiApplication& app);
int runDetailsBench(QGuiApplication& app);
int runDetailsPaneBench(QGuiApplication& app);
int runChannelPageBench(QGuiApplication& app);
int runDJPageBench(QGuiApplication& app);
int runWindowBench(QGuiApplication& app);
// Before the application exists: an offscreen screen large enough for the host window.
void prepareWindowBenchScreen();
// The main window's setup page, typed into.
int runSetupBench(QGuiApplication& app);
}

int main(int argc, char* argv[]) {
    const bool windowCase = argc > 1 && std::string_view(argv[1]) == "window";
    if (windowCase) velvane::bench::prepareWindowBenchScreen();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString backend = qEnvironmentVariable("VELVANE_UI_BENCH_BACKEND");
    if (backend != QStringLiteral("qt") && backend != QStringLiteral("app")) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    QGuiApplication app(argc, argv);
    if (backend == QStringLiteral("app")) {
        QElapsedTimer probe;
        probe.start();
        const auto choice = velvane::app::applySceneGraph();
        std::printf("%s (chosen in %.1f ms)\n", choice.logLine.c_str(), double(probe.nsecsElapsed()) / 1e6);
    }
    velvane::app::applyDarkLook();
    if (argc > 1 && std::string_view(argv[1]) == "live") return velvane::bench::runLiveDashboardBench(app);
    if (argc > 1 && std::string_view(argv[1]) == "details") return velvane::bench::runDetailsBench(app);
    if (argc > 1 && std::string_view(argv[1]) == "details-pane") return velvane::bench::runDetailsPaneBench(app);
    if (argc > 1 && std::string_view(argv[1]) == "channel") return velvane::bench::runChannelPageBench(app);
    if (argc > 1 && std::string_view(argv[1]) == "dj") return velvane::bench::runDJPageBench(app);
    if (windowCase) return velvane::bench::runWindowBench(app);
    if (argc > 1 && std::string_view(argv[1]) == "setup") return velvane::bench::runSetupBench(app);
    const int seconds = velvane::bench::benchSeconds(20);

    velvane::app::AppController controller(nullptr);  // the role moves do nothing here
    velvane::app::AppController::install(&controller);
    velvane::testing::FixtureModels models;
    QQmlApplicationEngine engine;
    auto* window = velvane::bench::loadMainWindow(engine, models.host, models.dj);
    if (!window) return 1;

    // Let the first frames and the window sizer settle before measuring.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000) app.processEvents(QEventLoop::AllEvents, 50);

    std::vector<double> intervals;
    QElapsedTimer frameClock;
    frameClock.start();
    qint64 lastFrame = -1;
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
        const qint64 now = frameClock.nsecsElapsed();
        if (lastFrame >= 0) intervals.push_back(double(now - lastFrame) / 1e6);
        lastFrame = now;
    });
    int frames = 0;
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] { ++frames; });

    const double cpuBefore = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    QGuiApplication::exec();
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    const double cpu = threadCpuSeconds() - cpuBefore;

    std::printf("ui idle on the role chooser: %.1f s\n", elapsed);
    std::printf("  UI-thread CPU: %.3f s = %.2f %% of a core\n", cpu, 100.0 * cpu / elapsed);
    std::printf("  frames drawn: %d\n", frames);
    if (!intervals.empty()) {
        std::sort(intervals.begin(), intervals.end());
        const auto at = [&](double q) { return intervals[std::size_t(q * double(intervals.size() - 1))]; };
        std::printf("  frame interval ms: median %.2f, p95 %.2f, max %.2f\n", at(0.5), at(0.95), intervals.back());
    }
    return 0;
}
