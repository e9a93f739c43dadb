// What the window asks of a channel: start (and its refusals), stop, the source switch and the
// menu's pick, titles, listener counts and the join code.

#include "engine/helpers/sources_fixture.h"

#include "engine/helpers/crowd_library.h"

#include "network/join_code.h"
#include "engine/helpers/channels.h"

#include <gtest/gtest.h>

namespace velvane::engine {
namespace {

using audio::testing::fakeFile;
using protocol::VelvaneAudioSource;
using protocol::VelvaneChannel;
using testing::SourcesFixture;

using testing::kBlue;
using testing::kGreen;
using testing::kRed;

// Reduces the party log to its kind and detail pairs in stored order, so one comparison catches a
// missing, extra or reordered event.
std::vector<std::pair<std::string, std::string>> publishedEvents(const HostPublishedState& state) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& event : state.logs.partyEvents) out.emplace_back(event.kind, event.detail);
    return out;
}

// GoogleTest builds a new object for each test, so every test starts with its own engine and an
// empty history. The tests read channels by position: index 0 is red, 1 is green, 2 is blue.
class ChannelControl : public ::testing::Test {
protected:
    void SetUp() override { s.prepareLive(); }
    SourcesFixture s;
};

// Each case prepares blue, snapshots the state, tries to start and snapshots again. The error text
// may differ between the two; channels, status line and party log must not.
TEST_F(ChannelControl, RefusalsSetOnlyTheirText) {
    struct Case {
        std::string name;
        VelvaneAudioSource source;
        bool liveMode;
        std::optional<std::string> text;  // none: refused without a text
    };
    // This id was never added to the track list, while deletedTrack is listed but has lost its
    // file. The two are refused differently: the first silently, the second with the path.
    const auto goneTrack = protocol::Uuid::random();
    // 960 sample frames of two channels, which is 20 ms of silence at 48 kHz. The file exists
    // while the track is added and is removed afterwards, so the list still holds a path that
    // leads nowhere.
    const auto deletedFile = s.makeFile("Deleted.wav", fakeFile(std::vector<std::int16_t>(960 * 2, 0)));
    const auto deletedTrack = s.addTestTrack("Deleted", deletedFile);
    std::filesystem::remove(deletedFile);
    // The click mode case uses system audio because that source needs no file or folder, which
    // leaves the mode as the only ground for refusal.
    const std::vector<Case> cases = {
        {"click mode", VelvaneAudioSource::system(), false, "Switch to Live audio to start a channel."},
        {"no source", VelvaneAudioSource::off(), true, "BLUE has no source."},
        {"no chosen file", VelvaneAudioSource::chosenFile(), true,
         "Audio file not found. Choose a track in Settings or with Choose file\u2026"},
        {"no music folder", VelvaneAudioSource::crowdQueue(), true, "Choose a music folder for Crowd Queue."},
        {"test track no longer listed", VelvaneAudioSource::testTrack(goneTrack), true, std::nullopt},
        {"test track whose file was deleted", VelvaneAudioSource::testTrack(deletedTrack), true,
         "Test track file not found for BLUE: " + deletedFile.string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.f.onMain([&](HostEngine& e) {
            // The mode is written straight into the state. Going through setMode would also stop
            // and restart channels, and that would blur what the start itself changed.
            e.edit(StateGroup::party, [&](HostPublishedState& st) {
                st.party.mode = c.liveMode ? HostMode::live : HostMode::click;
            });
            // Without this reset a text would carry over: the unlisted track, which expects none,
            // would still show the music folder message of the case before it.
            e.edit(StateGroup::status, [](HostPublishedState& st) { st.status.lastError.reset(); });
        });
        // The source is set before the first snapshot, so that change does not count as an effect
        // of the refused start.
        s.setChannel(kBlue, c.source);
        const auto before = s.f.state();
        s.start(kBlue);
        // Work the start may have queued runs before the second snapshot, so a late side effect is
        // caught too.
        s.f.runDue();
        const auto after = s.f.state();
        EXPECT_EQ(after.status.lastError, c.text);
        EXPECT_EQ(after.channels.channels, before.channels.channels);
        EXPECT_EQ(after.status.status, before.status.status);
        EXPECT_EQ(after.logs.partyEvents.size(), before.logs.partyEvents.size());
    }
}

// Stands outside the ChannelControl fixture because the engine needs the crowd options at
// construction, and that fixture builds its own with the defaults.
TEST(CrowdQueueStart, AChannelStartsRightAfterItsMusicFolderIsChosen) {
    SourcesFixture::Options options;
    options.adjust = testing::crowdOptions().adjust;
    SourcesFixture s(options);
    s.prepareLive();
    const auto folder = testing::makeMusicFolder(3);
    // The start chooser's order: the folder, then the source and the start, in one turn.
    s.f.onMain([&](HostEngine& e) {
        // All three calls share one main-thread turn, so nothing else queued there can run between
        // them. The start has to find the folder the first call has just set.
        e.tracks().setCrowdQueueFolder(folder);
        e.channels().setSource(VelvaneAudioSource::crowdQueue(), kRed);
        e.channels().startChannel(kRed);
    });
    const auto state = s.f.state();
    EXPECT_EQ(state.status.lastError, std::nullopt);
    EXPECT_TRUE(state.channels.channels[0].isStreaming);
    EXPECT_EQ(s.f.read([](HostEngine& e) { return e.tracks().crowdQueueFolder(); }), std::optional(folder));
    // The library count may arrive later than the start, so it is polled until the three files
    // made above are counted.
    EXPECT_TRUE(s.f.waitUntil([&] { return s.f.state().party.queueLibraryCount == 3; }));
}

TEST_F(ChannelControl, StartAndStopPublishTheStatusAndThePartyLog) {
    s.setChannel(kRed, VelvaneAudioSource::system());
    s.setChannel(kGreen, VelvaneAudioSource::syncCheck());
    s.f.onMain([](HostEngine& e) {
        e.edit(StateGroup::status, [](HostPublishedState& st) {
            // Stale values are planted so that the checks after the start prove it clears both; on
            // fields that were already empty they would pass without proving anything.
            st.status.lastError = "old";
            st.status.captureAlert = "old alert";
        });
    });
    s.start(kRed);
    auto state = s.f.state();
    EXPECT_TRUE(state.channels.channels[0].isStreaming);
    EXPECT_EQ(state.status.status, "Streaming RED");
    EXPECT_FALSE(state.status.lastError);
    EXPECT_FALSE(state.status.captureAlert);
    s.start(kGreen);
    // Red stops while green is still streaming, so the status must fall back to the remaining
    // channel. Only the stop of the last one makes it idle.
    s.stop(kRed);
    state = s.f.state();
    EXPECT_EQ(state.status.status, "Streaming GREEN") << "one channel still streams";
    EXPECT_EQ(state.channels.channels[0].source, VelvaneAudioSource::system()) << "a stopped channel keeps its source";
    s.stop(kGreen);
    state = s.f.state();
    EXPECT_EQ(state.status.status, "Live audio idle");
    // The list begins with a start although setChannel ran twice before it: that helper leaves no
    // source event, unlike setSource.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"channel-start", "RED This computer's audio"},
        {"channel-start", "GREEN Sync Check"},
        {"channel-stop", "RED (stopped by the host)"},
        {"channel-stop", "GREEN (stopped by the host)"},
    };
    EXPECT_EQ(publishedEvents(state), expected);
    EXPECT_EQ(s.f.countLog("channel start channel=RED source=This computer's audio"), 1u);
    EXPECT_EQ(s.f.countLog("channel stop channel=GREEN source=Sync Check reason=stopped by the host"), 1u);
}

