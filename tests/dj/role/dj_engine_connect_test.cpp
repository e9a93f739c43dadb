// The DJ engine against a scripted host on loopback, on virtual time: construction, the
// hello and sync cadence, the acknowledgement, the back-off and give-up, retry after the
// host restarts, leaving, the party list and the status timer after a stop.

#include "dj/role/helpers/dj_engine_harness.h"

#include "dj/role/dj_hints.h"

namespace velvane::dj::test {
namespace {

class DJConnect : public DJEngineFixture {};

TEST_F(DJConnect, ConstructionStartsNothing) {
    const auto s = state();
    EXPECT_EQ(s.phase, DJPhase::browse);
    EXPECT_EQ(s.status, "Find a party");
    EXPECT_TRUE(s.parties.empty());
    EXPECT_FALSE(s.channel);
    EXPECT_EQ(s.listeners, 0);
    EXPECT_TRUE(s.connectionLog.lines.empty());
    onMain([](DJEngine& e) {
        EXPECT_EQ(e.codec(), protocol::VelvaneCodec::opus);
        EXPECT_EQ(e.bitrate(), 144000);
        EXPECT_FALSE(e.sendSnapshot().active);
        EXPECT_FALSE(e.sendSnapshot().channel);
        EXPECT_FALSE(e.statusTimerRunning());
    });
    EXPECT_EQ(discovery->starts, 0);
    EXPECT_TRUE(dayLog.empty());
    EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST_F(DJConnect, StartBrowsesAndListsPartiesSortedAndLogged) {
    savedName = "  Night\tOwl ";
    onMain([](DJEngine& e) { e.start(); });
    settle();
    EXPECT_EQ(state().status, "Find a party on this Wi-Fi");
    EXPECT_EQ(state().displayName, "Night Owl");
    EXPECT_EQ(discovery->starts, 1);
    discovery->announce({{"beta", {"127.0.0.1", 2}}, {"Alpha", {"127.0.0.1", 1}}});
    settle();
    ASSERT_EQ(state().parties.size(), 2u);
    EXPECT_EQ(state().parties[0].name, "Alpha");
    EXPECT_EQ(state().parties[1].name, "beta");
    EXPECT_TRUE(logHas("found count=2 names=Alpha,beta"));
    const auto lines = state().connectionLog.lines.size();
    discovery->announce({{"beta", {"127.0.0.1", 2}}, {"Alpha", {"127.0.0.1", 1}}});
    settle();
    EXPECT_EQ(state().connectionLog.lines.size(), lines);  // same names: no new line
}

TEST_F(DJConnect, NoPartyHintAfterFourSecondsAndClearedByAParty) {
    onMain([](DJEngine& e) { e.start(); });
    advance(3900ms, 100ms);
    EXPECT_TRUE(state().connectionHint.empty());
    advance(200ms, 100ms);  // the 4 s tick
    EXPECT_EQ(state().connectionHint, noPartyHint());
    discovery->announce({{"Friday", {"127.0.0.1", 1}}});
    settle();
    EXPECT_TRUE(state().connectionHint.empty());
}

TEST_F(DJConnect, HelloEveryHalfSecondAndSyncEverySecondUntilAck) {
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
    EXPECT_EQ(ScriptedHost::messagesOf<VelvaneMessage::DJHello>(sent).size(), 3u);  // 0.5, 1.0, 1.5 s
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

// A minute of waiting for the host's word: a hello every half second, each answered. The log
// keeps one line for the hellos and one for the answers, counted, and the lines before them.
TEST_F(DJConnect, WaitingForApprovalFoldsTheRepeatedRequestLines) {
    ScriptedHost host;
    joinAndAck(host);
    const auto before = state().connectionLog;
    for (int i = 0; i < 120; ++i) {
        advance(500ms, 100ms);
        for (std::size_t n = ScriptedHost::messagesOf<VelvaneMessage::DJHello>(host.drain()).size(); n > 0; --n) {
            host.reply(VelvaneMessage::DJHelloAck{});
        }
        settle();
    }
    ASSERT_EQ(state().phase, DJPhase::waiting);
    const auto log = state().connectionLog;
    std::vector<std::string> details;
    std::uint64_t sent = 0, answered = 0;
    for (const auto& line : log.lines) {
        details.push_back(line.detail);
        if (line.detail.rfind("sent name=", 0) == 0) sent = line.repeats;
        if (line.detail == "host received request") answered = line.repeats;
    }
    EXPECT_EQ(log.lines.size(), before.lines.size()) << ::testing::PrintToString(details);
    EXPECT_GE(sent, 120u);
    EXPECT_GE(answered, 120u);
    EXPECT_NE(log.text().find("host received request (\xC3\x97"), std::string::npos) << log.text();
}

TEST_F(DJConnect, WithoutAckBacksOffThenGivesUp) {
    ScriptedHost host;
    joinHost(host);
    const auto start = loop.clock().now();
    advance(27s, 100ms);
    const auto s = state();
    EXPECT_EQ(s.status, "Couldn’t reach the host");
    EXPECT_EQ(s.phase, DJPhase::dropped);
    EXPECT_EQ(s.lastError, "handshake-timeout");
    EXPECT_EQ(s.connectAttempt, 5);
    EXPECT_TRUE(s.retryingCopy.empty());
    EXPECT_EQ(s.connectionHint, kNoAnswerHint);  // a party was listed and the host was silent
    // The attempts went out after 2 s + 1.2, 2.4, 4.8 and 8.0 s of back-off.
    std::vector<double> attemptsAt;
    std::vector<std::string> backoffs;
    for (const auto& line : s.connectionLog.lines) {
        if (line.detail.rfind("party=\"Friday\"", 0) == 0) {
            attemptsAt.push_back(std::chrono::duration<double>(line.at - start).count());
        }
        if (line.detail.rfind("attempt=", 0) == 0) backoffs.push_back(line.detail);
    }
    ASSERT_EQ(attemptsAt.size(), 5u);
    const double expected[] = {0.0, 3.2, 7.6, 14.4, 24.4};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(attemptsAt[i], expected[i], 0.011) << i;
    EXPECT_EQ(backoffs, (std::vector<std::string>{"attempt=2 backoff=1.2s reason=handshake-timeout",
                                                  "attempt=3 backoff=2.4s reason=handshake-timeout",
                                                  "attempt=4 backoff=4.8s reason=handshake-timeout",
                                                  "attempt=5 backoff=8.0s reason=handshake-timeout"}));
    EXPECT_TRUE(logHas("gave up after 5 attempts reason=handshake-timeout"));
}

TEST_F(DJConnect, RetryingStatusDuringBackoff) {
    ScriptedHost host;
    joinHost(host);
    advance(2100ms, 100ms);
    EXPECT_EQ(state().status, "Retrying… (attempt 2)");
    EXPECT_EQ(state().retryingCopy, "Retrying… (attempt 2)");
    advance(1200ms, 100ms);
    EXPECT_EQ(state().connectAttempt, 2);
    EXPECT_EQ(state().phase, DJPhase::requesting);
}

TEST_F(DJConnect, RetryAfterTheHostRestartsJoinsAgain) {
    ScriptedHost host;
    joinAndAck(host);
    const auto port = host.port();
    host.close();
    ScriptedHost restarted(port);
    onMain([](DJEngine& e) { e.retry(); });
    EXPECT_EQ(state().status, "Asking to DJ…");
    EXPECT_EQ(state().connectAttempt, 1);
    const auto hello = awaitDatagram(restarted);
    ASSERT_TRUE(hello);
    restarted.reply(VelvaneMessage::DJHelloAck{});
    ASSERT_TRUE(pumpUntil([&] { return state().phase == DJPhase::waiting; }));
    EXPECT_EQ(state().status, "Waiting for the host to approve…");
}

TEST_F(DJConnect, LeaveNotifiesOnlyWhenConnectedAndResets) {
    ScriptedHost host;
    joinAndAck(host);
    (void)host.drain();
    onMain([](DJEngine& e) { e.leave(true); });
    settle();
    auto sent = host.drain();
    ASSERT_EQ(ScriptedHost::messagesOf<VelvaneMessage::DJLeave>(sent).size(), 1u);
    EXPECT_EQ(ScriptedHost::messagesOf<VelvaneMessage::DJLeave>(sent)[0].djID, engine->djID());
    EXPECT_EQ(state().phase, DJPhase::browse);
    EXPECT_EQ(state().status, "Find a party on this Wi-Fi");
    EXPECT_FALSE(state().connected);
    // Nothing more goes out: the timers are stopped and the link is cancelled.
    advance(3s, 100ms);
    EXPECT_TRUE(host.drain().empty());
    // Not connected: leave sends nothing and keeps the status in browse.
    onMain([](DJEngine& e) { e.leave(true); });
    settle();
    EXPECT_TRUE(host.drain().empty());
}

// Fault: the status timer was not scheduled again after a stop, so status and hints never
// refreshed after leaving the DJ role once.
TEST_F(DJConnect, StatusTimerRunsAgainAfterStopAndStart) {
    onMain([](DJEngine& e) { e.start(); });
    onMain([](DJEngine& e) { e.stop(); });
    onMain([](DJEngine& e) { EXPECT_FALSE(e.statusTimerRunning()); });
    onMain([](DJEngine& e) { e.start(); });
    onMain([](DJEngine& e) { EXPECT_TRUE(e.statusTimerRunning()); });
    network->rssi = -80;
    advance(2100ms, 100ms);
    EXPECT_EQ(state().networkStatus.quality, network::GuestSignalQuality::weak);
    EXPECT_EQ(state().networkStatus.rssi, -80);
    advance(2000ms, 100ms);
    EXPECT_EQ(state().connectionHint, noPartyHint());
}

// The chip names the link that carries this computer's address, as the host's does: on a wired
// (or virtual) link beside an idle Wi-Fi it used to read "Wi-Fi · Weak" from that Wi-Fi's
// signal. Unknown with a Wi-Fi around is the Wi-Fi.
TEST_F(DJConnect, TheChipNamesTheLinkAndGradesWiFiOnlyOnWiFi) {
    struct Case {
        network::LinkKind link;
        std::string_view text;
        network::GuestSignalQuality quality;
    };
    const Case cases[] = {
        {network::LinkKind::wired, "Wired \xC2\xB7 OK \xC2\xB7 127.0.0.1", network::GuestSignalQuality::ok},
        {network::LinkKind::virtualNetwork, "Virtual network \xC2\xB7 OK \xC2\xB7 127.0.0.1",
         network::GuestSignalQuality::ok},
        {network::LinkKind::wifi, "Party Wi-Fi \xC2\xB7 Weak", network::GuestSignalQuality::weak},
        {network::LinkKind::unknown, "Party Wi-Fi \xC2\xB7 Weak", network::GuestSignalQuality::weak},
    };
    network->rssi = -80;
    onMain([](DJEngine& e) { e.start(); });
    for (const Case& c : cases) {
        network->link = c.link;
        advance(2100ms, 100ms);
        EXPECT_EQ(state().networkStatus.linkText(), c.text);
        EXPECT_EQ(state().networkStatus.quality, c.quality);
    }
}

// The Wi-Fi and interface queries may wait on the system: they run on the probe queue, and
// their reading reaches the published status on the main queue.
TEST_F(DJConnect, NetworkQueriesRunOffTheMainQueue) {
    network->ssid = "Loft";
    network->rssi = -55;
    onMain([](DJEngine& e) { e.start(); });
    settle();
    EXPECT_EQ(state().networkStatus.ssid, "Loft");
    EXPECT_EQ(state().networkStatus.quality, network::GuestSignalQuality::good);
    EXPECT_EQ(state().networkStatus.localIPv4, "127.0.0.1");
    network->ssid = "Wi-Fi";
    advance(4100ms, 100ms);  // two status ticks
    EXPECT_FALSE(state().networkStatus.ssid);
    EXPECT_GE(network->queries, 3);
    EXPECT_EQ(network->queriesOnMain, 0);
}

// Fault: state events of a replaced connection acted on the new session.
TEST_F(DJConnect, EventsOfAReplacedConnectionDoNotTouchTheNewOne) {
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

TEST_F(DJConnect, DisplayNameIsCleanedAndSavedOnConnect) {
    ScriptedHost host;
    onMain([](DJEngine& e) {
        e.start();
        e.setDisplayName(std::string(40, 'n'));
    });
    onMain([&](DJEngine& e) { e.connect(partyOf(host), 1, "user"); });
    EXPECT_EQ(savedName, std::string(32, 'n'));
    ASSERT_TRUE(pumpUntil([&] { return state().connected; }));
    const auto hello = host.receive();
    ASSERT_TRUE(hello);
    EXPECT_EQ(ScriptedHost::messagesOf<VelvaneMessage::DJHello>({*hello}).at(0).name, std::string(32, 'n'));
}

}  // namespace
}  // namespace velvane::dj::test
