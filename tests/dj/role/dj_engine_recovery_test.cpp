// The DJ engine getting back on the air by itself, against a scripted loopback host on virtual
// time: a host restarted on the same port (it answers sync requests but has never seated this
// DJ), a host that falls silent (the watch fires 3 s after its last datagram), a capture whose
// sound server goes away and comes back, and messages the host addressed to another DJ.

#include "dj/role/helpers/dj_engine_harness.h"

#include <algorithm>
#include <iterator>

namespace velvane::dj::test {
namespace {

using protocol::VelvaneChannel;

class DJRecovery : public DJEngineFixture {
protected:
    // Captures and sends frames every 20 ms for `span` while the host answers each sync
    // request; a host under a new session also answers the audio it cannot place with its
    // session (as the host's network core does). Stops early once `until` holds. Returns
    // every datagram the host took in.
    std::vector<Bytes> streamTo(ScriptedHost& host, std::chrono::milliseconds span,
                                const std::optional<protocol::Uuid>& unseatedSession = std::nullopt,
                                const std::function<bool()>& until = {}) {
        std::vector<Bytes> taken;
        for (std::chrono::milliseconds done{0}; done < span; done += 20ms) {
            if (until && until()) break;
            capture->feed(constantFrame(100), loop.clock().nowNs());
            advance(20ms, 20ms);
            auto datagrams = answerSyncs(host);
            if (unseatedSession && !ScriptedHost::messagesOf<VelvaneMessage::DJAudio>(datagrams).empty()) {
                host.reply(VelvaneMessage::DJHelloAck{*unseatedSession, 0});
            }
            std::ranges::move(datagrams, std::back_inserter(taken));
        }
        return taken;
    }
};

// Fault: a host restarted on the same port within 3 s left the DJ "On GREEN" forever while
// guests heard nothing: the new host answered its sync requests, so it never looked silent,
// and dropped its audio as coming from an unknown sender.
TEST_F(DJRecovery, AHostRestartedOnItsPortIsNoticedAndTheDJIsSeatedAgain) {
    const auto firstSession = protocol::Uuid::random();
    const auto secondSession = protocol::Uuid::random();
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::green, pcm(), firstSession);
    // The first session's host repeats its session: nothing changes.
    host.reply(VelvaneMessage::DJHelloAck{firstSession, 0});
    EXPECT_FALSE(ScriptedHost::messagesOf<VelvaneMessage::DJAudio>(streamTo(host, 2s)).empty());
    EXPECT_EQ(state().phase, DJPhase::live);

