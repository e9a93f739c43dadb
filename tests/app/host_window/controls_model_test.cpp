// The host model's side of the channel controls over published state and a scripted port:
// the controls' revision moves only when what they read changed, and the level meters are
// re-read at every channels change but notified only when one is another meter.
#include "app/host_window/helpers/controls_fixture.h"
#include "app/shell/qt_main_thread.h"
#include "ui/helpers/qt_test_app.h"

#include <gtest/gtest.h>

namespace velvane::testing {
namespace {

using engine::HostPublishedState;
using engine::StateGroup;
using protocol::VelvaneChannel;

TEST(HostModelControls, TheRevisionMovesOnlyWithWhatTheControlsRead) {
    qtTestApp();
    app::QtMainThread main;
    HostStateFixture state;
    RecordingHostCommands commands;
    ScriptedControlsPort port;
    app::HostModel model(main, state, commands);
    model.setChannelControls(&port);
    int revisions = 0;
    int spectra = 0;
    QObject::connect(&model, &app::HostModel::controlsRevisionChanged, [&] { ++revisions; });
    QObject::connect(&model, &app::HostModel::spectraChanged, [&] { ++spectra; });
    ASSERT_EQ(model.spectra().size(), 3);

    struct Case {
        const char* what;
        StateGroup group;
        std::function<void(HostPublishedState&)> edit;
        int revisions;
        int spectra;
    };
    const auto dj = [] {
        dj::RemoteDJInfo info;
        info.name = "Ana";
        return info;
    }();
    const std::vector<Case> cases = {
        {"the focused channel", StateGroup::party,
         [](HostPublishedState& s) { s.party.focusedChannel = VelvaneChannel::green; }, 0, 0},
        {"a caption", StateGroup::channels,
         [](HostPublishedState& s) { s.channels.channelCaptions[VelvaneChannel::red] = "Warm-up"; }, 0, 0},
        {"a test track", StateGroup::party,
         [](HostPublishedState& s) { s.party.testTracks.push_back({protocol::Uuid::random(), "/t/a.mp3", "A"}); }, 1, 0},
        {"a DJ asks", StateGroup::djs, [&](HostPublishedState& s) { s.djs.pendingDJs.push_back(dj); }, 1, 0},
        {"a source", StateGroup::channels,
         [](HostPublishedState& s) { s.channels.channels[1].source = protocol::VelvaneAudioSource::system(); }, 1, 0},
        {"the chosen file's title", StateGroup::party,
         [](HostPublishedState& s) { s.party.chosenFileTitle = "Night Drive"; }, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        revisions = spectra = 0;
        state.publish(c.group, c.edit);
        runOneTurn();
        EXPECT_EQ(revisions, c.revisions);
        EXPECT_EQ(spectra, c.spectra);
    }

    // The monitor now hears green: its meter takes the channel's place at the next channels change.
    const auto before = model.spectra();
    port.spectra[1] = std::make_shared<audio::PlaybackSpectrum>();
    revisions = spectra = 0;
    state.publish(StateGroup::channels, [](HostPublishedState& s) { s.channels.hearWhatCrowdHears = true; });
    runOneTurn();
    EXPECT_EQ(spectra, 1);
    EXPECT_EQ(revisions, 0);
    EXPECT_EQ(model.spectra()[0], before[0]);
    EXPECT_NE(model.spectra()[1], before[1]);
}

}  // namespace
}  // namespace velvane::testing
