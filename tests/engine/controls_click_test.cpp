// Click mode and the stream settings on a whole engine: the schedules guests receive (epochs
// and copies), what the local click player plays and stops, the settings as the guests and the
// audio snapshot see them, and the sync-check grid's sends.
#include "engine/control_rules.h"
#include "engine/helpers/controls_fakes.h"
#include "engine/helpers/engine_test_access.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velvane::engine {
namespace {

using namespace std::chrono_literals;
using protocol::VelvaneAudioSource;
using protocol::VelvaneMessage;
using testing::ControlDevices;
using testing::controlsOptions;
using testing::EngineFixture;
using testing::only;
using testing::receivedOver;

// A live party with one guest that said hello; its greeting is drained.
struct LiveParty {
    explicit LiveParty(ControlDevices& devices) : f(controlsOptions(devices)) {
        f.prepare();
        f.startParty("Roof");
        guest = f.guest();
        guest->hello("Anna", 2);
        (void)guest->receiveKind<VelvaneMessage::HelloAck>(f.pump());
        (void)receivedOver(f, *guest, 300ms);
    }
    EngineFixture f;
    std::unique_ptr<network::testing::ScriptedPeer> guest;
};

TEST(ClickMode, EachStartAnnouncesANewEpochTwoSecondsAheadWithFiveCopies) {
    ControlDevices devices;
    LiveParty party(devices);
    auto& f = party.f;
    ASSERT_EQ(f.state().party.mode, HostMode::live);
    const auto before = f.read([](HostEngine& e) { return e.tools().playEpoch(); });

    const auto firstCall = f.loop().clock().nowNs();
    f.onMain([](HostEngine& e) { e.tools().startClick(); });
    // Live mode switched to click mode first.
    EXPECT_EQ(f.state().party.mode, HostMode::click);
    EXPECT_TRUE(f.state().party.isPlaying);
    EXPECT_EQ(f.state().status.status, "Playing click at 60 BPM \u00B7 4/4");
    auto plays = only<VelvaneMessage::Play>(receivedOver(f, *party.guest, 400ms));
    ASSERT_EQ(plays.size(), 5u);
    for (const auto& play : plays) {
        EXPECT_EQ(play, (VelvaneMessage::Play{firstCall + 2'000'000'000, 60, 240, before + 1}));
    }

    const auto secondCall = f.loop().clock().nowNs();
    f.onMain([](HostEngine& e) { e.tools().startClick(); });
    plays = only<VelvaneMessage::Play>(receivedOver(f, *party.guest, 400ms));
    ASSERT_EQ(plays.size(), 5u);
    EXPECT_EQ(plays[0], (VelvaneMessage::Play{secondCall + 2'000'000'000, 60, 240, before + 2}));
    EXPECT_EQ(f.read([](HostEngine& e) { return e.tools().lastPlay(); }),
              (network::HostPlayState{secondCall + 2'000'000'000, 60, 240, before + 2}));

    // A guest arriving later gets the schedule from the play state.
    auto late = f.guest();
    late->hello("Ben", 2);
    auto play = late->receiveKind<VelvaneMessage::Play>(f.pump());
    ASSERT_TRUE(play);
    EXPECT_EQ(play->epoch, before + 2);

    // Stop: the next epoch with three copies, and no schedule for later guests.
    f.onMain([](HostEngine& e) { e.tools().stopClick(); });
    const auto stops = only<VelvaneMessage::Stop>(receivedOver(f, *party.guest, 400ms));
    ASSERT_EQ(stops.size(), 3u);
    EXPECT_EQ(stops[0].epoch, before + 3);
    EXPECT_FALSE(f.state().party.isPlaying);
    EXPECT_FALSE(f.read([](HostEngine& e) { return e.tools().lastPlay(); }));
}

// The first frame of a click lands at the request's playout time.
float clickAt(ControlDevices& devices, platform::HostNanos beatNs) {
    const auto rendered = audio::testing::FakeAudioOutput::pull(devices.click, 256, beatNs);
    return rendered.left[0];
}

TEST(ClickMode, TheLocalPlayerPlaysTheBeatsWithAccentsAndStopClickSilencesIt) {
    ControlDevices devices;
    EngineFixture f(controlsOptions(devices));
    f.prepare();
    f.runDue();
    ASSERT_TRUE(devices.click.running);
    f.onMain([](HostEngine& e) { e.tools().startClick(); });
    f.runDue();
    const auto start = f.read([](HostEngine& e) { return e.tools().lastPlay()->startHostNs; });
    // Each beat is heard on its instant: every fourth accented (0.95), the others plain (0.42).
    for (std::uint64_t beat = 0; beat < 240; ++beat) {
        ASSERT_FLOAT_EQ(clickAt(devices, start + beat * 1'000'000'000), beat % 4 == 0 ? 0.95f : 0.42f) << beat;
    }
    EXPECT_FLOAT_EQ(clickAt(devices, start + 240'000'000'000), 0.0f);

    // Stopped halfway through a new schedule: nothing more is heard.
    f.onMain([](HostEngine& e) { e.tools().startClick(); });
    f.runDue();
    const auto again = f.read([](HostEngine& e) { return e.tools().lastPlay()->startHostNs; });
    EXPECT_FLOAT_EQ(clickAt(devices, again), 0.95f);
    f.onMain([](HostEngine& e) { e.tools().stopClick(); });
    f.runDue();
    EXPECT_FLOAT_EQ(clickAt(devices, again + 1'000'000'000), 0.0f);
    EXPECT_TRUE(devices.click.running);  // its output keeps running for the next click
    EXPECT_EQ(f.state().status.status, "Stopped");
}

TEST(ClickMode, ALocalStartFailureIsReportedAndTheScheduleStands) {
    ControlDevices devices;
    EngineFixture f(controlsOptions(devices));
    f.prepare();
    f.runDue();
    devices.click.running = false;
    devices.click.failStartWith = "Connection refused";
    f.onMain([](HostEngine& e) { e.tools().startClick(); });
    EXPECT_FALSE(f.state().status.lastError);  // the start runs on the sources queue
    f.runDue();
    EXPECT_EQ(f.state().status.lastError, "Schedule: Connection refused");
    EXPECT_TRUE(f.state().party.isPlaying);
    EXPECT_TRUE(f.read([](HostEngine& e) { return e.tools().lastPlay(); }));
}

// The click test stops every channel; live audio brings back those it stopped, and no other.
TEST(ClickMode, LiveAudioStartsAgainTheChannelsTheClickTestStopped) {
    ControlDevices devices;
    LiveParty party(devices);
    auto& f = party.f;
    f.onMain([](HostEngine& e) {
        e.channels().chooseSource(VelvaneAudioSource::syncCheck(), VelvaneChannel::red);
        e.channels().chooseSource(VelvaneAudioSource::syncCheck(), VelvaneChannel::blue);  // red's goes off
        e.channels().chooseSource(VelvaneAudioSource::syncCheck(), VelvaneChannel::green);
    });
    auto streaming = [&] {
        std::vector<bool> out;
        for (const auto& c : f.state().channels.channels) out.push_back(c.isStreaming);
        return out;
    };
    ASSERT_EQ(streaming(), (std::vector<bool>{false, true, false}));

    f.onMain([](HostEngine& e) { e.setMode(HostMode::click); });
    EXPECT_EQ(streaming(), (std::vector<bool>{false, false, false}));
    f.onMain([](HostEngine& e) { e.setMode(HostMode::live); });
    EXPECT_EQ(streaming(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(f.state().channels.channels[1].source, VelvaneAudioSource::syncCheck());
    EXPECT_EQ(f.state().logs.partyEvents.back().kind, "channel-start");
    EXPECT_EQ(f.state().logs.partyEvents.back().detail, "GREEN Sync Check");

    // Back and forth again with nothing streaming: nothing starts.
    f.onMain([](HostEngine& e) {
        e.channels().stopChannel(VelvaneChannel::green);
        e.setMode(HostMode::click);
        e.setMode(HostMode::live);
    });
    EXPECT_EQ(streaming(), (std::vector<bool>{false, false, false}));
}

TEST(StreamSettings, ClampedValuesReachTheSnapshotAndTheAnnouncedConfiguration) {
    ControlDevices devices;
    LiveParty party(devices);
    auto& f = party.f;
    // The core applies a configuration on its network queue.
    auto config = [&] {
        f.runDue();
        return f.read([](HostEngine& e) { return e.network()->streamConfig(); });
    };

    f.onMain([](HostEngine& e) { e.channels().setOpusBitrate(192000); });
    EXPECT_EQ(f.state().channels.opusBitrate, 160000);
    EXPECT_EQ(config().bitrate, 160000u);
    f.onMain([](HostEngine& e) { e.channels().setOpusBitrate(96000); });
    EXPECT_EQ(f.state().channels.opusBitrate, 128000);
    EXPECT_EQ(f.read([](HostEngine& e) { return e.shared().audio.copy().bitrate; }), 128000);
    auto announced = only<VelvaneMessage::StreamConfig>(receivedOver(f, *party.guest, 200ms));
    ASSERT_FALSE(announced.empty());
    EXPECT_EQ(announced.back().config.bitrate, 128000u);

    f.onMain([](HostEngine& e) { e.channels().setCodec(protocol::VelvaneCodec::pcm16); });
    EXPECT_EQ(config().codec, 0);
    EXPECT_EQ(config().fec, 0);
    EXPECT_EQ(f.read([](HostEngine& e) { return e.shared().audio.copy().codec; }), protocol::VelvaneCodec::pcm16);

    for (const auto& [in, out] : {std::pair{100.0, 300.0}, {2000.0, 1500.0}, {900.5, 900.5}}) {
        f.onMain([in = in](HostEngine& e) { e.channels().setBufferDelay(in); });
        EXPECT_EQ(f.state().channels.bufferDelayMs, out);
        EXPECT_EQ(f.read([](HostEngine& e) { return e.shared().audio.copy().delayMs; }), out);
    }
}

void putSyncCheckOn(EngineFixture& f, VelvaneChannel channel, bool streaming) {
    f.onMain([=](HostEngine& e) {
        e.edit(StateGroup::channels, [&](HostPublishedState& s) {
            auto& c = s.channels.channels[protocol::rawValue(channel)];
            c.source = VelvaneAudioSource::syncCheck();
            c.isStreaming = streaming;
            s.channels.syncCheckRunning = streaming;
        });
    });
}

TEST(SyncCheckState, ADelayChangeReannouncesTheGridAndTheWelcomeCarriesIt) {
    ControlDevices devices;
    LiveParty party(devices);
    auto& f = party.f;
    // Not running: a delay change sends no grid.
    f.onMain([](HostEngine& e) { e.channels().setBufferDelay(900); });
    EXPECT_TRUE(only<VelvaneMessage::SyncCheckState>(receivedOver(f, *party.guest, 200ms)).empty());

    putSyncCheckOn(f, VelvaneChannel::green, true);
    f.onMain([](HostEngine& e) { e.channels().setBufferDelay(1000); });
    auto grids = only<VelvaneMessage::SyncCheckState>(receivedOver(f, *party.guest, 200ms));
    ASSERT_EQ(grids.size(), 2u);
    EXPECT_EQ(grids[0].state, (protocol::SyncCheckStateWire{1, 1, 0, 60, 240}));

    // One guest alone.
    f.onMain([id = party.guest->id()](HostEngine& e) { e.channels().sendSyncCheckState(id); });
    grids = only<VelvaneMessage::SyncCheckState>(receivedOver(f, *party.guest, 100ms));
    EXPECT_EQ(grids.size(), 1u);

    // The welcome: the grid of the channel holding the Sync Check, stopped there.
    putSyncCheckOn(f, VelvaneChannel::blue, false);
    f.onMain([](HostEngine& e) {
        e.edit(StateGroup::channels, [](HostPublishedState& s) { s.channels.channels[1] = initialChannels()[1]; });
    });
    party.guest->subscribe(0);
    grids = only<VelvaneMessage::SyncCheckState>(receivedOver(f, *party.guest, 200ms));
    ASSERT_EQ(grids.size(), 1u);
    EXPECT_EQ(grids[0].state, (protocol::SyncCheckStateWire{2, 0, 0, 60, 240}));

    // Outside a live party nothing goes out.
    f.onMain([](HostEngine& e) { e.endParty(); });
    (void)receivedOver(f, *party.guest, 200ms);  // the Sync Check's own stop, while still live
    f.onMain([](HostEngine& e) { EngineTestAccess::broadcastSyncCheckState(e); });
    EXPECT_TRUE(only<VelvaneMessage::SyncCheckState>(receivedOver(f, *party.guest, 200ms)).empty());
}

}  // namespace
}  // namespace velvane::engine
