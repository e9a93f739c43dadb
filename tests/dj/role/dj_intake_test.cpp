// DJIntake on its own, with the link, the seat and the crowd as recorders: where each of the
// host's messages goes, and which reach nothing (a replaced connection's, a decision or sync
// reply for another DJ, a decision status this role does not know, anything of a session the
// person already left).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dj/role/dj_engine_core.h"
#include "dj/role/dj_intake.h"
#include "dj/role/helpers/dj_virtual_environment.h"
#include "platform/virtual_time_loop.h"
#include "protocol/velvane_message.h"

namespace velvane::dj::test {
namespace {

using protocol::VelvaneMessage;

// Stands in for the link and, like the seat and crowd recorders below, writes into one list owned
// by the fixture. Sharing that list lets a case check the order of calls across areas, and that no
// other recorded call was made. The three questions the intake may ask (accept, session,
// hostRestarted) leave no entry, so asking them does not upset an expected list.
class RecordingLink final : public DJIntakeLink {
public:
    explicit RecordingLink(std::vector<std::string>& calls) : calls_(calls) {}
    bool accept(LinkConnectionID connection) override { return connection == current; }
    std::uint64_t session() const override { return sessionNow; }
    bool hostRestarted() const override { return restarted; }
    void syncReplied(const VelvaneMessage::SyncReply& reply) override {
        calls_.push_back("link.syncReply t0=" + std::to_string(reply.t0));
    }
    void helloAcknowledged(const VelvaneMessage::DJHelloAck&) override { calls_.push_back("link.ack"); }
    // The tests set these fields to play a link in another state. With current at 1, a datagram
    // handed in under connection 2 is refused by accept().
    LinkConnectionID current = 1;
    std::uint64_t sessionNow = 1;
    bool restarted = false;

private:
    std::vector<std::string>& calls_;
};

class RecordingSeat final : public DJSeatMessages {
public:
    explicit RecordingSeat(std::vector<std::string>& calls) : calls_(calls) {}
    // The reason and the stream config are left out of the entry, so these tests say nothing about
    // how they are passed on. An absent channel is written as "none".
    void decision(protocol::DJDecisionStatus status, std::optional<protocol::VelvaneChannel> channel,
                  std::optional<protocol::DJDecisionReason>, std::optional<protocol::VelvaneStreamConfig>) override {
        calls_.push_back("seat.decision " + std::to_string(static_cast<int>(status)) + " " +
                         (channel ? std::string(protocol::channelWord(*channel)) : "none"));
    }
    void channelsLive(std::uint8_t live, std::uint8_t accepting) override {
        // std::to_string widens the bytes to int, so the entry holds digits such as "2/4" and not
        // raw characters.
        calls_.push_back("seat.live " + std::to_string(live) + "/" + std::to_string(accepting));
    }
    void streamConfig(const protocol::VelvaneStreamConfig& config) override {
        calls_.push_back("seat.config " + std::to_string(config.bitrate));
    }
    void channelReported(std::uint8_t channel, bool live) override {
        calls_.push_back("seat.reported " + std::to_string(channel) + (live ? " live" : " idle"));
    }

private:
    std::vector<std::string>& calls_;
};

class RecordingCrowd final : public DJCrowdMessages {
public:
    explicit RecordingCrowd(std::vector<std::string>& calls) : calls_(calls) {}
    void channelInfo(const protocol::DJChannelInfoWire& info) override {
        calls_.push_back("crowd.info " + std::to_string(info.listeners));
    }
    void crowdSnapshot(const protocol::VelvaneCrowdSnapshot& s) override {
        calls_.push_back("crowd.snapshot " + std::to_string(s.red));
    }
    void reactionBatch(const std::vector<protocol::VelvaneReactionCount>& items) override {
        // Records how many reactions came, not which ones: a batch of two emoji gives
        // "crowd.reactions 2".
        calls_.push_back("crowd.reactions " + std::to_string(items.size()));
    }
    void songRequest(const protocol::SongRequestWire& record) override {
        calls_.push_back("crowd.request " + record.title);
    }

private:
    std::vector<std::string>& calls_;
};

class DJIntakeArea : public ::testing::Test {
protected:
    // Hands one datagram to the intake on the net queue and runs what it posted.
    void receive(const VelvaneMessage& message, LinkConnectionID connection = 1) {
        const auto bytes = message.encode();
        // A fatal assertion in a helper returns from the helper alone; the calling test is marked
        // failed but carries on.
        ASSERT_TRUE(bytes);
        core.netQueue().post([this, b = *bytes, connection] { intake.received(b, connection); });
        // Runs the follow-up work the intake posts to the main queue too, so the recorders are
        // complete when this returns.
        loop.runDue();
    }
    // The status is a raw byte so that a test can send a value outside the known decisions, such
    // as 200.
    [[nodiscard]] VelvaneMessage::DJDecision decision(const protocol::Uuid& dj, std::uint8_t status) const {
        VelvaneMessage::DJDecision d;
        d.djID = dj;
        d.status = status;
        d.channel = 1;
        return d;
    }

