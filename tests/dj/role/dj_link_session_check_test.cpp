// The DJ engine making sure its host restarted before it gives up a seat, against a scripted
// loopback host on virtual time. A hello acknowledgement under another session (forged
// datagrams from the host's address would do) only raises a suspicion and makes the DJ say hello
// at once; only when that session answers the hello and the seat's host does not within its
// round trip is the seat dropped and asked for again.

#include "dj/role/helpers/dj_engine_harness.h"

#include <algorithm>
#include <iterator>
#include <tuple>

namespace velvane::dj::test {
namespace {

using protocol::VelvaneChannel;

// Who answers the DJ's hellos while it streams: nobody (the hello was lost), the host that
// seated it (an ack under the seat's session, then its approval again, as the host's engine
// answers a seated DJ), or a host restarted under session A (an ack under A), from the first
// hello or only from the second (the first was lost).
enum class HelloAnswer { none, seatHost, restartedHost, restartedHostFromSecond };

// Acknowledgements that reach the DJ, `apartMs` apart: one under session A, one under B, or
// twenty at once under twenty sessions.
enum class Ack { a, b, burst };

struct Case {
    const char* name;
    std::vector<Ack> acks;
    int apartMs;
    HelloAnswer answer;
    bool restart;  // the DJ takes the host for restarted
    int probes;    // hellos the DJ sends before any restart is taken
};

const std::vector<Ack> kEveryHalfSecondFor10s(20, Ack::a);

const Case kCases[] = {
    {"OneForgedAckWhoseHelloIsLost", {Ack::a}, 1500, HelloAnswer::none, false, 1},
    {"OneForgedAckTheSeatsHostAnswers", {Ack::a}, 1500, HelloAnswer::seatHost, false, 1},
    {"TheSameForgedAckAfterTheSeatsHostAnswered", {Ack::a, Ack::a}, 1500, HelloAnswer::seatHost, false, 2},
    {"TwoAcksUnderTwoNewSessions", {Ack::a, Ack::b}, 1500, HelloAnswer::none, false, 2},
    {"TwentyForgedAcksAtOnce", {Ack::burst}, 1500, HelloAnswer::none, false, 1},
    {"TwoForgedAcksBackToBack", {Ack::a, Ack::a}, 0, HelloAnswer::seatHost, false, 1},
    // One check hello a second.
    {"AForgedAckEveryHalfSecondFor10s", kEveryHalfSecondFor10s, 500, HelloAnswer::seatHost, false, 10},
    {"TheRestartedHostAnswersTheHello", {Ack::a}, 1500, HelloAnswer::restartedHost, true, 1},
    // The restarted host's notice to audio it cannot place comes once a second.
    {"TheRestartedHostAnswersOnlyTheSecondHello", {Ack::a, Ack::a}, 1000, HelloAnswer::restartedHostFromSecond,
     true, 2},
};

// What the page shows of the seat, at every publication of the role group.
using Shown = std::tuple<DJPhase, std::string, std::optional<VelvaneChannel>, bool>;

class DJSessionCheck : public DJEngineFixture, public ::testing::WithParamInterface<Case> {
protected:
    struct RoleNotices final : DJEngineObserver {
        explicit RoleNotices(DJEngine& e) : engine(e) {}
        void djStateChanged(DJStateGroup group) override {
            if (group != DJStateGroup::role) return;
            const auto& s = engine.state();
            shown.emplace_back(s.phase, s.status, s.channel, s.connected);
        }
        DJEngine& engine;
        std::vector<Shown> shown;
    };

    void TearDown() override {
        if (notices) onMain([&](DJEngine& e) { e.removeObserver(&*notices); });
    }

    // One 20 ms step: a frame captured and sent, the host answering sync requests and, as
    // the case says, hellos. Counts the hellos and records the audio sequence numbers.
    void step(const protocol::Uuid& newSession) {
        capture->feed(constantFrame(100), loop.clock().nowNs());
        advance(20ms, 20ms);
        const auto datagrams = answerSyncs(host);
        for (const auto& audio : ScriptedHost::messagesOf<VelvaneMessage::DJAudio>(datagrams)) {
            sequences.push_back(audio.packet.sequence);
        }
        const auto hellos = ScriptedHost::messagesOf<VelvaneMessage::DJHello>(datagrams).size();
        bool answered = false;
        for (std::size_t i = 0; i < hellos; ++i) {
            ++this->hellos;
            switch (GetParam().answer) {
                case HelloAnswer::none: break;
                case HelloAnswer::seatHost:
                    host.reply(VelvaneMessage::DJHelloAck{seatSession, 0});
                    decide(host, 1, protocol::rawValue(VelvaneChannel::green), 0, pcm());
                    answered = true;
                    break;
                case HelloAnswer::restartedHostFromSecond:
                    if (this->hellos < 2) break;
                    [[fallthrough]];
                case HelloAnswer::restartedHost:
                    host.reply(VelvaneMessage::DJHelloAck{newSession, 0});
                    answered = true;
                    break;
            }
        }
        // The answer is taken in one step (20 ms) after the hello, however busy the machine.
        if (answered) awaitTakenIn(host);
    }

