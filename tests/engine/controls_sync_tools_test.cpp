// The sync tools on a whole engine: the diagnostics report on the clipboard, one capture
// restart however often it is asked for, reconnect only while live, the listener resync and
// delay, and a safe source whose file cannot play.
#include "audio/helpers/fake_audio_file_decoder.h"
#include "engine/helpers/controls_fakes.h"

#include <gtest/gtest.h>

#include <fstream>

namespace velvane::engine {
namespace {

using namespace std::chrono_literals;
using protocol::VelvaneAudioSource;
using testing::ControlDevices;
using testing::controlsOptions;
using testing::EngineFixture;

// These tests drive the tools through an engine fixture, usually one built over a set of fake
// devices. Calls go in on the main thread with onMain or read, runDue then lets the posted work
// finish, and the checks look at the published state and at the counters the fakes keep. The
// devices are declared before the fixture, so they outlive the engine that uses them. Connection
// log lines are compared by their detail text alone, and there a request that was folded into an
// earlier line shows up only once.
std::vector<std::string> logDetails(const HostPublishedState& s) {
    std::vector<std::string> out;
    for (const auto& line : s.logs.connectionLog.lines) out.push_back(line.detail);
    return out;
}

TEST(SyncTools, CopyDiagnosticsOnAFreshEngineGivesTheSevenParts) {
    ControlDevices devices;
    EngineFixture f(controlsOptions(devices));
    // The text is on the clipboard without a runDue in between, unlike the tools below whose
    // outcome is checked only after one.
    EXPECT_TRUE(f.read([](HostEngine& e) { return e.tools().performSyncTool(SyncToolsAction::copyDiagnostics); }));
    ASSERT_EQ(devices.clipboard->texts.size(), 1u);
    // The export is read after the copy, so the comparison below also requires that copying adds
    // nothing to the party log.
    const auto exported = f.read([](HostEngine& e) { return e.tools().partyLogExportText(); });
    EXPECT_EQ(devices.clipboard->texts[0], exported +
                                              "\n\n"
                                              "listener delay 0.0 ms \u00B7 Default output \u00B7 Not measured yet\n"
                                              "channels RED=Off, GREEN=Off, BLUE=Off\n"
                                              "send RED skipped=0 reanchors=0 dropped=0, GREEN skipped=0 reanchors=0 "
                                              "dropped=0, BLUE skipped=0 reanchors=0 dropped=0; refused=0 "
                                              "jobs_dropped=0 unreachable=0 paused_guests=0\n"
                                              "sync good drifting=0\n"
                                              "No connection events yet.");

    // A streaming channel carries its "*".
    f.onMain([](HostEngine& e) {
        // Only the published state is edited, which is where the report takes its channels line
        // from. Green is left alone and must still read Off.
        e.edit(StateGroup::channels, [](HostPublishedState& s) {
            s.channels.channels[0].source = VelvaneAudioSource::system();
            s.channels.channels[0].isStreaming = true;
            s.channels.channels[2].source = VelvaneAudioSource::syncCheck();
        });
        e.tools().copyDiagnostics();
    });
    ASSERT_EQ(devices.clipboard->texts.size(), 2u);
    // The newline at each end pins the whole line: blue has a source but is not streaming, so a
    // "*" after Sync Check would fail the match.
    EXPECT_NE(devices.clipboard->texts[1].find("\nchannels RED=This computer's audio*, GREEN=Off, BLUE=Sync Check\n"),
              std::string::npos);
}

TEST(SyncTools, WithoutAClipboardNothingIsCopied) {
    EngineFixture f;
    // The result is true even with no clipboard, so true does not prove that any text was copied.
    EXPECT_TRUE(f.read([](HostEngine& e) { return e.tools().performSyncTool(SyncToolsAction::copyDiagnostics); }));
    EXPECT_FALSE(f.read([](HostEngine& e) { return e.tools().diagnosticsText().empty(); }));
}

// Red streams this computer's audio (the capture the restart is for).
void streamSystemAudioOnRed(EngineFixture& f) {
    // Both the source and the streaming flag are set, giving the restart a channel that plays this
    // computer's audio. Without this step a restart request leaves the capture alone.
    f.onMain([](HostEngine& e) {
        e.edit(StateGroup::channels, [](HostPublishedState& s) {
            s.channels.channels[0].source = VelvaneAudioSource::system();
            s.channels.channels[0].isStreaming = true;
        });
    });
}

TEST(SyncTools, RestartAudioTwiceQuicklyRestartsTheCaptureOnce) {
    ControlDevices devices;
    EngineFixture f(controlsOptions(devices));
    f.prepare();
    streamSystemAudioOnRed(f);
    // Both requests go out in one main-thread task, before runDue can finish the first, so the
    // second meets a restart that is still pending.
    f.onMain([](HostEngine& e) {
        // False does not mean the request was refused: the capture is restarted once all the same.
        EXPECT_FALSE(e.tools().performSyncTool(SyncToolsAction::restartAudio));
        EXPECT_FALSE(e.tools().performSyncTool(SyncToolsAction::restartAudio));
    });
    f.runDue();
    EXPECT_EQ(devices.capture->restarts, 1);
    // Both requests are logged: the second is counted on the first's line.
    EXPECT_EQ(logDetails(f.state()), (std::vector<std::string>{"restart audio"}));
    EXPECT_EQ(f.state().logs.connectionLog.lines.front().repeats, 2u);
    // Once it has reported, the next request restarts again.
    f.onMain([](HostEngine& e) { e.tools().restartAudio(); });
    f.runDue();
    // The fake's counter is cumulative, so 2 means one restart for the first pair of requests and
    // one for this request.
    EXPECT_EQ(devices.capture->restarts, 2);
}

// "Restart audio" says what it did: a restart on request is no stall, and with no channel on
// this computer's audio there is no capture to restart (none is started).
TEST(SyncTools, RestartAudioSaysWhatHappened) {
    ControlDevices devices;
    EngineFixture f(controlsOptions(devices));
    f.prepare();
    f.onMain([](HostEngine& e) { e.tools().restartAudio(); });
    f.runDue();
    EXPECT_EQ(devices.capture->restarts, 0);
    EXPECT_EQ(f.state().status.captureAlert, kNothingToRestartAlert);
    // The alert uses a typographic apostrophe, while the log line below uses a plain one. Both
    // spellings are pinned.
    EXPECT_EQ(std::string(kNothingToRestartAlert), "Nothing to restart: no channel plays this computer\u2019s audio.");
    EXPECT_EQ(logDetails(f.state()).back(), "restart audio: no channel plays this computer's audio");

    streamSystemAudioOnRed(f);
    f.onMain([](HostEngine& e) { e.tools().restartAudio(); });
    f.runDue();
    EXPECT_EQ(devices.capture->restarts, 1);
    EXPECT_EQ(f.state().status.captureAlert, std::string("Capture restarted."));
    EXPECT_EQ(logDetails(f.state()).back(), "restart audio");
}

TEST(SyncTools, ReconnectOnlyWhileLive) {
    ControlDevices devices;
    EngineFixture f(controlsOptions(devices));
    f.prepare();
    f.onMain([](HostEngine& e) { e.tools().performSyncTool(SyncToolsAction::reconnect); });
    // Outside a party the request leaves no trace in the log, not even a refusal.
    EXPECT_TRUE(f.state().logs.connectionLog.lines.empty());

    f.startParty("Roof");
    f.confirmPublished();
    f.onMain([](HostEngine& e) {
        // A hint is planted first, so that the empty hint checked below shows that reconnect
        // cleared it.
        e.edit(StateGroup::status, [](HostPublishedState& s) { s.status.connectionHint = "Check the firewall"; });
        e.tools().performSyncTool(SyncToolsAction::reconnect);
    });
    const auto s = f.state();
    EXPECT_EQ(logDetails(s).back(), "re-publish Bonjour name=\"Roof\"");
    EXPECT_EQ(s.status.connectionHint, "");
}

TEST(SyncTools, ResyncMyselfAndRecalculateTheDelayWithTheMonitorOff) {
    ControlDevices devices;
    // 12,340,000 ns is 12.34 ms: the state keeps that value, while the log line rounds it to 12.3.
    devices.monitor.latencyNs = 12'340'000;
    EngineFixture f(controlsOptions(devices));
    f.prepare();
    f.onMain([](HostEngine& e) { e.tools().performSyncTool(SyncToolsAction::resyncMyself); });
    // Resync reports the delay already stored, still 0.0 because nothing has been measured yet.
    EXPECT_EQ(logDetails(f.state()).back(), "listener resync delay_ms=0.0");

    f.onMain([](HostEngine& e) { e.tools().performSyncTool(SyncToolsAction::recalculateDelay); });
    // The measurement finishes in posted work, so the delay, route and time are read only after
    // this.
    f.runDue();
    const auto s = f.state();
    EXPECT_FALSE(devices.monitor.running);  // measured, not started
    EXPECT_DOUBLE_EQ(s.party.listenerDelayMs, 12.34);
    EXPECT_EQ(s.party.listenerDelayRoute, "Null Output");
    EXPECT_TRUE(s.party.listenerDelayMeasuredAt);
    EXPECT_EQ(logDetails(s).back(), "headphone delay route=Null Output latency_ms=12.3");

    // No output device: the route says so.
    devices.server->setNoOutput();
    f.onMain([](HostEngine& e) { e.monitor().recalculateHeadphoneDelay(); });
    f.runDue();
    EXPECT_EQ(f.state().party.listenerDelayRoute, "Default output");
}

// A test track on disk, as the engine's safe source.
struct SafeTrack {
    std::filesystem::path path = testing::freshTestFolder() / "safe.wav";
    protocol::Uuid id = protocol::Uuid::random();
    // The file has to exist on disk, but its content does not matter because the tests supply the
    // audio through a fake decoder keyed by this path. The temporary stream closes at the end of
    // the statement, so the text is written before the engine looks.
    SafeTrack() { std::ofstream(path) << "not audio"; }
};

void useSafeTrack(EngineFixture& f, const SafeTrack& track) {
    // The track is registered and red is set streaming, which makes red the channel the switch
    // aims at. A test that wants another target has to change this afterwards.
    f.onMain([&](HostEngine& e) {
        e.edit(StateGroup::party,
               [&](HostPublishedState& s) { s.party.testTracks = {HostTestTrack{track.id, track.path.string(), "Safe"}}; });
        e.edit(StateGroup::channels, [](HostPublishedState& s) {
            s.channels.channels[0].source = VelvaneAudioSource::system();
            s.channels.channels[0].isStreaming = true;
        });
    });
}

// Fault: a switch to the safe source whose file fails to start showed its channels as
// streaming. The file is now opened first; when it cannot play, nothing switches and the
// failure is reported on those channels.
TEST(SyncTools, ASafeSourceThatCannotPlayIsReportedOnItsChannelsAndNeverStreams) {
    auto decoder = std::make_shared<audio::testing::FakeAudioFileDecoder>();
    SafeTrack track;
    // 1920 samples are 960 stereo frames, or 20 ms at 48 kHz. The samples are valid, so the
    // failure comes from the open error alone.
    auto file = audio::testing::fakeFile(std::vector<std::int16_t>(1920, 100));
    file.openError = "Invalid data found when processing input";
    decoder->set(track.path, file);
    ControlDevices devices;
    EngineFixture f(controlsOptions(devices, [&](HostEngineEnvironment& env) { env.fileDecoder = decoder; }));
    f.prepare();
    useSafeTrack(f, track);
    // Taken after the setup, so the later comparison covers every channel and would catch a source
    // or streaming flag that changed even briefly and stayed changed.
    const auto before = f.state().channels.channels;

    f.onMain([](HostEngine& e) { EXPECT_FALSE(e.tools().performSyncTool(SyncToolsAction::switchToSafeSource)); });
    f.runDue();
    const auto s = f.state();
    EXPECT_EQ(s.channels.channels, before);
    // The track id is random, so the title is computed from it instead of being written out.
    const auto title = VelvaneAudioSource::testTrack(track.id).title();
    const auto expected = "Safe source " + title + " could not start on RED: Invalid data found when processing input";
    EXPECT_EQ(s.status.status, expected);
    EXPECT_EQ(s.status.lastError, expected);
    EXPECT_EQ(logDetails(s).back(),
              "safe source failed " + title + " channels=RED error=Invalid data found when processing input");
    // One open means that the failed file is not tried again.
    EXPECT_EQ(decoder->opens(track.path), 1u);
}

TEST(SyncTools, APlayableSafeSourceGoesToTheTargetsAndIsLogged) {
    auto decoder = std::make_shared<audio::testing::FakeAudioFileDecoder>();
    SafeTrack track;
    decoder->set(track.path, audio::testing::fakeFile(std::vector<std::int16_t>(1920, 100)));
    ControlDevices devices;
    EngineFixture f(controlsOptions(devices, [&](HostEngineEnvironment& env) { env.fileDecoder = decoder; }));
    f.prepare();
    useSafeTrack(f, track);
    f.onMain([](HostEngine& e) {
        // Red's capture would not start here: only blue, the focused channel, is switched.
        e.setMode(HostMode::live);
        // The setup left red streaming. With that turned off no channel streams, and the switch
        // falls back to the focused channel, set on the next line.
        e.edit(StateGroup::channels, [](HostPublishedState& s) { s.channels.channels[0].isStreaming = false; });
        e.edit(StateGroup::party, [](HostPublishedState& s) { s.party.focusedChannel = VelvaneChannel::blue; });
        e.tools().switchToSafeSource();
    });
    f.runDue();
    const auto title = VelvaneAudioSource::testTrack(track.id).title();
    EXPECT_EQ(logDetails(f.state()).back(), "safe source " + title + " channels=BLUE");
    // The error is dereferenced only when the check fails, which is exactly when it holds a value.
    EXPECT_FALSE(f.state().status.lastError) << *f.state().status.lastError;
    // Index 2 is blue. The test never set this flag itself, so the switch must have started the
    // channel.
    EXPECT_TRUE(f.state().channels.channels[2].isStreaming);
}

TEST(SyncTools, WithoutASafeSourceNothingHappens) {
    ControlDevices devices;
    EngineFixture f(controlsOptions(devices));
    f.prepare();
    f.onMain([](HostEngine& e) { e.tools().switchToSafeSource(); });
    f.runDue();
    // With no test track registered the request ends silently, unlike a track that fails to open,
    // which leaves both a log line and an error.
    EXPECT_TRUE(f.state().logs.connectionLog.lines.empty());
    EXPECT_FALSE(f.state().status.lastError);
}

}  // namespace
}  // namespace velvane::engine
