// The DJ engine's seat against a scripted loopback host on virtual time: the host's decisions
// (approval, reassignment, denial, removal) and its channel's liveness, the exact djControl
// bytes of each channel control, the paused page, and the capture behind the seat: access
// checks, the safe source, and a capture whose sound server goes away and comes back.

#include "dj/role/helpers/dj_engine_harness.h"

#include <algorithm>
#include <iterator>

#include "audio/capture/recording_access.h"
#include "protocol/message_type.h"

namespace velvane::dj::test {
namespace {

using protocol::VelvaneChannel;

using DJSeatTest = DJEngineFixture;

// The header and record of one djControl, built field by field.
Bytes controlBytes(const protocol::Uuid& dj, std::uint8_t kind, std::uint8_t channel, std::uint8_t flag,
                   std::string_view text) {
    Bytes bytes(std::begin(protocol::kMessageMagic), std::end(protocol::kMessageMagic));
    bytes.push_back(protocol::kProtocolVersion);
    bytes.push_back(protocol::rawValue(protocol::VelvaneMessageType::djControl));
    bytes.push_back(0);
    bytes.push_back(0);
    bytes.insert(bytes.end(), dj.bytes().begin(), dj.bytes().end());
    bytes.push_back(kind);
    bytes.push_back(channel);
    bytes.push_back(flag);
    bytes.push_back(static_cast<std::uint8_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

TEST_F(DJSeatTest, EachControlIsOneDatagramWithExactBytes) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::red, pcm());
    const auto id = engine->djID();
    onMain([](DJEngine& e) {
        e.togglePause();
        e.setNowPlayingText("  Two\tWords and\nmore  ");
        e.commitNowPlaying();
        e.requestChannel(VelvaneChannel::blue);
        e.requestChannel(VelvaneChannel::red);  // already held: nothing
        e.setAcceptingRequests(true);
        e.setNowPlayingText(std::string(60, 'x'));
        e.commitNowPlaying();
    });
    settle();
    std::vector<Bytes> controls;
    for (const auto& d : host.drain()) {
        if (d.size() > 5 && d[5] == protocol::rawValue(protocol::VelvaneMessageType::djControl)) controls.push_back(d);
    }
    ASSERT_EQ(controls.size(), 5u);
    EXPECT_EQ(controls[0], controlBytes(id, 1, 255, 1, ""));
    EXPECT_EQ(controls[1], controlBytes(id, 2, 255, 0, "Two Words and more"));
    EXPECT_EQ(controls[2], controlBytes(id, 3, 2, 0, ""));
    EXPECT_EQ(controls[3], controlBytes(id, 4, 255, 1, ""));
    EXPECT_EQ(controls[4], controlBytes(id, 2, 255, 0, std::string(48, 'x')));
    EXPECT_EQ(state().nowPlayingText, std::string(48, 'x'));
    EXPECT_EQ(state().status, "Asked the host for BLUE");
    EXPECT_TRUE(state().acceptingRequests);
}

TEST_F(DJSeatTest, ReassignWhileLiveKeepsCaptureAndReannounces) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::red, opusAt(144000));
    onMain([](DJEngine& e) {
        e.setNowPlayingText("Track");
        e.commitNowPlaying();
        e.setAcceptingRequests(true);
    });
    settle();
    (void)host.drain();
    decide(host, 4, 2, 0, opusAt(144000));
    ASSERT_TRUE(pumpUntil([&] { return state().channel == VelvaneChannel::blue; }));
    EXPECT_EQ(state().status, "On BLUE");
    EXPECT_EQ(state().phase, DJPhase::live);
    EXPECT_EQ(capture->starts, 1);
    const auto controls = ScriptedHost::messagesOf<VelvaneMessage::DJControl>(host.drain());
    ASSERT_EQ(controls.size(), 3u);
    EXPECT_EQ(controls[0].control.kind, 2);
    EXPECT_EQ(controls[0].control.text, "Track");
    EXPECT_EQ(controls[1].control.kind, 4);
    EXPECT_EQ(controls[1].control.flag, 1);
    EXPECT_EQ(controls[2].control.kind, 1);
    EXPECT_EQ(controls[2].control.flag, 0);
}

