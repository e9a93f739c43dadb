// The main window, two cases (both unless one is named on the command line):
//   idle   at rest on the role chooser: how much of a core the UI thread uses over 20 s of
//          idling (the aim is under 2 %), and the frames drawn meanwhile with their intervals;
//   setup  the host window's setup page: 200 keystrokes into the party-name field, each
//          carried through the host model to a published draft name as the engine does it, and
//          the time from each key to the next frame drawn (p50, p99, max).
// Offscreen with the software scene graph unless QT_QPA_PLATFORM says otherwise. Figures are
// printed, never asserted.
//
//   scripts/bench ui            VELVANE_UI_BENCH_SECONDS=5 scripts/bench ui
//   build/bench/bench/ui setup

#include "app/app_controller.h"
#include "app/dark_look.h"
#include "app/helpers/model_fixtures.h"
#include "app/host_model.h"
#include "app/qt_main_thread.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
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

// What the engine does with the draft name, without an engine: each edit is published back.
class EchoHostCommands final : public velvane::app::HostCommands {
public:
    explicit EchoHostCommands(velvane::testing::HostStateFixture& state) : state_(state) {}
    void prepare() override {}
    void newParty() override {}
    void setFocusedChannel(std::optional<velvane::protocol::VelvaneChannel>) override {}
    void setShowSuperlatives(bool) override {}
    void setDraftPartyName(std::string name) override {
        state_.publish(velvane::engine::StateGroup::party,
                       [&](velvane::engine::HostPublishedState& s) { s.party.draftPartyName = std::move(name); });
    }
    void startParty() override {}
    void confirmDJSwap() override {}
    void cancelDJSwap() override {}

private:
    velvane::testing::HostStateFixture& state_;
};

// The named item in the visual tree.
QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name)) return found;
    }
    return nullptr;
}

void settleFor(QGuiApplication& app, int milliseconds) {
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < milliseconds) app.processEvents(QEventLoop::AllEvents, 50);
}

void printQuantiles(const char* what, std::vector<double> values) {
    if (values.empty()) return;
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) { return values[std::size_t(q * double(values.size() - 1))]; };
    std::printf("  %s: p50 %.2f, p99 %.2f, max %.2f (%zu samples)\n", what, at(0.5), at(0.99), values.back(),
                values.size());
}

// 200 keystrokes into the setup page's name field: from each key press to the next frame.
int benchSetup(QGuiApplication& app, QQuickWindow& window, velvane::app::AppController& controller) {
    controller.chooseHost();
    settleFor(app, 1000);
    QQuickItem* field = findItem(window.contentItem(), QStringLiteral("partyNameField"));
    if (!field) {
        std::printf("setup: no party-name field found\n");
        return 1;
    }
    field->forceActiveFocus();
    settleFor(app, 200);

    bool swapped = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &app, [&] { swapped = true; });
    std::vector<double> frameMs;
    int missed = 0;
    QElapsedTimer clock;
    for (int i = 0; i < 200; ++i) {
        const int key = Qt::Key_A + (i % 26);
        const QString text(QChar(u'a' + (i % 26)));
        swapped = false;
        clock.restart();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(&window, &press);
        QCoreApplication::sendEvent(&window, &release);
        while (!swapped && clock.elapsed() < 1000) app.processEvents(QEventLoop::AllEvents, 5);
        if (swapped) frameMs.push_back(double(clock.nsecsElapsed()) / 1e6);
        else ++missed;
    }
    const QString typed = field->property("text").toString();
    std::printf("ui setup page: 200 keystrokes into the party-name field\n");
    std::printf("  field holds %lld characters\n", static_cast<long long>(typed.size()));
    printQuantiles("key to next frame ms", frameMs);
    if (missed > 0) std::printf("  keystrokes without a frame within 1 s: %d\n", missed);
    std::printf("  QR encodes: not counted (the join panel exposes no encode count)\n");
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    velvane::app::applyDarkLook();
    const int seconds = qEnvironmentVariableIsSet("VELVANE_UI_BENCH_SECONDS")
                            ? std::max(1, qEnvironmentVariableIntValue("VELVANE_UI_BENCH_SECONDS"))
                            : 20;
    const char* only = argc > 1 ? argv[1] : nullptr;
    const bool runIdle = !only || std::strcmp(only, "idle") == 0;
    const bool runSetup = !only || std::strcmp(only, "setup") == 0;

    velvane::app::AppController controller(nullptr);  // the role moves do nothing here
    velvane::app::AppController::install(&controller);
    // The host window's model over published state that the typing edits, as the engine would.
    velvane::app::QtMainThread main;
    velvane::testing::HostStateFixture hostState;
    EchoHostCommands hostCommands(hostState);
    velvane::app::HostModel hostModel(main, hostState, hostCommands);
    controller.setModels(&hostModel, nullptr);

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Velvane/Main.qml")));
    if (engine.rootObjects().isEmpty()) return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window) return 1;

    // Let the first frames and the window sizer settle before measuring.
    settleFor(app, 1000);
    if (!runIdle) return runSetup ? benchSetup(app, *window, controller) : 0;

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
    // A loop of its own, so that the application is not quitting when the setup case runs next.
    QEventLoop idle;
    QTimer::singleShot(seconds * 1000, &idle, &QEventLoop::quit);
    idle.exec();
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
    QObject::disconnect(window, &QQuickWindow::frameSwapped, &app, nullptr);
    return runSetup ? benchSetup(app, *window, controller) : 0;
}
