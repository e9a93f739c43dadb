// The DJ engine's link to its host against a scripted loopback host on virtual time: the hello
// and sync cadence, a replaced connection's late events, a host restarted on the same port (it
// answers sync requests but has never seated this DJ), a host that falls silent (the watch
// fires 3 s after its last datagram), messages for another DJ, and the round trip, jitter and
// loss figures of the sync exchange as the network chip grades them.

#include "dj/role/helpers/dj_engine_harness.h"

#include <algorithm>
#include <iterator>

namespace velvane::dj::test {
namespace {

using protocol::VelvaneChannel;
using Quality = network::GuestSignalQuality;

using DJLinkTest = DJEngineFixture;

TEST_F(DJLinkTest, HelloEveryHalfSecondAndSyncEverySecondUntilAck) {
    ScriptedHost host;
    joinHost(host);
    EXPECT_EQ(state().phase, DJPhase::requesting);
    EXPECT_EQ(state().status, "Asking to DJ…");
    // At ready: one hello and one sync request at once.
    auto sent = host.drain();
    EXPECT_EQ(ScriptedHost::messagesOf<VelvaneMessage::DJHello>(sent).size(), 1u);
    EXPECT_EQ(ScriptedHost::messagesOf<VelvaneMessage::SyncRequest>(sent).size(), 1u);
    const auto hello = ScriptedHost::messagesOf<VelvaneMessage::DJHello>(sent).at(0);
    EXPECT_EQ(hello.djID, engine->djID());
    EXPECT_EQ(hello.name, "studio-pc");
    advance(1900ms, 100ms);
    sent = host.drain();
    EXPECT_EQ(ScriptedHost::messagesOf<VelvaneMessage::DJHello>(sent).size(), 3u);      // 0.5, 1.0, 1.5 s
    EXPECT_EQ(ScriptedHost::messagesOf<VelvaneMessage::SyncRequest>(sent).size(), 1u);  // 1.0 s

    VelvaneMessage::DJHelloAck ack;
    host.reply(ack);
    ASSERT_TRUE(pumpUntil([&] { return state().phase == DJPhase::waiting; }));
    EXPECT_EQ(state().status, "Waiting for the host to approve…");
    EXPECT_TRUE(logHas("host received request"));
    // While waiting the hello goes on; the handshake timeout no longer fires.
    advance(2000ms, 100ms);
    sent = host.drain();
    EXPECT_EQ(ScriptedHost::messagesOf<VelvaneMessage::DJHello>(sent).size(), 4u);
    EXPECT_EQ(state().phase, DJPhase::waiting);
    EXPECT_FALSE(logHas("handshake 2.0s"));
}

// Fault: state events of a replaced connection acted on the new session.
TEST_F(DJLinkTest, EventsOfAReplacedConnectionDoNotTouchTheNewOne) {
    ScriptedHost host;
    joinAndAck(host);
    // Reconnect: the old connection's late "cancelled" arrives after the new one is ready.
    onMain([](DJEngine& e) { e.retry(); });
    ASSERT_TRUE(pumpUntil([&] { return state().connected; }));
    advance(100ms);  // any late event of the old connection is delivered by now
    settle();
    EXPECT_TRUE(state().connected);
    EXPECT_EQ(state().phase, DJPhase::requesting);

    // Late events of the replaced connection, whatever order they arrive in, change nothing.
    LinkConnectionID current = 0;
    net->sync([&] { current = engine->currentConnection(); });
    ASSERT_GT(current, 1u);
    const auto lines = state().connectionLog.lines.size();
    net->sync([&] {
        engine->linkStateChanged({DJLinkState::failed, current - 1, false, platform::Error{"old socket", 1}});
        engine->linkStateChanged({DJLinkState::cancelled, current - 1, false, std::nullopt});
        engine->linkStateChanged({DJLinkState::ready, current - 1, false, std::nullopt});
    });
    settle();
    EXPECT_TRUE(state().connected);
    EXPECT_EQ(state().phase, DJPhase::requesting);
    EXPECT_FALSE(state().lastError);
    EXPECT_EQ(state().connectionLog.lines.size(), lines);
    // The current connection's failure does act.
    net->sync([&] { engine->linkStateChanged({DJLinkState::failed, current, true, platform::Error{"gone", 1}}); });
    settle();
    EXPECT_FALSE(state().connected);
    EXPECT_EQ(state().phase, DJPhase::dropped);
    EXPECT_EQ(state().lastError, "gone");
}

// Fault: a host restarted on the same port within 3 s left the DJ "On GREEN" forever while
// guests heard nothing: the new host answered its sync requests, so it never looked silent,
// and dropped its audio as coming from an unknown sender.
TEST_F(DJLinkTest, AHostRestartedOnItsPortIsNoticedAndTheDJIsSeatedAgain) {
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
    ASSERT_NO_FATAL_FAILURE(reseatAfterBackoff(restarted, secondSession));
    EXPECT_EQ(state().status, "On GREEN");
    const auto audio = ScriptedHost::messagesOf<VelvaneMessage::DJAudio>(streamTo(restarted, 1s, secondSession));
    ASSERT_FALSE(audio.empty());
    EXPECT_EQ(audio.front().packet.sequence, 1u);
    EXPECT_EQ(state().phase, DJPhase::live);  // the session it was seated under answers
}

// A host that answers the hello under a new session before any seat (it restarted while the
// DJ waited) simply has the request now: the DJ keeps waiting for its decision.
TEST_F(DJLinkTest, ANewSessionBeforeASeatIsTheOneThatAnswered) {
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
TEST_F(DJLinkTest, TheSilenceWatchFiresThreeSecondsAfterTheHostsLastDatagram) {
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
TEST_F(DJLinkTest, DecisionsAndSyncRepliesForAnotherDJAreIgnored) {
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
    const Case cases[] = {{"removal", 3, 1, 4}, {"denial", 2, 255, 1}, {"move", 4, 2, 0}, {"approval", 1, 0, 0}};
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

// The chip grades a wired DJ's link (no Wi-Fi signal) by round trip, jitter and loss; jitter
// is the difference between the last two usable round trips.
TEST_F(DJLinkTest, JitterIsTheChangeBetweenUsableRoundTrips) {
    network->rssi = 0;
    ScriptedHost host;
    joinAndAck(host);
    const struct {
        std::chrono::milliseconds rtt;
        bool usable;
        Quality quality;  // after this exchange
    } steps[] = {
        {2ms, true, Quality::good},                                 // jitter 0 after the first
        {22ms, true, Quality::ok},                                  // 20 ms of jitter, though 22 ms alone would be good
        {22ms, true, Quality::good}, {80ms, false, Quality::good},  // counted as received, but no round trip
        {2ms, true, Quality::ok},                                   // 20 ms from the last usable one
        {2ms, true, Quality::good},
    };
    for (const auto& step : steps) {
        exchange(host, step.rtt, step.usable);
        EXPECT_EQ(state().networkStatus.quality, step.quality) << step.rtt.count();
    }
    EXPECT_EQ(state().rttNs, 2'000'000u);
}

// Fault: the loss figure counted the request just sent as lost, so a link whose every request
// was answered read 1/n lost (weak for its first 50 s).
TEST_F(DJLinkTest, NoLossWhileEveryRequestIsAnswered) {
    network->rssi = 0;
    ScriptedHost host;
    joinAndAck(host);
    for (int i = 0; i < 4; ++i) exchange(host, 2ms);
    settle();
    EXPECT_EQ(state().packetLossPercent, 0.0);
    EXPECT_EQ(state().networkStatus.quality, Quality::good);
    // A request left unanswered counts once the next one goes out.
    (void)host.drain();
    advance(1s, 1s);
    settle();
    EXPECT_DOUBLE_EQ(state().packetLossPercent, 100.0 / 5);
}

// Fault: after a reconnect on a clean link the chip read "Weak" for about 50 s: the sync
// requests sent before the host first answered on that connection counted as lost. Losses
// count from the request the host first answers; one lost after it still counts.
TEST_F(DJLinkTest, RequestsBeforeTheHostsFirstAnswerAreNotLosses) {
    network->rssi = 0;
    ScriptedHost host;
    joinAndAck(host);
    // Five requests go unanswered; the host's crowd snapshots keep it from looking silent.
    for (int i = 0; i < 5; ++i) {
        advance(1s, 100ms);
        awaitTakenIn(host);
    }
    const auto requests = ScriptedHost::messagesOf<VelvaneMessage::SyncRequest>(host.drain());
    ASSERT_EQ(requests.size(), 6u);
    // The host answers the sixth, 2 ms on, and every one after it.
    ASSERT_EQ(requests.back().t0, loop.clock().nowNs());
    advance(2ms, 2ms);
    replySync(host, requests.back().t0, 0);
    awaitTakenIn(host);
    advance(998ms, 998ms);
    for (int i = 0; i < 6; ++i) {
        exchange(host, 2ms);
        EXPECT_EQ(state().packetLossPercent, 0.0) << i;
        EXPECT_EQ(state().networkStatus.quality, Quality::good) << i;
    }
    (void)host.drain();
    advance(1s, 1s);
    settle();
    EXPECT_DOUBLE_EQ(state().packetLossPercent, 100.0 / 8);  // of the eight from the first answered
}

// Fault: a seat taken back left the sync requests counting on a link that was gone, and the
// counts were kept from one connection to the next: asking again on a lossless link showed a
// large loss and a weak chip, and so did a host that was not there while the DJ retried.
TEST_F(DJLinkTest, EachConnectionsFiguresAreItsOwn) {
    network->rssi = 0;
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::green, pcm());
    advanceAnswering(host, 2s);
    decide(host, 3, 1, 4);  // taken back
    ASSERT_TRUE(pumpUntil([&] { return state().phase == DJPhase::kicked; }));
    advance(3s, 100ms);
    (void)host.drain();

    // Asked again: nothing is graded before the host answers, and its answers alone count.
    onMain([&](DJEngine& e) { e.connect(partyOf(host), 1, "user"); });
    EXPECT_EQ(state().packetLossPercent, 0.0);
    EXPECT_EQ(state().rttNs, 0u);
    ASSERT_TRUE(pumpUntil([&] { return state().connected; }));
    host.reply(VelvaneMessage::DJHelloAck{protocol::Uuid{}, 1});
    ASSERT_TRUE(pumpUntil([&] { return state().phase == DJPhase::waiting; }));
    advanceAnswering(host, 2s);
    EXPECT_EQ(state().packetLossPercent, 0.0);
    EXPECT_NE(state().rttNs, 0u);

    // The host goes; the retry's link comes up towards a port nobody answers on.
    host.close();
    advance(5s, 100ms);
    ASSERT_EQ(state().phase, DJPhase::requesting);
    EXPECT_EQ(state().packetLossPercent, 0.0);
    EXPECT_EQ(state().rttNs, 0u);
    EXPECT_EQ(state().networkStatus.quality, Quality::ok);
}

}  // namespace
}  // namespace velvane::dj::test