TEST_F(DJSeatTest, DenialsRemovalsAndLiveness) {
    struct Case {
        std::uint8_t status;
        std::uint8_t reason;
        DJPhase phase;
        const char* text;
        const char* log;
    };
    const Case cases[] = {
        {2, 1, DJPhase::denied, "No free channel right now", "denied reason=noFreeChannel"},
        {2, 2, DJPhase::denied, "The host didn’t approve", "denied reason=partyEnded"},
        {3, 4, DJPhase::kicked, "The host took this channel back", "kicked reason=takenBack"},
        {3, 5, DJPhase::kicked, "The host ended this DJ seat", "kicked reason=replaced"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        ScriptedHost host;
        joinApproved(host, VelvaneChannel::red, pcm());
        decide(host, c.status, 0, c.reason);
        ASSERT_TRUE(pumpUntil([&] { return state().phase == c.phase; }));
        EXPECT_EQ(state().status, c.text);
        EXPECT_FALSE(state().connected);
        EXPECT_TRUE(logHas(c.log));
        onMain([](DJEngine& e) { EXPECT_FALSE(e.captureRunning()); });
        onMain([](DJEngine& e) { e.leave(false); });
        settle();
    }
}

// Fault: the host's report that it receives nothing lasted one frame: the page said "Channel
// dropped" and 1-7 ms later "On GREEN" again (its next sent frame) while guests heard nothing.
TEST_F(DJSeatTest, ChannelsLiveDropsAndRecovers) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::green, pcm());
    VelvaneMessage::HostChannelsLive live;
    live.channelsLive = 0b001;  // red only
    live.acceptingRequests = 0b010;
    host.reply(live);
    ASSERT_TRUE(pumpUntil([&] { return state().phase == DJPhase::dropped; }));
    EXPECT_EQ(state().status, "Channel dropped — keep playing, it will recover");
    EXPECT_TRUE(state().acceptingRequests);
    // A dropped DJ keeps sending, and stays dropped for as long as the host says so.
    std::vector<std::string> shown;
    const auto sent = streamTo(host, 4500ms, std::nullopt, [&] {
        const auto s = state();
        if (shown.empty() || shown.back() != s.status) shown.push_back(s.status);
        return false;
    });
    EXPECT_FALSE(ScriptedHost::messagesOf<VelvaneMessage::DJAudio>(sent).empty());
    EXPECT_EQ(shown, std::vector<std::string>{"Channel dropped — keep playing, it will recover"});
    EXPECT_EQ(state().phase, DJPhase::dropped);
    // The host hears the DJ again. Its channels-live report of that was lost; its word on the
    // channel comes again with the channel's information, a second on at most.
    VelvaneMessage::DJChannelInfo info;
    info.info.channel = 2;  // blue: another channel's word
    info.info.live = 1;
    host.reply(info);
    awaitTakenIn(host);
    EXPECT_EQ(state().phase, DJPhase::dropped);
    info.info.channel = 1;
    host.reply(info);
    ASSERT_TRUE(pumpUntil([&] { return state().phase == DJPhase::live; }));
    EXPECT_EQ(state().status, "On GREEN");
    info.info.live = 0;
    host.reply(info);
    ASSERT_TRUE(pumpUntil([&] { return state().phase == DJPhase::dropped; }));
    live.channelsLive = 0b010;
    host.reply(live);
    ASSERT_TRUE(pumpUntil([&] { return state().phase == DJPhase::live; }));
    live.channelsLive = 0;
    host.reply(live);
    ASSERT_TRUE(pumpUntil([&] { return state().phase == DJPhase::dropped; }));
    live.channelsLive = 0xFF;
    live.acceptingRequests = 0;
    host.reply(live);
    ASSERT_TRUE(pumpUntil([&] { return state().phase == DJPhase::live; }));
    EXPECT_EQ(state().status, "On GREEN");
    EXPECT_FALSE(state().acceptingRequests);
}

