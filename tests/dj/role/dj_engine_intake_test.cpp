// The DJ engine's intake of what the host reports, against a scripted loopback host on virtual
// time: listener counts from channel information and crowd snapshots, the reaction order
// (re-ranked at most every 10 s, an emoji climbing only past one it beats by 2), and the round
// trip, jitter and loss figures of the sync exchange as the network chip grades them.

#include "dj/role/helpers/dj_engine_harness.h"

namespace velvane::dj::test {
namespace {

using protocol::VelvaneChannel;
using Quality = network::GuestSignalQuality;

class DJIntake : public DJEngineFixture {
protected:
    // Answers every sync request waiting at the host at once, as a host whose clock runs 5 s
    // ahead, so a host that keeps talking is never taken for gone.
    void answerSyncs(ScriptedHost& host) {
        for (const auto& request : ScriptedHost::messagesOf<VelvaneMessage::SyncRequest>(host.drain())) {
            reply(host, request.t0, 0);
        }
    }
    void reply(ScriptedHost& host, std::uint64_t t0, std::int64_t hostHoldNs) {
        VelvaneMessage::SyncReply reply;
        reply.guestID = engine->djID();
        reply.t0 = t0;
        reply.t1 = t0 + 5'000'000'000;
        reply.t2 = reply.t1 + static_cast<std::uint64_t>(hostHoldNs);
        host.reply(reply);
    }
    // Moves virtual time in 1 s steps, answering the sync requests of each.
    void advanceAnswering(ScriptedHost& host, std::chrono::seconds by) {
        for (std::chrono::seconds done{0}; done < by; ++done) {
            advance(1s, 100ms);
            answerSyncs(host);
        }
        settle();
    }
    // Sends a marker the host's later datagrams cannot overtake, and waits until it is applied:
    // everything the host sent before it has been taken in.
    void sync(ScriptedHost& host) {
        const auto marker = static_cast<std::uint16_t>(++markers_);
        host.reply(VelvaneMessage::CrowdSnapshot{{marker, 0, 0}});
        ASSERT_TRUE(pumpUntil([&] { return state().crowdListeners.red == marker; }));
    }
    // The reaction order after channel information with these totals (fire's count split
    // over two channels).
    std::vector<std::string> orderAfter(ScriptedHost& host, std::uint8_t fire, std::uint8_t party) {
        protocol::DJChannelInfoWire info;
        info.items = {{"🎉", 0, party}, {"🔥", 0, 1}};
        if (fire > 1) info.items.push_back({"🔥", 1, static_cast<std::uint8_t>(fire - 1)});
        host.reply(VelvaneMessage::DJChannelInfo{std::move(info)});
        sync(host);
        return state().reactionOrder;
    }
    // Waits for the next sync request, answers it so that its round trip is exactly rtt, and
    // lets the reply and the network check it starts run. Ends at the request's send time + 1 s,
    // when the next request goes out.
    void exchange(ScriptedHost& host, std::chrono::milliseconds rtt, bool usable = true) {
        std::vector<VelvaneMessage::SyncRequest> requests;
        ASSERT_TRUE(pumpUntil([&] {
            for (const auto& r : ScriptedHost::messagesOf<VelvaneMessage::SyncRequest>(host.drain())) requests.push_back(r);
            return !requests.empty();
        }));
        ASSERT_EQ(requests.size(), 1u);
        const std::uint64_t t0 = requests[0].t0;
        ASSERT_EQ(loop.clock().nowNs(), t0);
        loop.advance(rtt);
        // An unusable reply says the host held the request for 10 s, far longer than the
        // whole round trip.
        reply(host, t0, usable ? 0 : 10'000'000'000);
        sync(host);
        settle();
        advance(1s - rtt, 1s - rtt);
    }

private:
    int markers_ = 0;
};

TEST_F(DJIntake, ListenerCountsFollowChannelInfoAndCrowdSnapshots) {
    ScriptedHost host;
    joinAndAck(host);
    protocol::DJChannelInfoWire info;
    info.listeners = 4;
    info.listenersRed = 4;
    info.listenersGreen = 7;
    info.listenersBlue = 1;
    info.items = {{"🎉", 0, 2}};
    host.reply(VelvaneMessage::DJChannelInfo{info});
    ASSERT_TRUE(pumpUntil([&] { return state().listeners == 4; }));
    EXPECT_EQ(state().crowdListeners, (protocol::VelvaneCrowdSnapshot{4, 7, 1}));

    // Without a channel a snapshot changes the per-channel counts only.
    host.reply(VelvaneMessage::CrowdSnapshot{{10, 11, 12}});
    ASSERT_TRUE(pumpUntil([&] { return state().crowdListeners == protocol::VelvaneCrowdSnapshot{10, 11, 12}; }));
    EXPECT_EQ(state().listeners, 4);

    // On green, the listeners are green's.
    VelvaneMessage::DJDecision decision;
    decision.djID = engine->djID();
    decision.status = 1;
    decision.channel = 1;
    decision.config = protocol::defaultStreamConfig();
    host.reply(decision);
    ASSERT_TRUE(pumpUntil([&] { return state().channel == VelvaneChannel::green; }));
    host.reply(VelvaneMessage::CrowdSnapshot{{3, 9, 5}});
    ASSERT_TRUE(pumpUntil([&] { return state().listeners == 9; }));
    EXPECT_EQ(state().crowdListeners, (protocol::VelvaneCrowdSnapshot{3, 9, 5}));
}

TEST_F(DJIntake, ReactionOrderReranksEveryTenSecondsWithAMarginOfTwo) {
    ScriptedHost host;
    joinAndAck(host);
    // First ranking: new emoji in text order, equal counts stay.
    EXPECT_EQ(orderAfter(host, 1, 1), (std::vector<std::string>{"🎉", "🔥"}));
    advanceAnswering(host, 5s);
    // Fire leads by 2 already, but 5 s is too soon to move.
    EXPECT_EQ(orderAfter(host, 3, 1), (std::vector<std::string>{"🎉", "🔥"}));
    advanceAnswering(host, 5s);
    // 10 s on: a lead of 1 is not enough.
    EXPECT_EQ(orderAfter(host, 2, 1), (std::vector<std::string>{"🎉", "🔥"}));
    advanceAnswering(host, 9s);
    // That pass counted as a ranking: 9 s after it is too soon again.
    EXPECT_EQ(orderAfter(host, 3, 1), (std::vector<std::string>{"🎉", "🔥"}));
    advanceAnswering(host, 1s);
    EXPECT_EQ(orderAfter(host, 3, 1), (std::vector<std::string>{"🔥", "🎉"}));
    onMain([](DJEngine& e) {
        EXPECT_EQ(e.reactionTotals(), (std::map<std::string, std::int64_t>{{"🎉", 1}, {"🔥", 3}}));
    });
}

// The chip grades a wired DJ's link (no Wi-Fi signal) by round trip, jitter and loss; jitter
// is the difference between the last two usable round trips.
TEST_F(DJIntake, JitterIsTheChangeBetweenUsableRoundTrips) {
    network->rssi = 0;
    ScriptedHost host;
    joinAndAck(host);
    const struct {
        std::chrono::milliseconds rtt;
        bool usable;
        Quality quality;  // after this exchange
    } steps[] = {
        {2ms, true, Quality::good},    // jitter 0 after the first
        {22ms, true, Quality::ok},     // 20 ms of jitter, though 22 ms alone would be good
        {22ms, true, Quality::good},
        {80ms, false, Quality::good},  // counted as received, but no round trip
        {2ms, true, Quality::ok},      // 20 ms from the last usable one
        {2ms, true, Quality::good},
    };
    for (const auto& step : steps) {
        exchange(host, step.rtt, step.usable);
        EXPECT_EQ(state().networkStatus.quality, step.quality) << step.rtt.count();
    }
    EXPECT_EQ(state().rttNs, 2'000'000u);
}

// The page's bubble tick, every 0.4 s: a bubble goes at the first tick at which its age has
// reached its lifetime, the others stay in order, and every tick publishes the crowd group.
TEST_F(DJIntake, ThePagesBubbleTickDropsBubblesAtTheEndOfTheirLives) {
    ScriptedHost host;
    joinAndAck(host);
    struct CrowdNotices final : DJEngineObserver {
        void djStateChanged(DJStateGroup group) override { count += group == DJStateGroup::crowd ? 1 : 0; }
        int count = 0;
    } notices;
    onMain([&](DJEngine& e) { e.addObserver(&notices); });
    const auto batch = [&](std::string emoji) {
        VelvaneMessage::ReactionBatch message;
        message.items = {{std::move(emoji), 0, 1}};
        host.reply(message);
        sync(host);
    };
    const auto emoji = [&] {
        std::vector<std::string> out;
        for (const auto& bubble : state().reactionBubbles) out.push_back(bubble.emoji);
        return out;
    };
    random01 = [] { return 0.0; };  // a 2.0 s life
    batch("🔥");
    advance(400ms, 100ms);
    answerSyncs(host);
    random01 = [] { return 0.75; };  // a 2.9 s life
    batch("🎉");
    random01 = [] { return 0.25; };  // a 2.3 s life
    batch("👍");
    ASSERT_EQ(emoji(), (std::vector<std::string>{"🔥", "🎉", "👍"}));

    // The page's timer; the first bubble is 0.4 s old.
    const platform::TimerHandle tick = main.repeating(400ms, [&] { engine->pruneReactionBubbles(); });
    const struct {
        int tick;  // 0.4 s ticks from now
        std::vector<std::string> left;
    } expected[] = {
        {1, {"🔥", "🎉", "👍"}},
        {3, {"🔥", "🎉", "👍"}},  // 🔥 is 1.6 s old
        {4, {"🎉", "👍"}},        // 🔥 is exactly 2.0 s old
        {5, {"🎉", "👍"}},        // 👍 is 2.0 s old
        {6, {"🎉"}},              // 👍 is 2.4 s old
        {7, {"🎉"}},              // 🎉 is 2.8 s old
        {8, {}},
    };
    int ticks = 0;
    for (const auto& step : expected) {
        for (; ticks < step.tick; ++ticks) {
            const int before = notices.count;
            advance(400ms, 100ms);
            answerSyncs(host);
            EXPECT_EQ(notices.count, before + 1) << "tick " << ticks + 1;  // expired or not
        }
        EXPECT_EQ(emoji(), step.left) << "tick " << step.tick;
    }
    onMain([&](DJEngine& e) { e.removeObserver(&notices); });
}

// Fault: the loss figure counted the request just sent as lost, so a link whose every request
// was answered read 1/n lost (weak for its first 50 s).
TEST_F(DJIntake, NoLossWhileEveryRequestIsAnswered) {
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

}  // namespace
}  // namespace velvane::dj::test