// Click test stops every channel and live audio starts them again: each stop has its line
// with the reason, so the exported log never shows a channel starting twice in a row.
TEST_F(ChannelControl, ClickTestStopsAreLoggedBetweenTheStarts) {
    s.setChannel(kRed, VelvaneAudioSource::system());
    s.start(kRed);
    s.f.onMain([](HostEngine& e) { e.setMode(HostMode::click); });
    // Nothing calls start again here; the return to live mode alone must bring red back, and that
    // gives the third event below.
    s.f.onMain([](HostEngine& e) { e.setMode(HostMode::live); });
    s.f.runDue();
    const auto state = s.f.state();
    EXPECT_TRUE(state.channels.channels[0].isStreaming);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"channel-start", "RED This computer's audio"},
        {"channel-stop", "RED (Click test)"},
        {"channel-start", "RED This computer's audio"},
    };
    EXPECT_EQ(publishedEvents(state), expected);
    EXPECT_EQ(s.f.countLog("channel stop channel=RED source=This computer's audio reason=Click test"), 1u);
    const auto exported = s.f.read([](HostEngine& e) { return e.tools().partyLogExportText(); });
    const auto stop = exported.find("\tchannel-stop\tRED (Click test)\n");
    // This has to be an assert: the position is used below, and with npos the order check would
    // pass for any start found.
    ASSERT_NE(stop, std::string::npos) << exported;
    EXPECT_LT(exported.find("\tchannel-start\t"), stop);
    // Searching from the stop onwards finds the second start; a search from the beginning would
    // find the first one again.
    EXPECT_NE(exported.find("\tchannel-start\t", stop), std::string::npos);
}