// A paused DJ's channel is idle on the host by its own choice: whatever the host then reports
// of the channel, and after a move, the page keeps saying so until the DJ resumes.
TEST_F(DJSeatTest, APausedDJsPageSaysPausedWhateverTheHostReports) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::green, pcm());
    onMain([](DJEngine& e) { e.togglePause(); });
    const auto channelsLive = [](std::uint8_t mask) {
        VelvaneMessage::HostChannelsLive live;
        live.channelsLive = mask;
        return VelvaneMessage(live);
    };
    VelvaneMessage::DJDecision move;
    move.djID = engine->djID();
    move.status = 4;
    move.channel = 2;
    move.config = pcm();
    struct Step {
        const char* what;
        VelvaneMessage message;
        DJPhase phase;
        VelvaneChannel channel;
    };
    const Step steps[] = {
        {"green not live", channelsLive(0b001), DJPhase::dropped, VelvaneChannel::green},
        {"every channel live", channelsLive(0xFF), DJPhase::live, VelvaneChannel::green},
        {"nothing live", channelsLive(0), DJPhase::dropped, VelvaneChannel::green},
        {"moved to blue", VelvaneMessage(move), DJPhase::live, VelvaneChannel::blue},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        host.reply(step.message);
        ASSERT_TRUE(pumpUntil([&] { return state().phase == step.phase && state().channel == step.channel; }));
        EXPECT_EQ(state().status, "Send paused — guests see this channel idle");
    }
    onMain([](DJEngine& e) { e.togglePause(); });
    EXPECT_EQ(state().status, "On BLUE");
}

TEST_F(DJSeatTest, ApprovalWithoutAccessStaysWaiting) {
    ScriptedHost host;
    capture->failWith = audio::CaptureStartError{audio::SystemAudioCaptureError::permissionDenied, "no server"};
    joinAndAck(host);
    decide(host, 1, 0, 0, pcm());
    ASSERT_TRUE(pumpUntil([&] { return state().permissionMissing; }));
    EXPECT_EQ(state().status, "Couldn’t capture system audio");
    EXPECT_EQ(state().phase, DJPhase::waiting);
}

// The banner's advice is the sound server's, in the host's words: a start refused for want of
// a server gives the start's detail, a check without an output device the access probe's
// advice; a capture that starts, or access granted, clears it.
TEST_F(DJSeatTest, RecordingAdviceFollowsTheStartAndTheAccessCheck) {
    ScriptedHost host;
    const auto noServer = audio::soundServerUnreachableText("Connection refused");
    capture->failWith = audio::CaptureStartError{audio::SystemAudioCaptureError::permissionDenied, noServer};
    joinAndAck(host);
    decide(host, 1, 0, 0, pcm());
    ASSERT_TRUE(pumpUntil([&] { return state().permissionMissing; }));
    EXPECT_EQ(state().recordingAdvice, noServer);

    capture->failWith.reset();
    onMain([](DJEngine& e) { e.restartAudio(); });
    settle();
    EXPECT_EQ(state().phase, DJPhase::live);
    EXPECT_FALSE(state().permissionMissing);
    EXPECT_EQ(state().recordingAdvice, "");

    // The access check the host makes, on a server without an output device.
    const auto noOutput = audio::probeScreenCaptureAccess(audio::SoundServerSnapshot{true, {}, std::nullopt});
    ASSERT_EQ(noOutput.advice, audio::noOutputDeviceText());
    permission->advice = noOutput.advice;
    permission->preflightPasses = false;
    onMain([](DJEngine& e) { e.recheckPermission(); });  // nothing blocked yet: the quick check
    settle();
    EXPECT_TRUE(state().permissionMissing);
    EXPECT_EQ(state().recordingAdvice, audio::noOutputDeviceText());

    permission->answer = audio::ScreenCaptureAccess::missing;
    permission->advice = noServer;
    onMain([](DJEngine& e) { e.recheckPermission(); });  // blocked: the probe
    settle();
    EXPECT_EQ(state().recordingAdvice, noServer);

    permission->answer = audio::ScreenCaptureAccess::granted;
    onMain([](DJEngine& e) { e.recheckPermission(); });
    settle();
    EXPECT_FALSE(state().permissionMissing);
    EXPECT_EQ(state().recordingAdvice, "");
}

