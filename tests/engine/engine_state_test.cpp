// Construction defaults, the published state's observer, prepare() and its timers.
#include "engine/audio_snapshot.h"
#include "engine/engine_timers.h"
#include "engine/helpers/engine_fixture.h"
#include "engine/helpers/engine_test_access.h"
#include "engine/party_session.h"
#include "engine/test_track_registry.h"

#include <gtest/gtest.h>

#include <fstream>

namespace velvane::engine {
namespace {

using namespace std::chrono_literals;
using testing::EngineFixture;

// The state is read without a call to prepare(), so each value checked here is what construction
// alone left behind.
TEST(EngineConstruction, PublishesEveryDefaultAndStartsNothing) {
    EngineFixture f;
    const auto s = f.state();
    // An ASSERT, because the loop indexes up to 2: with fewer channels the test must end here and
    // not read past the vector.
    ASSERT_EQ(s.channels.channels.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& c = s.channels.channels[i];
        EXPECT_EQ(c.channel, protocol::kAllChannels[i]);
        EXPECT_EQ(c.source, protocol::VelvaneAudioSource::off());
        EXPECT_FALSE(c.isStreaming);
        EXPECT_EQ(c.sequence, 0u);
        EXPECT_FALSE(c.multicast);
    }
    EXPECT_EQ(s.status.status, "Starting…");
    EXPECT_EQ(s.party.chosenFileTitle, "Choose file…");
    EXPECT_EQ(s.party.listenerDelayRoute, "Default output");
    EXPECT_EQ(s.channels.bufferDelayMs, 750.0);
    EXPECT_EQ(s.channels.opusBitrate, 144000.0);
    EXPECT_EQ(s.channels.codec, protocol::VelvaneCodec::opus);
    EXPECT_EQ(s.party.partyPhase, HostPartyPhase::setup);
    EXPECT_EQ(s.party.mode, HostMode::click);
    EXPECT_EQ(s.logs.connectionLog.nextID, 1u);
    EXPECT_FALSE(s.channels.isRecordingSent);

    // The snapshot agrees with the published defaults; forward error correction is on.
    const auto snapshot = f.read([](HostEngine& e) { return e.shared().audio.copy(); });
    // The comparison would still hold if the default of fec in the type itself were turned round,
    // so the next line pins that one on its own.
    EXPECT_EQ(snapshot, AudioSnapshotValues{});
    EXPECT_TRUE(snapshot.fec);

    // No timer, no socket, no log line.
    EXPECT_EQ(f.loop().pendingCount(), 0u);
    EXPECT_FALSE(f.read([](HostEngine& e) { return e.network()->isRunning(); }));
    EXPECT_FALSE(f.read([](HostEngine& e) { return e.networkWired(); }));
    EXPECT_TRUE(f.logLines().empty());
    // Ten seconds of loop time give anything scheduled with a delay the chance to run and log
    // before the log is checked again.
    f.advance(10s);
    EXPECT_TRUE(f.logLines().empty());
}

TEST(EngineConstruction, RealQueuesStartNoThreadUntilUsed) {
    ThreadQueueFactory factory;
    auto& queue = factory.makeQueue("com.corvant.velvane.host.audio", platform::QueuePriority::userInteractive);
    EXPECT_FALSE(queue.isCurrent());
    bool ran = false;
    // isCurrent() was false when asked from the test's own thread and must be true inside work the
    // queue runs. sync() returns only after that work, so the plain bool can be read on the next
    // line without a lock.
    queue.sync([&] { ran = queue.isCurrent(); });
    EXPECT_TRUE(ran);
}

class CountingObserver : public EngineStateObserver {
public:
    // Groups are kept in call order with repeats, so a test can check both which groups were
    // reported and how often. The list has no lock: the tests change the state through onMain and
    // read the list afterwards.
    void stateChanged(StateGroup group) override { groups.push_back(group); }
    std::vector<StateGroup> groups;
};

TEST(PublishedStateObserver, IsToldWhichGroupChanged) {
    EngineFixture f;
    CountingObserver observer;
    f.onMain([&](HostEngine& e) { e.addObserver(&observer); });
    // The caption carries outer white space and an inner tab to show the clean-up: the ends are
    // trimmed and the tab becomes one space, giving "Late set".
    f.onMain([](HostEngine& e) { e.channels().setChannelCaption("  Late\tset \n", VelvaneChannel::green); });
    f.onMain([](HostEngine& e) { e.logPartyEvent("note", "x"); });
    EXPECT_EQ(observer.groups, (std::vector<StateGroup>{StateGroup::channels, StateGroup::logs}));
    EXPECT_EQ(f.state().channels.channelCaptions.at(VelvaneChannel::green), "Late set");
    // The copy other queues read follows at once.
    EXPECT_EQ(f.read([](HostEngine& e) { return e.shared().partyCell->get().channelCaptions; }),
              (std::map<VelvaneChannel, std::string>{{VelvaneChannel::green, "Late set"}}));
    // The observer is declared after the fixture, so it is destroyed first. Unless it is removed,
    // the engine would be left with a pointer to a dead object.
    f.onMain([&](HostEngine& e) { e.removeObserver(&observer); });
    // This edit does take effect, as the empty caption map below shows, so the count staying at 2
    // proves the removal and not a skipped change. An empty caption erases the channel's entry
    // instead of storing an empty string.
    f.onMain([](HostEngine& e) { e.channels().setChannelCaption("", VelvaneChannel::green); });
    EXPECT_EQ(observer.groups.size(), 2u);
    EXPECT_TRUE(f.state().channels.channelCaptions.empty());
}

// The window's two switches publish through the party group and a new party clears them.
TEST(PublishedStateWindowSwitches, FocusAndSuperlativesPublishAndNewPartyClearsThem) {
    EngineFixture f;
    CountingObserver observer;
    f.onMain([&](HostEngine& e) { e.addObserver(&observer); });
    f.onMain([](HostEngine& e) { e.setFocusedChannel(VelvaneChannel::green); });
    f.onMain([](HostEngine& e) { e.setShowSuperlatives(true); });
    // Two edits of the same group give two notifications; they are not merged into one.
    EXPECT_EQ(observer.groups, (std::vector<StateGroup>{StateGroup::party, StateGroup::party}));
    EXPECT_EQ(f.state().party.focusedChannel, VelvaneChannel::green);
    EXPECT_TRUE(f.state().party.showSuperlatives);

    f.onMain([](HostEngine& e) { e.setFocusedChannel(std::nullopt); });
    EXPECT_EQ(f.state().party.focusedChannel, std::nullopt);
    // Blue is set again first, since the focus was just cleared by hand; otherwise the empty focus
    // below would prove nothing about newParty(). The superlatives switch is still on from above.
    f.onMain([](HostEngine& e) {
        e.setFocusedChannel(VelvaneChannel::blue);
        e.newParty();
    });
    EXPECT_EQ(f.state().party.focusedChannel, std::nullopt);
    EXPECT_FALSE(f.state().party.showSuperlatives);
    f.onMain([&](HostEngine& e) { e.removeObserver(&observer); });
}

TEST(PublishedStateLogs, PartyLogKeepsTheNewest2000) {
    EngineFixture f;
    f.onMain([](HostEngine& e) {
        // Entries "0" to "2004" are five more than the log holds, so the five oldest fall out and
        // the front one is "5".
        for (int i = 0; i < 2005; ++i) e.logPartyEvent("n", std::to_string(i));
    });
    const auto events = f.state().logs.partyEvents;
    ASSERT_EQ(events.size(), 2000u);
    EXPECT_EQ(events.front().detail, "5");
    EXPECT_EQ(events.back().detail, "2004");
}

TEST(EnginePrepare, RunsOnceAndRestoresTheSettings) {
    EngineFixture f;
    // The settings are written before prepare(), which is the step that reads them.
    ASSERT_TRUE(f.defaults->set("velvane.partyName", "  Roof\tParty \n").ok());
    ASSERT_TRUE(f.defaults->set("velvane.chosenFilePath", "/nonexistent/gone.wav").ok());
    ASSERT_TRUE(f.defaults->set(testAudioSlotKey(1, ".path"), "/music/kick.wav").ok());
    f.prepare();
    const auto timers = f.loop().pendingCount();
    // Only a lower bound is fixed here; the exact count is kept in timers, and the second
    // prepare() must leave it unchanged. A second set of timers would make every periodic job run
    // twice as often.
    EXPECT_GE(timers, 5u);
    f.prepare();
    EXPECT_EQ(f.loop().pendingCount(), timers);
    // Queued work runs before the log is counted, so a line from the second prepare() that was
    // still waiting would be counted too.
    f.runDue();
    EXPECT_EQ(f.countLog("host prepare studio"), 1u);

    const auto s = f.state();
    EXPECT_EQ(s.party.draftPartyName, "Roof Party");
    EXPECT_EQ(s.party.advertisedName, "Roof Party");
    EXPECT_EQ(s.status.status, kSetupStatus);
    EXPECT_EQ(s.party.partyPhase, HostPartyPhase::setup);
    EXPECT_FALSE(s.party.chosenFileURL);
    EXPECT_EQ(s.party.chosenFileTitle, "Choose file…");
    // A saved file that cannot be found is left unchosen, with the default title, but its path
    // stays in the defaults: prepare() does not erase the setting.
    EXPECT_EQ(f.defaults->string("velvane.chosenFilePath"), "/nonexistent/gone.wav");
    // The path stored under the slot key has become the one entry of testTracks, named after the
    // last part of the path with its extension. It is listed although the test creates no such
    // file, unlike the chosen file, which must exist.
    ASSERT_EQ(s.party.testTracks.size(), 1u);
    EXPECT_EQ(s.party.testTracks[0].name, "kick.wav");
    EXPECT_EQ(f.defaults->boolean(kTestTracksMigratedKey), true);
}

TEST(EnginePrepare, BlankSavedNameGivesTheDefaultAndAnExistingChosenFileItsTitle) {
    EngineFixture f;
    const auto folder = testing::freshTestFolder();
    // The stream is a temporary, destroyed at the end of this statement, so the file is written
    // and closed before prepare() looks for it.
    std::ofstream(folder / "Late Set.wav") << "x";
    ASSERT_TRUE(f.defaults->set("velvane.partyName", " \n ").ok());
    ASSERT_TRUE(f.defaults->set("velvane.chosenFilePath", (folder / "Late Set.wav").string()).ok());
    f.prepare();
    f.runDue();
    const auto s = f.state();
    // A saved name made only of white space counts as no name, so the default takes its place.
    EXPECT_EQ(s.party.draftPartyName, "Velvane @ studio");
    EXPECT_EQ(s.party.chosenFileURL, folder / "Late Set.wav");
    // The title drops the extension, while a test track keeps it, as in "kick.wav".
    EXPECT_EQ(s.party.chosenFileTitle, "Late Set");
}

// An output whose sound server never answers.
class FailingOutput final : public audio::AudioOutput {
public:
    // Fails at once and never keeps or calls the render callback. The other overrides match an
    // output that is not running.
    platform::BasicStatus<audio::AudioOutputError> start(audio::RenderCallback) override {
        return platform::fail(audio::AudioOutputError{"No sound server is running"});
    }
    void stop() override {}
    bool running() const override { return false; }
    double sampleRate() const override { return 0; }
    std::uint64_t presentationLatencyNs() const override { return 0; }
};

TEST(EnginePrepare, ClickPlayerFailureOnTheSourcesQueueIsReportedAndPreparationGoesOn) {
    EngineFixture::Options options;
    options.adjust = [](HostEngineEnvironment& env) {
        env.makeClickOutput = [] { return std::make_unique<FailingOutput>(); };
    };
    EngineFixture f(options);
    f.prepare();
    EXPECT_EQ(f.state().status.status, kSetupStatus);
    EXPECT_FALSE(f.state().status.lastError);  // the start runs on the sources queue
    f.runDue();
    // The output's own message arrives with "Audio: " in front. Only lastError carries the
    // failure; the status line keeps its setup text, so a missing click output does not stop the
    // host from setting up a party.
    EXPECT_EQ(f.state().status.lastError, "Audio: No sound server is running");
    EXPECT_EQ(f.state().status.status, kSetupStatus);
}

TEST(EngineTimers, NetworkStatusGradesTheWiFiLink) {
    struct Case {
        std::optional<int> rssi;
        network::GuestSignalQuality quality;
        std::optional<int> shown;
    };
    using Q = network::GuestSignalQuality;
    // The pairs sit on both sides of each limit: -60 is still good and -61 is ok, -72 is still ok
    // and -73 is weak. A reading of 0 is treated like no reading at all: graded ok, with no number
    // shown.
    const Case cases[] = {{-50, Q::good, -50}, {-60, Q::good, -60}, {-61, Q::ok, -61}, {-72, Q::ok, -72},
                          {-73, Q::weak, -73}, {0, Q::ok, std::nullopt}, {std::nullopt, Q::ok, std::nullopt}};
    for (const auto& c : cases) {
        // 999 only stands in for a missing reading in the failure message.
        EXPECT_EQ(gradeLink(c.rssi), (LinkGrade{c.quality, c.shown})) << c.rssi.value_or(999);
    }
    // A name that is blank or just "Wi-Fi" once trimmed counts as no name. Trimming serves that
    // decision only: " Home " comes back with its spaces.
    EXPECT_EQ(shownNetworkName(std::string(" Wi-Fi ")), std::nullopt);
    EXPECT_EQ(shownNetworkName(std::string("  ")), std::nullopt);
    EXPECT_EQ(shownNetworkName(std::string(" Home ")), " Home ");

    EngineFixture::Options options;
    options.adjust = [](HostEngineEnvironment& env) {
        env.wifiStatus = [] { return audio::WiFiStatus{"wlan0", std::string("Home"), -65}; };
        env.localIPv4 = [] { return std::optional<std::string>("192.168.1.20"); };
    };
    EngineFixture f(options);
    f.prepare();
    // Half a second of loop time is enough for the first network reading after prepare() to reach
    // the published state.
    f.advance(500ms);
    const auto chip = f.state().status.networkStatus;
    EXPECT_EQ(chip.ssid, "Home");
    // -65 lies between the limits -61 and -72 checked above, so the grade is ok.
    EXPECT_EQ(chip.quality, Q::ok);
    EXPECT_EQ(chip.rssi, -65);
    EXPECT_EQ(chip.localIPv4, "192.168.1.20");
}

// The chip names the link that carries the address: a machine on a wired network is not said
// to be on Wi-Fi, even beside an idle Wi-Fi whose signal then grades nothing.
TEST(EngineState, TheNetworkChipNamesTheLinkTheAddressIsOn) {
    using Q = network::GuestSignalQuality;
    using network::LinkKind;
    // wifi and link are what the environment reports; shown and text are what the chip must make
    // of them.
    struct Case {
        std::optional<audio::WiFiStatus> wifi;
        LinkKind link;
        LinkKind shown;
        std::string text;
    };
    const std::string dot = " \u00B7 ";
    // With a usable Wi-Fi signal the text is name and grade; the other rows end with the address.
    // In the second row -80 alone would grade weak, but the wired link leaves it at OK. In the
    // last row the link kind is unknown, yet a Wi-Fi status is present, so the chip shows Wi-Fi;
    // it has no network name, and its 0 counts as no reading.
    const Case cases[] = {
        {std::nullopt, LinkKind::wired, LinkKind::wired, "Wired" + dot + "OK" + dot + "192.168.1.20"},
        {audio::WiFiStatus{"wlan0", std::string("Home"), -80}, LinkKind::wired, LinkKind::wired,
         "Wired" + dot + "OK" + dot + "192.168.1.20"},
        {audio::WiFiStatus{"wlan0", std::string("Home"), -50}, LinkKind::wifi, LinkKind::wifi, "Home" + dot + "Good"},
        {std::nullopt, LinkKind::tunnel, LinkKind::tunnel, "VPN" + dot + "OK" + dot + "192.168.1.20"},
        {std::nullopt, LinkKind::unknown, LinkKind::unknown, "Network" + dot + "OK" + dot + "192.168.1.20"},
        {audio::WiFiStatus{"wlan0", std::nullopt, 0}, LinkKind::unknown, LinkKind::wifi,
         "Wi-Fi" + dot + "OK" + dot + "192.168.1.20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EngineFixture::Options options;
        options.adjust = [&](HostEngineEnvironment& env) {
            // The row's values are copied into the lambdas the environment keeps, so they do not
            // depend on the loop's variables.
            env.wifiStatus = [wifi = c.wifi] { return wifi; };
            env.localIPv4 = [] { return std::optional<std::string>("192.168.1.20"); };
            env.linkKind = [link = c.link](const std::optional<std::string>& address) {
                // Checks that the link is looked up for the very address localIPv4 gave, since the
                // chip must describe the link that carries it.
                EXPECT_EQ(address, "192.168.1.20");
                return link;
            };
        };
        // A new engine for each row, so no chip is left over from the row before.
        EngineFixture f(options);
        f.prepare();
        f.advance(500ms);
        const auto chip = f.state().status.networkStatus;
        EXPECT_EQ(chip.link, c.shown);
        EXPECT_EQ(chip.linkText(), c.text);
        // On a link that is not Wi-Fi, name and signal must be empty even when a Wi-Fi status was
        // reported, and the quality stays at ok.
        if (c.shown != LinkKind::wifi) {
            EXPECT_EQ(chip.ssid, std::nullopt);
            EXPECT_EQ(chip.rssi, std::nullopt);
            EXPECT_EQ(chip.quality, Q::ok);
        }
    }
}

// A capture whose frames stopped; restarts are counted.
class StalledCapture final : public CaptureWatch {
public:
    // Always running, so a stall can be seen only from the age of the last frame.
    bool isRunning() const override { return true; }
    platform::HostNanos lastFrameNs() const override { return lastFrame; }
    // Leaves lastFrame alone, so only the test decides how old the last frame looks.
    platform::Status restart() override {
        ++restarts;
        return {};
    }
    platform::HostNanos lastFrame = 0;
    std::atomic<int> restarts{0};
};

TEST(EngineTimers, CaptureStallOverTwoSecondsGivesExactlyOneRestart) {
    // Shared with the environment, so the test can go on moving lastFrame and reading restarts
    // while the engine uses the same object.
    auto capture = std::make_shared<StalledCapture>();
    EngineFixture::Options options;
    options.adjust = [&](HostEngineEnvironment& env) { env.capture = capture; };
    EngineFixture f(options);
    f.prepare();
    const auto now = f.loop().clock().nowNs();
    capture->lastFrame = now;
    // Not streaming the system source: nothing, however old the last frame.
    f.advance(3s);
    EXPECT_EQ(capture->restarts, 0);
    // The frame time is renewed before the source is switched on. It is three seconds old by now,
    // so the first tick would otherwise see a stall straight away.
    capture->lastFrame = f.loop().clock().nowNs();
    f.onMain([](HostEngine& e) {
        // Written straight into the published state, so the watchdog sees a streaming system
        // source without any real capture being started.
        e.edit(StateGroup::channels, [](HostPublishedState& s) {
            s.channels.channels[0].source = protocol::VelvaneAudioSource::system();
            s.channels.channels[0].isStreaming = true;
            s.channels.systemCaptureRunning = true;
        });
    });
    // The watchdog ticks every 0.5 s from prepare; 2.0 s old is healthy.
    f.advance(2s);
    EXPECT_EQ(capture->restarts, 0);
    EXPECT_FALSE(f.state().status.captureAlert);
    // 2.1 s: three ticks during one stall, with the restart still queued, start one restart.
    f.loop().clock().advance(100ms);
    // Just the clock was moved, so the ticks are called by hand. The restart that the first one
    // queues stays queued while the second and third look at the same stall.
    f.onMain([](HostEngine& e) { EngineTestAccess::tick(e, &EngineTimers::Work::watchdogTick); });
    f.onMain([](HostEngine& e) { EngineTestAccess::tick(e, &EngineTimers::Work::watchdogTick); });
    f.onMain([](HostEngine& e) { EngineTestAccess::tick(e, &EngineTimers::Work::watchdogTick); });
    // The stall alert is raised by the tick itself; it changes to the restarted text only once the
    // queued restart has run.
    EXPECT_EQ(f.state().status.captureAlert, kCaptureStallAlert);
    f.runDue();
    EXPECT_EQ(capture->restarts, 1);
    EXPECT_EQ(f.state().status.captureAlert, kCaptureRestartedAlert);
}

}  // namespace
}  // namespace velvane::engine