    // Members are built in this order and destroyed in reverse. The loop and the log must come
    // before the core that is made from them, the call list before its recorders, and the intake
    // last, since it is given all of them.
    platform::VirtualTimeLoop loop;
    platform::TaskQueue& main = loop.makeQueue("main");
    std::vector<std::string> dayLog;
    std::vector<std::string> calls;
    DJEngineCore core{virtualEnvironment(loop, main, &dayLog)};
    RecordingLink link{calls};
    RecordingSeat seat{calls};
    RecordingCrowd crowd{calls};
    DJIntake intake{core, link, seat, crowd};
};

TEST_F(DJIntakeArea, EachMessageReachesTheAreaItConcerns) {
    core.mainQueue().sync([&] { (void)core.beginSession(); });  // session 1, the link's
    protocol::DJChannelInfoWire info;
    info.listeners = 4;
    info.channel = 1;
    info.live = 1;
    protocol::SongRequestWire request;
    request.title = "Song";
    VelvaneMessage::SyncReply reply;
    // Without this DJ's own id the reply would be ignored, as the next test shows with a random
    // one.
    reply.guestID = core.djID();
    reply.t0 = 77;
    struct Case {
        VelvaneMessage message;
        std::vector<std::string> expected;
    };
    // Each message is encoded and read back by the intake, so a case covers the wire form as well.
    // The channel info is the one message that concerns two areas: its listener count goes to the
    // crowd first, then channel 1 with live 1 goes to the seat as "1 live".
    const Case cases[] = {
        {decision(core.djID(), 1), {"seat.decision 1 GREEN"}},
        {VelvaneMessage::HostChannelsLive{0x02, 0x04}, {"seat.live 2/4"}},
        {VelvaneMessage::StreamConfig{protocol::defaultStreamConfig()},
         {"seat.config " + std::to_string(protocol::defaultStreamConfig().bitrate)}},
        {VelvaneMessage::DJChannelInfo{info}, {"crowd.info 4", "seat.reported 1 live"}},
        {VelvaneMessage::CrowdSnapshot{{9, 0, 0}}, {"crowd.snapshot 9"}},
        {VelvaneMessage::ReactionBatch{{}, {{"🎉", 0, 2}, {"🔥", 1, 1}}}, {"crowd.reactions 2"}},
        {VelvaneMessage::SongRequest{request}, {"crowd.request Song"}},
        {reply, {"link.syncReply t0=77"}},
        {VelvaneMessage::DJHelloAck{protocol::Uuid::random(), 0}, {"link.ack"}},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so the comparison with the whole list also fails on a call left
        // over or made twice.
        calls.clear();
        receive(c.message);
        EXPECT_EQ(calls, c.expected) << c.expected.front();
    }
}

TEST_F(DJIntakeArea, WhatIsNotForThisDJOrThisSessionReachesNothing) {
    core.mainQueue().sync([&] { (void)core.beginSession(); });
    VelvaneMessage::SyncReply othersReply;
    othersReply.guestID = protocol::Uuid::random();
    const auto other = protocol::Uuid::random();

    receive(decision(core.djID(), 1), /*connection=*/2);  // a replaced connection's
    receive(decision(other, 1));                          // another DJ's
    receive(decision(core.djID(), 200));                  // a status this role does not know
    receive(othersReply);                                 // another peer's clock
    // The list is not cleared anywhere in this test, so each such check covers everything received
    // so far.
    EXPECT_TRUE(calls.empty());
    EXPECT_NE(std::find(dayLog.begin(), dayLog.end(), "dj decision ignored dj=" + other.upperText()), dayLog.end());

    // A decision read on the net queue just before the person left (a new session) is not
    // applied when it reaches the main queue.
    const auto bytes = VelvaneMessage(decision(core.djID(), 1)).encode();
    // Posted by hand because receive() would run the loop to its end before the session could
    // change. Here the new session is already waiting on the main queue when the net task runs, so
    // the decision is posted behind it: read under session 1, it arrives when the core is at
    // session 2.
    core.netQueue().post([this, b = *bytes] { intake.received(b, 1); });
    core.mainQueue().post([this] { (void)core.beginSession(); });
    loop.runDue();
    EXPECT_TRUE(calls.empty());

    // Once the link took the host for restarted, nothing more of this connection applies.
    link.sessionNow = 2;
    // The core has begun two sessions by now, so with the link's session also at 2 the two agree
    // again, and this flag is what has to stop the messages.
    link.restarted = true;
    receive(decision(core.djID(), 1));
    // A crowd message as well as a decision, to show that the restart holds back more than the
    // seat's messages.
    receive(VelvaneMessage::CrowdSnapshot{{9, 0, 0}});
    EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace velvane::dj::test