// Fault: the permission probe cleared "capture running" without stopping capture.
TEST_F(DJSeatTest, ProbeWithoutAccessStopsCapture) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::red, pcm());
    onMain([](DJEngine& e) { e.setDidSendUserToSettings(); });
    permission->answer = audio::ScreenCaptureAccess::missing;
    permission->preflightPasses = false;
    onMain([](DJEngine& e) { e.recheckPermission(); });  // no flag set: preflight only
    settle();
    EXPECT_TRUE(state().permissionMissing);
    EXPECT_TRUE(capture->running);
    onMain([](DJEngine& e) { e.recheckPermission(); });  // flag set: the probe
    settle();
    EXPECT_TRUE(state().permissionMissing);
    EXPECT_TRUE(state().permissionNeedsRelaunch);
    EXPECT_FALSE(capture->running);
    onMain([](DJEngine& e) { EXPECT_FALSE(e.captureRunning()); });
    (void)host.drain();
    capture->feed(constantFrame(3), loop.clock().nowNs());
    settle();
    EXPECT_TRUE(audioAt(host).empty());
}

TEST_F(DJSeatTest, ProbeWithoutAccessLeavesTheSafeSourceRunning) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::red, pcm());
    onMain([](DJEngine& e) { e.switchToSafeSource(); });
    settle();
    EXPECT_EQ(state().status, "Safe source");
    EXPECT_TRUE(safe->running);
    permission->answer = audio::ScreenCaptureAccess::missing;
    permission->preflightPasses = false;
    onMain([](DJEngine& e) { e.recheckPermission(); });
    settle();
    onMain([](DJEngine& e) { e.recheckPermission(); });
    settle();
    EXPECT_TRUE(state().permissionMissing);
    EXPECT_TRUE(safe->running);
    onMain([](DJEngine& e) { EXPECT_TRUE(e.captureRunning()); });
}

// Fault: a failed safe-source start was reported as success.
TEST_F(DJSeatTest, FailedSafeSourceIsAFailure) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::red, pcm());
    safe->failWith = "the file holds no audio";
    onMain([](DJEngine& e) { e.switchToSafeSource(); });
    settle();
    EXPECT_EQ(state().status, "Couldn’t switch to a safe source");
    EXPECT_EQ(state().lastError, "the file holds no audio");
    EXPECT_TRUE(logHas("Safe source failed test-audio.mp3 error=the file holds no audio"));
    onMain([](DJEngine& e) { EXPECT_FALSE(e.captureRunning()); });
    (void)host.drain();
    capture->feed(constantFrame(3), loop.clock().nowNs());
    settle();
    EXPECT_TRUE(audioAt(host).empty());
    testAudio.reset();
    onMain([](DJEngine& e) { e.switchToSafeSource(); });
    EXPECT_EQ(state().status, "Set a test audio file in Settings first");
}