    const auto port = host.port();
    host.close();
    ScriptedHost restarted(port);
    const auto restartedNs = loop.clock().nowNs();
    (void)streamTo(restarted, 5s, secondSession, [&] { return state().phase != DJPhase::live; });
    EXPECT_LT(loop.clock().nowNs() - restartedNs, 1'000'000'000u);
    auto s = state();
    ASSERT_EQ(s.phase, DJPhase::dropped);
    EXPECT_EQ(s.status, "Retrying… (attempt 2)");
    EXPECT_EQ(s.lastError, "The host restarted");
    EXPECT_FALSE(s.connected);
    EXPECT_FALSE(capture->running);
    EXPECT_TRUE(logHas("host session changed session=" + secondSession.upperText()));
    EXPECT_TRUE(logHas("reason=host-restarted"));

    // The reconnect after the back-off asks the new session for a seat, and gets one.
    (void)restarted.drain();
    advance(1300ms, 100ms);
    std::vector<Bytes> asked;
    ASSERT_TRUE(pumpUntil([&] {
        std::ranges::move(restarted.drain(), std::back_inserter(asked));
        return !ScriptedHost::messagesOf<VelvaneMessage::DJHello>(asked).empty();
    }));
    EXPECT_EQ(state().connectAttempt, 2);
    restarted.reply(VelvaneMessage::DJHelloAck{secondSession, 0});
    decide(restarted, 1, 1, 0, pcm());
    ASSERT_TRUE(pumpUntil([&] { return state().phase == DJPhase::live; }));
    EXPECT_EQ(state().status, "On GREEN");
    const auto audio = ScriptedHost::messagesOf<VelvaneMessage::DJAudio>(streamTo(restarted, 1s, secondSession));
    ASSERT_FALSE(audio.empty());
    EXPECT_EQ(audio.front().packet.sequence, 1u);
    EXPECT_EQ(state().phase, DJPhase::live);  // the session it was seated under answers
}

// A host that answers the hello under a new session before any seat (it restarted while the
// DJ waited) simply has the request now: the DJ keeps waiting for its decision.
TEST_F(DJRecovery, ANewSessionBeforeASeatIsTheOneThatAnswered) {
    ScriptedHost host;
    joinAndAck(host, protocol::Uuid::random());
    host.reply(VelvaneMessage::DJHelloAck{protocol::Uuid::random(), 0});
    advanceAnswering(host, 2s);
    EXPECT_EQ(state().phase, DJPhase::waiting);
    EXPECT_TRUE(state().connected);
    EXPECT_FALSE(logHas("host session changed"));
}

// Fault: the watch ran on the 1 s sync tick, so a silent host was noticed about 4 s after its
// last word, not within the 3 s the engine promised.
TEST_F(DJRecovery, TheSilenceWatchFiresThreeSecondsAfterTheHostsLastDatagram) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::red, pcm());
    advanceAnswering(host, 3s);
    // The host's last words, half-way between two sync requests.
    advance(500ms, 100ms);
    host.reply(VelvaneMessage::CrowdSnapshot{{1, 2, 3}});
    ASSERT_TRUE(pumpUntil([&] { return state().crowdListeners.red == 1; }));
    const auto lastWordNs = loop.clock().nowNs();
    while (state().phase == DJPhase::live && loop.clock().nowNs() - lastWordNs < 6'000'000'000) {
        advance(10ms, 10ms);
        (void)host.drain();  // the host hears the DJ but says nothing
    }
    const auto silentNs = loop.clock().nowNs() - lastWordNs;
    EXPECT_GE(silentNs, 3'000'000'000u);
    EXPECT_LE(silentNs, 3'010'000'000u);
    EXPECT_EQ(state().phase, DJPhase::dropped);
    EXPECT_EQ(state().lastError, "The host stopped answering");
    EXPECT_TRUE(logHas("host silent 3.0s"));
}

// Fault: a decision or sync reply carrying another DJ's id was applied: it kicked, moved,
// approved or denied this DJ, and moved its clock estimate.
TEST_F(DJRecovery, DecisionsAndSyncRepliesForAnotherDJAreIgnored) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::green, pcm());
    // One usable exchange: the host's clock is about 5 s ahead.
    advance(1s, 100ms);
    loop.advance(2ms);
    (void)answerSyncs(host);
    ASSERT_TRUE(pumpUntil([&] { return state().rttNs != 0; }));
    const auto offsetBefore = engine->estimator().offsetAt(static_cast<std::int64_t>(loop.clock().nowNs()));
    ASSERT_NE(offsetBefore, 0);
    const protocol::Uuid other = protocol::Uuid::random();
    struct Case {
        const char* what;
        std::uint8_t status;
        std::uint8_t channel;
        std::uint8_t reason;
    };
    const Case cases[] = {
        {"removal", 3, 1, 4}, {"denial", 2, 255, 1}, {"move", 4, 2, 0}, {"approval", 1, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VelvaneMessage::DJDecision decision;
        decision.djID = other;
        decision.status = c.status;
        decision.channel = c.channel;
        decision.reason = c.reason;
        decision.config = opusAt(64000);
        host.reply(decision);
    }
    // A reply to a request this DJ never sent, 1,600 s off its clock.
    VelvaneMessage::SyncReply stray;
    stray.guestID = other;
    stray.t0 = loop.clock().nowNs() - 1'000'000;
    stray.t1 = stray.t0 + 1'600'000'000'000;
    stray.t2 = stray.t1;
    host.reply(stray);
    advanceAnswering(host, 2s);
    const auto after = state();
    EXPECT_EQ(after.phase, DJPhase::live);
    EXPECT_EQ(after.channel, VelvaneChannel::green);
    EXPECT_EQ(after.status, "On GREEN");
    EXPECT_TRUE(after.connected);
    EXPECT_EQ(capture->starts, 1);
    EXPECT_TRUE(capture->running);
    onMain([](DJEngine& e) { EXPECT_EQ(e.codec(), protocol::VelvaneCodec::pcm16); });
    EXPECT_NEAR(static_cast<double>(engine->estimator().offsetAt(static_cast<std::int64_t>(loop.clock().nowNs()))),
                static_cast<double>(offsetBefore), 5e7);
}

// Fault: when the sound server went away the page said "keep playing, it will recover", and
// nothing recovered until "Restart audio" was pressed; captureRunning() stayed true meanwhile.
TEST_F(DJRecovery, ACaptureThatEndsByItselfStartsAgainWhenTheSoundServerIsBack) {
    struct Case {
        const char* what;
        std::optional<audio::CaptureStartError> end;
    };
    const Case cases[] = {
        {"server gone", audio::CaptureStartError{std::nullopt, "The sound server connection ended: Connection terminated"}},
        {"client refused", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedHost host;
        joinApproved(host, VelvaneChannel::blue, pcm());
        (void)streamTo(host, 1s);
        ASSERT_EQ(capture->starts, 1);

        // The server goes; starting again finds none until it is back.
        capture->failWith = audio::CaptureStartError{audio::SystemAudioCaptureError::permissionDenied,
                                                     "Start the sound server"};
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
TEST_F(DJRecovery, LeavingOrTheSafeSourceEndsTheCaptureRetries) {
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

}  // namespace
}  // namespace velvane::dj::test
