// The DJ engine's connection against a scripted loopback host on virtual time: construction,
// the acknowledgement, the back-off and give-up, retry after the host restarts, a host that
// stops answering, leaving (and a decision on its way meanwhile), the display name, and the
// diagnostics.

#include "dj/role/helpers/dj_engine_harness.h"

#include <algorithm>
#include <iterator>

#include "dj/role/dj_hints.h"

namespace velvane::dj::test {
namespace {

using protocol::VelvaneChannel;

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

// A host that restarted is back under its name on a new port while a reconnect waits out its
// back-off: the DJ asks it there at once, and the answer clears the failed attempt's hint.
TEST_F(DJConnect, APartyListedAnewWhileAReconnectWaitsIsAskedAtOnce) {
    ScriptedHost gone;
    joinHost(gone);
    advance(2100ms, 100ms);  // the handshake times out; attempt 2 waits 1.2 s
    ASSERT_EQ(state().retryingCopy, "Retrying… (attempt 2)");
    ASSERT_EQ(state().connectionHint, kNoAnswerHint);
    gone.close();

    // Listed again at the same address: nothing to ask sooner.
    discovery->announce({partyOf(gone)});
    settle();
    EXPECT_EQ(state().connectAttempt, 1);

    ScriptedHost back;
    discovery->announce({partyOf(back)});
    ASSERT_TRUE(pumpUntil([&] { return state().connected; }));  // no virtual time has passed
    EXPECT_EQ(state().connectAttempt, 2);
    EXPECT_TRUE(logHas("party=\"Friday\" endpoint=" + back.endpoint().text() + " attempt=2 reason=handshake-timeout"));
    ASSERT_TRUE(back.receive().has_value());
    VelvaneMessage::DJHelloAck ack;
    ack.status = 1;
    back.reply(ack);
    ASSERT_TRUE(pumpUntil([&] { return state().phase == DJPhase::waiting; }));
    EXPECT_TRUE(state().connectionHint.empty());

    // The reconnect that was waiting does not ask a second time.
    advance(2s, 100ms);
    EXPECT_EQ(state().connectAttempt, 2);
    EXPECT_EQ(state().phase, DJPhase::waiting);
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

// Leave pressed while a decision from the host is on its way (read from the socket, not yet
// applied): it belongs to the session the DJ left and changes nothing there.
TEST_F(DJConnect, ADecisionOnItsWayWhenTheDJLeavesIsIgnored) {
    struct Case {
        const char* what;
        std::uint8_t status;
        std::uint8_t reason;
    };
    const Case cases[] = {{"approval", 1, 0}, {"denial", 2, 1}, {"removal", 3, 4}, {"reassignment", 4, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedHost host;
        joinApproved(host, VelvaneChannel::red, pcm());
        settle();
        const int starts = capture->starts;
        decide(host, c.status, 0, c.reason, pcm());
        // The datagram waits on the net queue; the user's Leave runs on main before the
        // decision it leads to.
        ASSERT_TRUE(loop.waitForDueTask(5s));
        main.post([this] { engine->leave(true); });
        advance(2s, 100ms);
        const auto s = state();
        EXPECT_EQ(s.phase, DJPhase::browse);
        EXPECT_EQ(s.status, "Find a party on this Wi-Fi");
        EXPECT_FALSE(s.channel.has_value());
        EXPECT_FALSE(s.connected);
        EXPECT_EQ(capture->starts, starts);
        EXPECT_FALSE(capture->running);
        EXPECT_TRUE(audioAt(host).empty());
    }
}

// A host that stops answering (its process gone, its port refusing): within a few seconds
// the DJ drops the link, stops capture and starts the usual retry, and the page says so. A
// host that answers every second keeps the DJ live however long.
TEST_F(DJConnect, AHostThatStopsAnsweringDropsTheLinkAndRetries) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::green, pcm());
    for (int second = 0; second < 10; ++second) {
        answerSyncs(host);
        advance(1s, 100ms);
    }
    EXPECT_EQ(state().phase, DJPhase::live);
    EXPECT_TRUE(state().connected);

    host.close();
    const auto closedNs = loop.clock().nowNs();
    while (state().phase == DJPhase::live && loop.clock().nowNs() - closedNs < 6'000'000'000) {
        capture->feed(constantFrame(3), loop.clock().nowNs());
        advance(20ms);
    }
    EXPECT_LE(loop.clock().nowNs() - closedNs, 5'000'000'000u);
    const auto s = state();
    EXPECT_EQ(s.phase, DJPhase::dropped);
    EXPECT_FALSE(s.connected);
    EXPECT_FALSE(capture->running);
    EXPECT_EQ(s.status, "Retrying… (attempt 2)");
    EXPECT_TRUE(logHas("reason=host-silent"));

    // The host comes back on its port: the dropped link sends it nothing, the reconnect after
    // the back-off asks again, and an approval puts the DJ back on the air.
    const auto port = host.port();
    ScriptedHost restarted(port);
    advance(1100ms, 100ms);
    EXPECT_TRUE(restarted.drain().empty());
    advance(200ms, 100ms);
    const auto hello = awaitDatagram(restarted);
    ASSERT_TRUE(hello);
    EXPECT_EQ(state().connectAttempt, 2);
    restarted.reply(VelvaneMessage::DJHelloAck{});
    VelvaneMessage::DJDecision approval;
    approval.djID = engine->djID();
    approval.status = 1;
    approval.channel = 1;
    approval.config = pcm();
    restarted.reply(approval);
    ASSERT_TRUE(pumpUntil([&] { return state().phase == DJPhase::live; }));
    EXPECT_EQ(state().status, "On GREEN");
    EXPECT_TRUE(state().connected);
}

// Fault: a host that answered the hello only after the handshake had timed out seated the DJ,
// and guests heard it, while the page said "Channel dropped"; the reconnect scheduled before
// the answer then asked the host a second time. The answer on the connection is the host's:
// the page follows the seat, and nothing asks again. An approval whose ack was lost counts
// as well.
class DJLateAnswer : public DJConnect {
protected:
    void seatedAfterTheTimeout(bool ackFirst) {
        ScriptedHost host;
        joinHost(host);
        ASSERT_TRUE(host.receive().has_value());
        advance(2100ms, 100ms);
        ASSERT_EQ(state().status, "Retrying… (attempt 2)");
        ASSERT_FALSE(state().connected);
        // The hello goes on repeating on the connection; the host answers this one.
        advance(400ms, 100ms);
        ASSERT_FALSE(ScriptedHost::messagesOf<VelvaneMessage::DJHello>(host.drain()).empty());
        if (ackFirst) host.reply(VelvaneMessage::DJHelloAck{});
        decide(host, 1, protocol::rawValue(VelvaneChannel::green), 0, pcm());
        ASSERT_TRUE(pumpUntil([&] { return state().phase == DJPhase::live; }));
        // Past the back-off (the reconnect was due 1.2 s after the timeout) and well beyond.
        std::vector<std::string> statuses;
        const auto sent = streamTo(host, 6s, std::nullopt, [&] {
            statuses.push_back(state().status);
            return false;
        });
        EXPECT_EQ(std::ranges::count(statuses, "On GREEN"), std::ssize(statuses)) << ::testing::PrintToString(statuses);
        const auto s = state();
        EXPECT_EQ(s.phase, DJPhase::live);
        EXPECT_TRUE(s.connected);
        EXPECT_TRUE(s.retryingCopy.empty());
        EXPECT_EQ(s.connectAttempt, 1);
        EXPECT_FALSE(logHas("attempt=2 reason="));
        EXPECT_TRUE(ScriptedHost::messagesOf<VelvaneMessage::DJHello>(sent).empty());
        EXPECT_FALSE(ScriptedHost::messagesOf<VelvaneMessage::DJAudio>(sent).empty());
    }
};

TEST_F(DJLateAnswer, AnAckAndApprovalAfterTheHandshakeTimeoutKeepTheSeat) { seatedAfterTheTimeout(true); }

TEST_F(DJLateAnswer, AnApprovalWhoseAckWasLostKeepsTheSeat) { seatedAfterTheTimeout(false); }

TEST_F(DJConnect, DiagnosticsGoToTheClipboard) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::blue, pcm());
    onMain([](DJEngine& e) { e.copyDiagnostics(); });
    ASSERT_EQ(clipboard.size(), 1u);
    EXPECT_EQ(clipboard[0].rfind("Velvane DJ\nparty Friday\nchannel BLUE\nstatus On BLUE\nloss ", 0), 0u);
}

}  // namespace
}  // namespace velvane::dj::test
