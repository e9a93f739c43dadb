// The channel controls over a real host engine on loopback (virtual time, scripted devices):
// the window's model through the engine port, and the controls' bridge answering its open
// panels as the user would. A folder chosen in the start chooser plays at once; an unreadable
// folder or file leaves the old one with the engine's error. (The song count rising during a
// scan is the engine's test: on virtual time the whole scan is one task, so the model folds its
// counts into one turn.)
// The engine's headers before Qt's: a member named emit meets Qt's macro otherwise.
#include "engine/helpers/crowd_library.h"
#include "engine/helpers/sources_fixture.h"

#include "app/host_window/host_model.h"
#include "app/common/host_model_ports.h"
#include "panels/channel_controls_bridge.h"

#include <gtest/gtest.h>

#include <QUrl>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace velvane::panels {
namespace {

namespace fs = std::filesystem;
using engine::testing::SourcesFixture;

// A live engine with its party on loopback, and the window's model and one control's bridge
// over it, all on the engine's main queue.
class ControlsOverEngine : public ::testing::Test {
protected:
    ControlsOverEngine() : s(options()) {
        s.f.prepare();
        s.f.startParty("Roof");
        s.f.onMain([&](engine::HostEngine& e) {
            e.setMode(engine::HostMode::live);
            port = std::make_unique<app::HostEnginePort>(s.f.engine);
            model = std::make_unique<app::HostModel>(e.mainQueue(), *port, *port);
            model->setChannelControls(port.get());
            bridge = std::make_unique<ChannelControlsBridge>();
            bridge->setHost(model.get());
            QObject::connect(bridge.get(), &ChannelControlsBridge::panelRequested,
                             [this](const QString& title, bool, bool, const QStringList&, const QUrl&) {
                                 panels.push_back(title.toStdString());
                             });
            QObject::connect(bridge.get(), &ChannelControlsBridge::chooserDone, [this] { ++chooserDone; });
        });
        s.f.runDue();
    }
    ~ControlsOverEngine() override {
        s.f.onMain([&](engine::HostEngine&) {
            bridge.reset();
            model.reset();
            port.reset();
        });
    }

    SourcesFixture::Options options() {
        SourcesFixture::Options o;
        o.adjust = engine::testing::crowdOptions().adjust;
        return o;
    }
    template <class Fn>
    void onMain(Fn fn) {
        s.f.onMain([&](engine::HostEngine&) { fn(); });
    }
    QUrl url(const fs::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }

    SourcesFixture s;
    std::unique_ptr<app::HostEnginePort> port;
    std::unique_ptr<app::HostModel> model;
    std::unique_ptr<ChannelControlsBridge> bridge;
    std::vector<std::string> panels;
    int chooserDone = 0;
};

TEST_F(ControlsOverEngine, AFolderChosenInTheChooserPlaysAtOnce) {
    const auto folder = engine::testing::makeMusicFolder(3);
    onMain([&] { bridge->pickStartOption(0, "crowdQueue", false); });
    ASSERT_EQ(panels, std::vector<std::string>{"Choose a music folder for Crowd Queue"});
    EXPECT_EQ(chooserDone, 0) << "the chooser waits for the panel";
    onMain([&] { bridge->panelAccepted({url(folder)}); });
    EXPECT_EQ(chooserDone, 1);
    const auto state = s.f.state();
    EXPECT_EQ(state.status.lastError, std::nullopt);
    EXPECT_TRUE(state.channels.channels[0].isStreaming);
    EXPECT_EQ(state.channels.channels[0].source, protocol::VelvaneAudioSource::crowdQueue());
    EXPECT_TRUE(s.f.waitUntil([&] { return s.f.state().party.queueLibraryCount == 3; }));

    // With the folder in place the next channel starts without a panel.
    onMain([&] { bridge->pickStartOption(1, "crowdQueue", false); });
    EXPECT_EQ(panels.size(), 1u);
    EXPECT_TRUE(s.f.state().channels.channels[1].isStreaming);
}

TEST_F(ControlsOverEngine, AnUnreadableFolderShowsTheErrorAndKeepsTheOldOne) {
    const auto folder = engine::testing::makeMusicFolder(2);
    onMain([&] { ASSERT_TRUE(model->setCrowdQueueFolder(folder)); });
    ASSERT_TRUE(s.f.waitUntil([&] { return s.f.state().party.queueLibraryCount == 2; }));
    onMain([&] { EXPECT_FALSE(model->setCrowdQueueFolder(folder.parent_path() / "Gone")); });
    s.f.runDue();
    onMain([&] {
        EXPECT_EQ(model->statusTexts().lastError, QStringLiteral("Can't read the music folder \u201cGone\u201d."));
        EXPECT_EQ(port->crowdQueueFolder(), std::optional(folder));
        EXPECT_EQ(model->party().queueLibraryCount, 2);
    });

    // A file chosen that cannot be opened: the engine's error, nothing starts, the old file stays.
    onMain([&] { bridge->pickStartOption(2, "chooseFile", false); });
    ASSERT_EQ(panels.back(), "Choose a track");
    onMain([&] { bridge->panelAccepted({url(folder / "missing.mp3")}); });
    const auto state = s.f.state();
    EXPECT_EQ(state.status.lastError,
              std::optional<std::string>("Audio file not found. Choose a track in Settings or with Choose file\u2026"));
    EXPECT_FALSE(state.channels.channels[2].isStreaming);
    EXPECT_EQ(state.party.chosenFileURL, std::nullopt);
    EXPECT_EQ(chooserDone, 1);
}

// The chooser was drawn with a test track whose file is deleted before the pick: the pick says
// why it cannot play, as a running track whose file went does, and nothing starts.
TEST_F(ControlsOverEngine, ATrackWhoseFileWentAfterTheChooserOpenedSaysWhy) {
    const auto file = s.makeFile("Warm-up.wav", audio::testing::fakeFile(std::vector<std::int16_t>(960 * 2, 0)));
    const auto track = s.addTestTrack("Warm-up", file);
    s.f.runDue();
    const QString option = QStringLiteral("testTrack-") + QString::fromStdString(track.upperText());
    onMain([&] {
        const auto rows = model->startChooser(0).value(QStringLiteral("rows")).toList();
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const QVariant& row) {
            return row.toMap().value(QStringLiteral("id")).toString() == option;
        })) << "the chooser offers the track";
    });
    fs::remove(file);
    onMain([&] { bridge->pickStartOption(0, option, false); });
    s.f.runDue();
    const auto state = s.f.state();
    EXPECT_EQ(state.status.lastError, std::optional<std::string>("Test track file not found for RED: " + file.string()));
    EXPECT_FALSE(state.channels.channels[0].isStreaming);
    EXPECT_EQ(chooserDone, 1);
}

}  // namespace
}  // namespace velvane::panels