// Fault: "Restart audio" on the safe source said "Safe source restarted" when the file no
// longer started.
TEST_F(DJSeatTest, RestartAudioOnTheSafeSourceReportsWhatTheStartDid) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::red, pcm());
    onMain([](DJEngine& e) { e.switchToSafeSource(); });
    settle();
    ASSERT_EQ(state().status, "Safe source");
    EXPECT_EQ(safe->url, testAudio);

    onMain([](DJEngine& e) { e.restartAudio(); });
    settle();
    EXPECT_EQ(state().status, "Safe source restarted");
    EXPECT_EQ(safe->starts, 2);
    EXPECT_EQ(capture->starts, 1);  // system capture stays off
    onMain([](DJEngine& e) { EXPECT_TRUE(e.captureRunning()); });

    safe->failWith = "Invalid data found when processing input";
    onMain([](DJEngine& e) { e.restartAudio(); });
    settle();
    EXPECT_EQ(state().status, "Couldn’t switch to a safe source");
    EXPECT_EQ(state().lastError, "Invalid data found when processing input");
    onMain([](DJEngine& e) { EXPECT_FALSE(e.captureRunning()); });
    (void)host.drain();
    capture->feed(constantFrame(3), loop.clock().nowNs());
    settle();
    EXPECT_TRUE(audioAt(host).empty());

    // Once the file plays again, a restart brings the safe source back.
    safe->failWith.reset();
    onMain([](DJEngine& e) { e.restartAudio(); });
    settle();
    EXPECT_EQ(state().status, "Safe source restarted");
    onMain([](DJEngine& e) { EXPECT_TRUE(e.captureRunning()); });
}

TEST_F(DJSeatTest, AStopWhileTheSafeSourceStartsLeavesNothingRunning) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::red, pcm());
    onMain([](DJEngine& e) {
        e.switchToSafeSource();
        e.stopCapture();  // before the capture queue has run the start
    });
    settle();
    EXPECT_EQ(safe->starts, 1);
    EXPECT_FALSE(safe->running);
    onMain([](DJEngine& e) { EXPECT_FALSE(e.captureRunning()); });
    EXPECT_NE(state().status, "Safe source");
}