// The steps share one engine and one growing party log, so each builds on the channels the
// previous step left, and the expected list is extended rather than rebuilt.
TEST_F(ChannelControl, SourceSwitches) {
    // The sync check moves to green: red (streaming it) goes off, its stop saying why.
    s.setChannel(kRed, VelvaneAudioSource::syncCheck());
    s.start(kRed);
    s.f.onMain([](HostEngine& e) { e.channels().setSource(VelvaneAudioSource::syncCheck(), kGreen); });
    auto state = s.f.state();
    EXPECT_EQ(state.channels.channels[0].source, VelvaneAudioSource::off());
    EXPECT_FALSE(state.channels.channels[0].isStreaming);
    EXPECT_FALSE(state.channels.channels[1].isStreaming) << "setting a source never starts a channel";
    // Green now holds the sync check but is stopped, and red has lost it, so no channel keeps the
    // click running.
    EXPECT_FALSE(state.channels.syncCheckRunning);
    std::vector<std::pair<std::string, std::string>> expected = {
        {"channel-start", "RED Sync Check"},
        {"channel-stop", "RED (Sync Check moved to GREEN)"},
        {"source", "GREEN \u2192 Sync Check"},
    };
    EXPECT_EQ(publishedEvents(state), expected);

    // Off on a streaming channel: channel-stop, then the source event.
    s.start(kGreen);
    s.f.onMain([](HostEngine& e) { e.channels().setSource(VelvaneAudioSource::off(), kGreen); });
    state = s.f.state();
    EXPECT_FALSE(state.channels.channels[1].isStreaming);
    expected.push_back({"channel-start", "GREEN Sync Check"});
    expected.push_back({"channel-stop", "GREEN (source set to Off)"});
    expected.push_back({"source", "GREEN \u2192 Off"});
    EXPECT_EQ(publishedEvents(state), expected);

    // A streaming channel switched to another source keeps streaming it.
    s.setChannel(kBlue, VelvaneAudioSource::syncCheck());
    s.start(kBlue);
    s.f.onMain([](HostEngine& e) { e.channels().setSource(VelvaneAudioSource::system(), kBlue); });
    // Lets the work queued by the switch run before the check that the click has stopped and the
    // system capture has taken over.
    s.f.runDue();
    state = s.f.state();
    EXPECT_TRUE(state.channels.channels[2].isStreaming);
    EXPECT_FALSE(state.channels.syncCheckRunning);
    EXPECT_TRUE(state.channels.systemCaptureRunning);
    EXPECT_EQ(publishedEvents(state).back(), std::make_pair(std::string("source"), std::string("BLUE \u2192 This computer's audio")));

    // The same source on a stopped channel logs nothing.
    const auto count = state.logs.partyEvents.size();
    // Red has been off since the sync check moved to green, so this sets the source it already
    // has.
    s.f.onMain([](HostEngine& e) { e.channels().setSource(VelvaneAudioSource::off(), kRed); });
    EXPECT_EQ(s.f.state().logs.partyEvents.size(), count);
}

