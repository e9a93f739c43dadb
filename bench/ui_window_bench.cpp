// The main window as the application shows it while a party is live: Main.qml in the host
// role, the dashboard with all three channels streaming and no phones (no guests, no
// reactions). The channels' meters are fed from another thread every 20 ms, as the audio queue
// feeds them. Three phases:
//   music      every channel plays something that moves (the bars change at every tick);
//   silence    every channel streams silence (the bars rest at their floor);
//   reactions  music, and 6 reaction bubbles a second on each channel.
// Printed per phase: the window's CPU (the whole process less the feeding thread: the GUI
// thread, and the render and rasteriser threads where the scene graph has them), the GUI
// thread's alone, the frames drawn and their frame times. The scene graph is the software
// renderer unless VELVANE_UI_BENCH_BACKEND says otherwise (ui_bench.cpp).
//
//   ui window           VELVANE_UI_BENCH_SECONDS=10 ui window    (each phase; default 20)
//   QT_QPA_PLATFORM=xcb VELVANE_UI_BENCH_BACKEND=qt ui window    on an X display, as Qt picks
//   QT_QPA_PLATFORM=xcb VELVANE_UI_BENCH_BACKEND=app ui window   …as the application picks

#include "app/shell/app_controller.h"
#include "app/helpers/dashboard_states.h"
#include "app/helpers/model_fixtures.h"
#include "app/helpers/scripted_controls_port.h"
#include "app/host_window/host_model.h"
#include "app/shell/helpers/fixture_models.h"
#include "app/shell/qt_main_thread.h"
#include "audio/core/playback_spectrum.h"
#include "protocol/audio_packet.h"
#include "ui_bench_support.h"
#include "ui_live_party.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryFile>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace velvane::bench {
namespace {

double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The three channels streaming (red this computer's audio, green Sync Check, blue a file), the
// monitor off, nobody in the party and no reactions yet.
void fillQuietLiveParty(HostPublishedState& s) {
    testing::fillLiveDashboard(s, platform::systemWallClock().now());
    s.channels.channels[1].source = protocol::VelvaneAudioSource::syncCheck();
    s.channels.channels[2].source = protocol::VelvaneAudioSource::chosenFile();
    for (auto& channel : s.channels.channels) channel.isStreaming = true;
    s.channels.hearWhatCrowdHears = false;
    s.channels.monitorMuteMask = 0;
    s.channels.monitorSoloMask = 0;
    s.guests.guests.clear();
    s.party.channelBubbles.clear();
    s.party.reactionSummary = {};
}

// 20 ms of something like music on `channel`: a bass note and a melody note that change every
// quarter second, under a kick every half second, with a little noise.
class MusicSource {
public:
    explicit MusicSource(std::size_t channel) : channel_(channel), rng_(unsigned(channel) + 1) {}

    std::vector<std::uint8_t> frame(bool silent) {
        std::vector<std::uint8_t> bytes(protocol::kPCMFrameBytes);
        constexpr std::size_t kSamples = protocol::kPCMFrameBytes / 4;
        for (std::size_t i = 0; i < kSamples; ++i, ++sample_) {
            double value = 0;
            if (!silent) {
                const double t = double(sample_) / 48000.0;
                const auto step = static_cast<std::size_t>(t * 4) + channel_;
                static constexpr double kBass[] = {55, 65.4, 73.4, 49};
                static constexpr double kMelody[] = {440, 523.3, 659.3, 587.3, 392, 880, 784};
                const double kick = std::exp(-std::fmod(t, 0.5) * 18);
                value = 0.30 * kick * std::sin(2 * std::numbers::pi * 60 * t) +
                        0.20 * std::sin(2 * std::numbers::pi * kBass[step % 4] * t) +
                        0.15 * std::sin(2 * std::numbers::pi * kMelody[step % 7] * t) +
                        0.05 * noise_(rng_);
            }
            const auto bits =
                static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(std::clamp(value, -1.0, 1.0) * 30000)));
            for (std::size_t c = 0; c < 2; ++c) {
                bytes[i * 4 + c * 2] = static_cast<std::uint8_t>(bits & 0xFF);
                bytes[i * 4 + c * 2 + 1] = static_cast<std::uint8_t>(bits >> 8);
            }
        }
        return bytes;
    }

private:
    std::size_t channel_;
    std::size_t sample_ = 0;
    std::mt19937 rng_;
    std::uniform_real_distribution<double> noise_{-1.0, 1.0};
};