    [[nodiscard]] std::size_t logCount(std::string_view detail) {
        const auto lines = state().connectionLog.lines;
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& line) {
            return line.detail.find(detail) != std::string::npos;
        }));
    }

    ScriptedHost host;
    const protocol::Uuid seatSession = protocol::Uuid::random();
    std::optional<RoleNotices> notices;
    std::vector<std::uint32_t> sequences;
    int hellos = 0;
};

// Fault: one forged djHelloAck with a random session, sent from the host's address, took a live
// DJ off the air for more than a second: the engine took it for a restarted host at once. Then
// two back to back did: the second was taken for the answer before the seat's host answered.
TEST_P(DJSessionCheck, ANewSessionIsTakenOnlyAsTheCheckHellosUncontradictedAnswer) {
    const Case& c = GetParam();
    const auto sessionA = protocol::Uuid::random();
    const auto sessionB = protocol::Uuid::random();
    joinApproved(host, VelvaneChannel::green, pcm(), seatSession);
    onMain([&](DJEngine& e) {
        notices.emplace(e);
        e.addObserver(&*notices);
    });
    const Shown onAir{DJPhase::live, "On GREEN", VelvaneChannel::green, true};
    ASSERT_EQ((Shown{state().phase, state().status, state().channel, state().connected}), onAir);
    for (int i = 0; i < 25; ++i) step(sessionA);

    const auto firstAckNs = loop.clock().nowNs();
    std::uint64_t droppedNs = 0;
    int probesBeforeDrop = 0;
    std::size_t fed = 25;
    for (std::size_t n = 0; n < c.acks.size() && !droppedNs; ++n) {
        switch (c.acks[n]) {
            case Ack::a: host.reply(VelvaneMessage::DJHelloAck{sessionA, 0}); break;
            case Ack::b: host.reply(VelvaneMessage::DJHelloAck{sessionB, 0}); break;
            case Ack::burst:
                for (int i = 0; i < 20; ++i) host.reply(VelvaneMessage::DJHelloAck{protocol::Uuid::random(), 0});
                break;
        }
        // Taken in at the virtual time it was sent, so the hellos it starts fall where they
        // would.
        awaitTakenIn(host);
        // After the last ack, long enough for any check to end.
        const int steps = n + 1 < c.acks.size() ? c.apartMs / 20 : 75;
        for (int i = 0; i < steps && !droppedNs; ++i, ++fed) {
            step(sessionA);
            if (state().phase != DJPhase::live) {
                droppedNs = loop.clock().nowNs();
                probesBeforeDrop = hellos;
            }
        }
    }

    if (!c.restart) {
        EXPECT_EQ(droppedNs, 0u);
        EXPECT_EQ((Shown{state().phase, state().status, state().channel, state().connected}), onAir);
        EXPECT_FALSE(state().lastError.has_value());
        // The page never showed anything else, not even for a moment.
        for (const auto& shown : notices->shown) EXPECT_EQ(shown, onAir);
        EXPECT_EQ(capture->starts, 1);
        EXPECT_TRUE(capture->running);
        // Every frame went out, numbered on without a gap (the last ones may still be on
        // their way through the loopback).
        ASSERT_TRUE(pumpUntil([&] {
            for (const auto& audio : ScriptedHost::messagesOf<VelvaneMessage::DJAudio>(host.drain())) {
                sequences.push_back(audio.packet.sequence);
            }
            return sequences.size() >= fed;
        }));
        ASSERT_EQ(sequences.size(), fed);
        for (std::size_t i = 1; i < sequences.size(); ++i) EXPECT_EQ(sequences[i], sequences[i - 1] + 1);
        EXPECT_EQ(hellos, c.probes);
        EXPECT_EQ(logCount("host session unconfirmed session="), 1u);  // once per connection
        if (c.acks.front() == Ack::a) {
            EXPECT_TRUE(logHas("host session unconfirmed session=" + sessionA.upperText()));
        }
        EXPECT_FALSE(logHas("host session changed"));
        return;
    }

    ASSERT_NE(droppedNs, 0u);
    // Once the check hello the new session answered had its window (a second hello when the
    // first was lost: the next notice, a second on).
    EXPECT_LE(droppedNs - firstAckNs, 1'500'000'000u);
    EXPECT_EQ(probesBeforeDrop, c.probes);
    auto s = state();
    EXPECT_EQ(s.phase, DJPhase::dropped);
    EXPECT_EQ(s.status, "Retrying… (attempt 2)");
    EXPECT_EQ(s.lastError, "The host restarted");
    EXPECT_FALSE(s.connected);
    EXPECT_FALSE(capture->running);
    EXPECT_TRUE(logHas("host session unconfirmed session=" + sessionA.upperText()));
    EXPECT_TRUE(logHas("host session changed session=" + sessionA.upperText()));
    EXPECT_TRUE(logHas("reason=host-restarted"));

    // As before: the reconnect after the back-off asks the restarted host for a seat.
    ASSERT_NO_FATAL_FAILURE(reseatAfterBackoff(host, sessionA));
    EXPECT_EQ(state().status, "On GREEN");
}

INSTANTIATE_TEST_SUITE_P(Acks, DJSessionCheck, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velvane::dj::test