// Fault: when the sound server went away the page said "keep playing, it will recover", and
// nothing recovered until "Restart audio" was pressed; captureRunning() stayed true meanwhile.
TEST_F(DJSeatTest, ACaptureThatEndsByItselfStartsAgainWhenTheSoundServerIsBack) {
    struct Case {
        const char* what;
        std::optional<audio::CaptureStartError> end;
    };
    const Case cases[] = {
        {"server gone",
         audio::CaptureStartError{std::nullopt, "The sound server connection ended: Connection terminated"}},
        {"client refused", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedHost host;
        joinApproved(host, VelvaneChannel::blue, pcm());
        (void)streamTo(host, 1s);
        ASSERT_EQ(capture->starts, 1);

        // The server goes; starting again finds none until it is back.
        capture->failWith =
            audio::CaptureStartError{audio::SystemAudioCaptureError::permissionDenied, "Start the sound server"};
        capture->endRun(c.end);
        ASSERT_TRUE(pumpUntil([&] { return state().phase == DJPhase::dropped; }));
        onMain([](DJEngine& e) { EXPECT_FALSE(e.captureRunning()); });
        EXPECT_EQ(state().status, "Sound capture stopped — trying again…");
        EXPECT_TRUE(logHas("capture stopped reason="));
        if (c.end) {
            EXPECT_EQ(state().captureAlert, c.end->description());
        }

        // Retries on the reconnect's back-off (0.6, 1.2, 2.4, 4.8 s after each failure); what
        // to do shows meanwhile.
        advanceAnswering(host, 1s);
        EXPECT_EQ(capture->starts, 2);
        advanceAnswering(host, 1s);
        EXPECT_EQ(capture->starts, 3);
        advanceAnswering(host, 3s);
        EXPECT_EQ(capture->starts, 4);
        auto s = state();
        EXPECT_EQ(s.phase, DJPhase::dropped);
        EXPECT_EQ(s.status, "Sound capture stopped — trying again…");
        EXPECT_TRUE(s.permissionMissing);
        EXPECT_EQ(s.recordingAdvice, "Start the sound server");
        // The host reporting every channel live does not make a DJ without sound live, and
        // frames a device hands over meanwhile go nowhere.
        VelvaneMessage::HostChannelsLive live;
        live.channelsLive = 0xFF;
        host.reply(live);
        capture->feed(constantFrame(5), loop.clock().nowNs());
        settle();
        EXPECT_TRUE(audioAt(host).empty());
        EXPECT_EQ(state().phase, DJPhase::dropped);

        // The server is back: the next attempt (at 9.0 s) starts capture.
        capture->failWith.reset();
        advanceAnswering(host, 5s);
        EXPECT_EQ(capture->starts, 5);
        s = state();
        EXPECT_EQ(s.phase, DJPhase::live);
        EXPECT_EQ(s.status, "On BLUE");
        EXPECT_FALSE(s.permissionMissing);
        EXPECT_FALSE(s.captureAlert.has_value());
        onMain([](DJEngine& e) { EXPECT_TRUE(e.captureRunning()); });
        EXPECT_TRUE(logHas("capture restarted attempt=4"));
        const auto audio = ScriptedHost::messagesOf<VelvaneMessage::DJAudio>(streamTo(host, 200ms));
        ASSERT_FALSE(audio.empty());
        EXPECT_EQ(audio.front().packet.sequence, 1u);  // a new capture run numbers from 1
        // No attempt follows a running capture.
        advanceAnswering(host, 10s);
        EXPECT_EQ(capture->starts, 5);

        onMain([](DJEngine& e) { e.leave(false); });
        settle();
        capture->starts = 0;
    }
}

// Leaving, or switching to the safe source, ends the retries.
TEST_F(DJSeatTest, LeavingOrTheSafeSourceEndsTheCaptureRetries) {
    for (const bool safeSource : {false, true}) {
        SCOPED_TRACE(safeSource ? "safe source" : "leave");
        ScriptedHost host;
        joinApproved(host, VelvaneChannel::red, pcm());
        capture->failWith = audio::CaptureStartError{audio::SystemAudioCaptureError::permissionDenied, "gone"};
        const int starts = capture->starts;
        capture->endRun(std::nullopt);
        ASSERT_TRUE(pumpUntil([&] { return state().phase == DJPhase::dropped; }));
        advanceAnswering(host, 1s);
        ASSERT_EQ(capture->starts, starts + 1);
        onMain([&](DJEngine& e) {
            if (safeSource) {
                e.switchToSafeSource();
            } else {
                e.leave(false);
            }
        });
        advanceAnswering(host, 20s);
        EXPECT_EQ(capture->starts, starts + 1);
        if (safeSource) {
            EXPECT_TRUE(safe->running);
            onMain([](DJEngine& e) { EXPECT_TRUE(e.captureRunning()); });
        }
        onMain([](DJEngine& e) { e.leave(false); });
        settle();
        capture->failWith.reset();
    }
}

// Fault: a DJ paused when its seat was taken back was seated again still paused, but the host
// was never told: it waited for audio that was not coming ("Connecting").
TEST_F(DJSeatTest, APausedDJSeatedAgainTellsTheHostItIsPaused) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::green, pcm());
    onMain([](DJEngine& e) { e.togglePause(); });
    decide(host, 3, 1, 4);  // taken back
    ASSERT_TRUE(pumpUntil([&] { return state().phase == DJPhase::kicked; }));
    (void)host.drain();
    onMain([&](DJEngine& e) { e.connect(partyOf(host), 1, "user"); });
    ASSERT_TRUE(pumpUntil([&] { return state().connected; }));
    host.reply(VelvaneMessage::DJHelloAck{protocol::Uuid{}, 1});
    decide(host, 1, 2, 0, pcm());
    ASSERT_TRUE(pumpUntil([&] { return state().channel == VelvaneChannel::blue; }));
    settle();
    const auto controls = ScriptedHost::messagesOf<VelvaneMessage::DJControl>(host.drain());
    const auto pause = std::ranges::find_if(controls, [](const auto& m) { return m.control.kind == 1; });
    ASSERT_NE(pause, controls.end());
    EXPECT_EQ(pause->control.flag, 1);
    EXPECT_EQ(state().status, "Send paused — guests see this channel idle");
}

}  // namespace
}  // namespace velvane::dj::test