// chooseSource both sets and starts, where setSource only sets. Picking the source a channel
// already streams must not restart it, which the unchanged event count shows.
TEST_F(ChannelControl, TheMenuStartsAStoppedChannelAndIgnoresTheSamePick) {
    s.f.onMain([](HostEngine& e) { e.channels().chooseSource(VelvaneAudioSource::syncCheck(), kGreen); });
    auto state = s.f.state();
    EXPECT_TRUE(state.channels.channels[1].isStreaming);
    const auto count = state.logs.partyEvents.size();
    s.f.onMain([](HostEngine& e) { e.channels().chooseSource(VelvaneAudioSource::syncCheck(), kGreen); });
    EXPECT_EQ(s.f.state().logs.partyEvents.size(), count);
    // A test track whose file is gone is not offered.
    s.f.onMain([](HostEngine& e) { e.channels().chooseSource(VelvaneAudioSource::testTrack(protocol::Uuid::random()), kRed); });
    // The random id matches no listed track, so the pick is dropped whole and red keeps its
    // source.
    EXPECT_EQ(s.f.state().channels.channels[0].source, VelvaneAudioSource::off());
}

TEST_F(ChannelControl, Titles) {
    const auto file = s.makeFile("tone.wav", fakeFile(std::vector<std::int16_t>(960 * 2, 0)));
    const auto track = s.addTestTrack("Warm-up", file);
    s.f.onMain([](HostEngine& e) {
        // Only the title is planted, with no file chosen, since the title is all that is read for
        // this source.
        e.edit(StateGroup::party, [](HostPublishedState& st) { st.party.chosenFileTitle = "Song A"; });
    });
    struct Case {
        VelvaneAudioSource source;
        std::string full;
        std::string shortTitle;
    };
    const std::vector<Case> cases = {
        {VelvaneAudioSource::off(), "Off", "Off"},
        {VelvaneAudioSource::system(), "This computer's audio", "This computer"},
        {VelvaneAudioSource::chosenFile(), "Song A", "Song A"},
        {VelvaneAudioSource::crowdQueue(), "Crowd Queue", "Queue"},
        {VelvaneAudioSource::syncCheck(), "Sync Check", "Sync"},
        {VelvaneAudioSource::testTrack(track), "Warm-up", "Warm-up"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.full);
        // The channel is built by hand and never placed in the engine, so its title must follow
        // from the source it carries. Only the built-in sources have a shorter form; file and
        // track titles are used as they are.
        ChannelState channel;
        channel.channel = kRed;
        channel.source = c.source;
        EXPECT_EQ(s.f.read([&](HostEngine& e) { return e.channels().sourceTitle(channel); }), c.full);
        EXPECT_EQ(s.f.read([&](HostEngine& e) { return e.channels().shortSourceTitle(channel); }), c.shortTitle);
    }
}

TEST_F(ChannelControl, ListenersLobbyAndJoinCode) {
    s.f.onMain([](HostEngine& e) {
        e.edit(StateGroup::guests, [](HostPublishedState& st) {
            GuestInfo a, b, c;
            a.channel = kRed;
            b.channel = kRed;
            // Guest c has no channel, so it counts as one in the lobby and for no channel: red 2,
            // blue 0, lobby 1.
            st.guests.guests = {a, b, c};
        });
    });
    EXPECT_EQ(s.f.read([](HostEngine& e) { return e.channels().listenerCount(kRed); }), 2);
    EXPECT_EQ(s.f.read([](HostEngine& e) { return e.channels().listenerCount(kBlue); }), 0);
    EXPECT_EQ(s.f.read([](HostEngine& e) { return e.guests().lobbyGuests().size(); }), 1u);

    // The code needs both a port and an IPv4 address. They are supplied one at a time, so the
    // second check shows that a port alone is not enough.
    EXPECT_FALSE(s.f.read([](HostEngine& e) { return e.joinCode(); })) << "port 0";
    s.f.onMain([](HostEngine& e) {
        e.edit(StateGroup::party, [](HostPublishedState& st) { st.party.port = 50000; });
    });
    EXPECT_FALSE(s.f.read([](HostEngine& e) { return e.joinCode(); })) << "no IPv4 address";
    s.f.onMain([](HostEngine& e) {
        e.edit(StateGroup::status, [](HostPublishedState& st) { st.status.networkStatus.localIPv4 = "192.168.1.20"; });
    });
    // The expected code comes from the same network function, so this checks which address and
    // port the engine passes in, not the encoding. The payload below is compared with a literal,
    // which does pin its format.
    EXPECT_EQ(s.f.read([](HostEngine& e) { return e.joinCode(); }), network::joinCode("192.168.1.20", 50000));
    EXPECT_EQ(s.f.read([](HostEngine& e) { return e.joinPayload(); }), "velvane://192.168.1.20:50000");
}

}  // namespace
}  // namespace velvane::engine
