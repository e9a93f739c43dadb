// The host window's setup page: 200 keystrokes into the party-name field, each carried through
// the host model to a published draft name as the engine does it, and the time from each key to
// the next frame drawn (p50, p99, max), and how many QR codes the join panel's preview encoded
// meanwhile (it shows no code before the party: the aim is none). Offscreen with the software scene graph unless QT_QPA_PLATFORM says
// otherwise; figures are printed, never asserted.
//
//   ui setup

#include "app/shell/app_controller.h"
#include "app/helpers/model_fixtures.h"
#include "app/host_window/host_model.h"
#include "app/shell/helpers/fixture_models.h"
#include "app/shell/qt_main_thread.h"
#include "panels/qr_code_image.h"
#include "ui/helpers/offscreen_render.h"
#include "ui_bench_support.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace velvane::bench {
namespace {

// What the engine does with the draft name, without an engine: each edit is published back.
class EchoHostCommands final : public testing::RecordingHostCommands {
public:
    explicit EchoHostCommands(testing::HostStateFixture& state) { this->state = &state; }
    void setDraftPartyName(std::string name) override {
        RecordingHostCommands::setDraftPartyName(name);
        state->publish(engine::StateGroup::party,
                       [&](engine::HostPublishedState& s) { s.party.draftPartyName = std::move(name); });
    }
};

void settleFor(QGuiApplication& app, int milliseconds) {
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < milliseconds) app.processEvents(QEventLoop::AllEvents, 50);
}

}  // namespace

int runSetupBench(QGuiApplication& app) {
    // The host window's model over published state that the typing edits, as the engine would.
    app::QtMainThread main;
    testing::HostStateFixture hostState;
    EchoHostCommands hostCommands(hostState);
    app::HostModel hostModel(main, hostState, hostCommands);
    testing::FixtureModels djFixture;  // its DJ page model, for the main window
    app::AppController controller(nullptr);  // the role moves do nothing here
    app::AppController::install(&controller);
    QQmlApplicationEngine engine;  // goes before the models
    QQuickWindow* window = loadMainWindow(engine, hostModel, djFixture.dj);
    if (!window) return 1;
    // Let the first frames and the window sizer settle before typing.
    settleFor(app, 1000);
    controller.chooseHost();
    settleFor(app, 1000);
    QQuickItem* field = testing::findNamedItem(window->contentItem(), QStringLiteral("partyNameField"));
    if (!field) {
        std::printf("ui setup: no party-name field found\n");
        return 1;
    }
    field->forceActiveFocus();
    settleFor(app, 200);

    const std::uint64_t encodesBefore = panels::qrEncodeCount();
    bool swapped = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] { swapped = true; });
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
        QCoreApplication::sendEvent(window, &press);
        QCoreApplication::sendEvent(window, &release);
        while (!swapped && clock.elapsed() < 1000) app.processEvents(QEventLoop::AllEvents, 5);
        if (swapped) frameMs.push_back(double(clock.nsecsElapsed()) / 1e6);
        else ++missed;
    }

    std::printf("ui setup page: 200 keystrokes into the party-name field\n");
    std::printf("  field holds %lld characters\n", static_cast<long long>(field->property("text").toString().size()));
    if (!frameMs.empty()) {
        std::sort(frameMs.begin(), frameMs.end());
        const auto at = [&](double q) { return frameMs[std::size_t(q * double(frameMs.size() - 1))]; };
        std::printf("  key to next frame ms: p50 %.2f, p99 %.2f, max %.2f (%zu samples)\n", at(0.5), at(0.99),
                    frameMs.back(), frameMs.size());
    }
    if (missed > 0) std::printf("  keystrokes without a frame within 1 s: %d\n", missed);
    std::printf("  QR encodes while typing: %llu\n",
                static_cast<unsigned long long>(panels::qrEncodeCount() - encodesBefore));
    return 0;
}

}  // namespace velvane::bench