// Which scene graph draws the window, with the OpenGL renderer's name where it is OpenGL.
QString describeBackend(QQuickWindow& window) {
    auto* renderer = window.rendererInterface();
    if (!renderer) return QStringLiteral("unknown");
    switch (renderer->graphicsApi()) {
        case QSGRendererInterface::Software: return QStringLiteral("software renderer");
        case QSGRendererInterface::OpenGL: return QStringLiteral("OpenGL (QSG_INFO=1 names the renderer)");
        default: return QStringLiteral("graphics API %1").arg(int(renderer->graphicsApi()));
    }
}

}  // namespace

void prepareWindowBenchScreen() {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
    // The offscreen platform's own screen is 800 x 800, where the window sizer would shrink
    // the host window; this one holds its 1280 x 800. Kept to the end of the process.
    static QTemporaryFile config;
    if (!config.open()) return;
    config.write(R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 1600, "height": 1200,)"
                 R"( "logicalDpi": 96, "logicalBpi": 96, "dpr": 1}]})");
    config.flush();
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(config.fileName()));
}

int runWindowBench(QGuiApplication& app) {
    const int seconds = benchSeconds(20);
    app::QtMainThread main;
    testing::HostStateFixture state;
    testing::RecordingHostCommands commands;
    testing::ScriptedControlsPort controls;
    fillQuietLiveParty(state.edit());
    app::HostModel model(main, state, commands);
    testing::FixtureModels djFixture;  // its DJ page model, for the main window
    model.setChannelControls(&controls);
    app::AppController controller(nullptr);  // the role moves do nothing here
    app::AppController::install(&controller);
    controller.chooseHost();

    QQmlApplicationEngine engine;
    auto* window = loadMainWindow(engine, model, djFixture.dj);
    if (!window) return 1;

    Measure measure;
    measureFrames(*window, app, measure);

    // The meters, fed every 20 ms from a thread of their own (the audio queue's part).
    std::atomic<bool> feeding{true};
    std::atomic<bool> silent{false};
    std::atomic<double> feederCpu{0};
    std::thread feeder([&] {
        std::vector<MusicSource> sources{MusicSource(0), MusicSource(1), MusicSource(2)};
        auto next = std::chrono::steady_clock::now();
        while (feeding.load()) {
            for (std::size_t c = 0; c < sources.size(); ++c) controls.spectra[c]->ingest(sources[c].frame(silent), 48000);
            feederCpu = cpuSeconds(RUSAGE_THREAD);
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
        }
    });

    BusyParty party(state);
    QTimer reactions;
    int nextChannel = 0;
    QObject::connect(&reactions, &QTimer::timeout, &app,
                     [&] { party.react(protocol::kAllChannels[std::size_t(nextChannel++ % 3)]); });

    runFor(2000);  // the window sizer's size, the first frames
    std::printf("the main window, live party, three channels streaming, no phones: %dx%d, %s\n", window->width(),
                window->height(), qPrintable(describeBackend(*window)));

    const auto phase = [&](const char* name) {
        measure.clear();
        const double gui = cpuSeconds(RUSAGE_THREAD);
        const double process = cpuSeconds(RUSAGE_SELF) - feederCpu;
        QElapsedTimer wall;
        wall.start();
        runFor(seconds * 1000);
        const double elapsed = double(wall.nsecsElapsed()) / 1e9;
        const double windowCpu = cpuSeconds(RUSAGE_SELF) - feederCpu - process;
        printPhase(name, elapsed, cpuSeconds(RUSAGE_THREAD) - gui, measure);
        std::printf("  window CPU (process less the feeding thread): %.3f s = %.2f %% of a core\n", windowCpu,
                    100.0 * windowCpu / elapsed);
    };

    phase("music: the bars move at every tick");
    silent = true;
    runFor(2000);  // the bars settle at their floor
    phase("silence: the bars rest");
    silent = false;
    reactions.start(1000 / 18);  // 6 a second on each of three channels
    runFor(1000);
    phase("music and 6 reactions a second per channel");
    reactions.stop();

    feeding = false;
    feeder.join();
    return 0;
}

}  // namespace velvane::bench
