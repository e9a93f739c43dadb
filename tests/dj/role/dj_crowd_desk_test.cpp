// The DJ engine's crowd desk against a scripted loopback host on virtual time: listener counts
// from channel information and crowd snapshots, the reaction order (re-ranked at most every
// 10 s, an emoji climbing only past one it beats by 2), the bubbles' lives, song request
// actions, moderation, and the resync-everyone pause whatever the date does.

#include "dj/role/helpers/dj_engine_harness.h"

#include <algorithm>
#include <iterator>

namespace velvane::dj::test {
namespace {

using protocol::VelvaneChannel;

class DJCrowd : public DJEngineFixture {
protected:
    // Answers every sync request waiting at the host at once, as a host whose clock runs 5 s
    // ahead, so a host that keeps talking is never taken for gone.
    void answerSyncs(ScriptedHost& host) {
        for (const auto& request : ScriptedHost::messagesOf<VelvaneMessage::SyncRequest>(host.drain())) {
            replySync(host, request.t0, 0);
        }
    }
    // Moves virtual time in 1 s steps, answering the sync requests of each.
    void advanceAnswering(ScriptedHost& host, std::chrono::seconds by) {
        for (std::chrono::seconds done{0}; done < by; ++done) {
            advance(1s, 100ms);
            answerSyncs(host);
        }
        settle();
    }
    // The reaction order after channel information with these totals (fire's count split
    // over two channels).
    std::vector<std::string> orderAfter(ScriptedHost& host, std::uint8_t fire, std::uint8_t party) {
        protocol::DJChannelInfoWire info;
        info.items = {{"🎉", 0, party}, {"🔥", 0, 1}};
        if (fire > 1) info.items.push_back({"🔥", 1, static_cast<std::uint8_t>(fire - 1)});
        host.reply(VelvaneMessage::DJChannelInfo{std::move(info)});
        awaitTakenIn(host);
        return state().reactionOrder;
    }
};

using DJModeration = DJEngineFixture;

TEST_F(DJCrowd, ListenerCountsFollowChannelInfoAndCrowdSnapshots) {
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

TEST_F(DJCrowd, ReactionOrderReranksEveryTenSecondsWithAMarginOfTwo) {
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

// The page's bubble tick, every 0.4 s: a bubble goes at the first tick at which its age has
// reached its lifetime, the others stay in order, and every tick publishes the crowd group.
TEST_F(DJCrowd, ThePagesBubbleTickDropsBubblesAtTheEndOfTheirLives) {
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
        awaitTakenIn(host);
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
        {4, {"🎉", "👍"}},       // 🔥 is exactly 2.0 s old
        {5, {"🎉", "👍"}},       // 👍 is 2.0 s old
        {6, {"🎉"}},            // 👍 is 2.4 s old
        {7, {"🎉"}},            // 🎉 is 2.8 s old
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

TEST_F(DJModeration, SongRequestActionsCarryTitleAndArtist) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::green, pcm());
    for (const char* title : {"First", "Second"}) {
        VelvaneMessage::SongRequest request;
        request.request.channel = 1;
        request.request.action = 0;
        request.request.count = 1;
        request.request.title = title;
        request.request.artist = "Band";
        host.reply(request);
    }
    ASSERT_TRUE(pumpUntil([&] { return state().songRequests.size() == 2; }));
    (void)host.drain();
    const auto second = state().songRequests[1];
    onMain([&](DJEngine& e) { e.approveSongRequest(second); });
    settle();
    ASSERT_EQ(state().songRequests.size(), 1u);
    EXPECT_EQ(state().songRequests[0].title, "First");
    const auto sent = ScriptedHost::messagesOf<VelvaneMessage::SongRequest>(host.drain());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].request.action, 3);
    EXPECT_EQ(sent[0].request.channel, 1);
    EXPECT_EQ(sent[0].request.trackID, 0u);
    EXPECT_EQ(sent[0].request.count, 0);
    EXPECT_EQ(sent[0].request.title, "Second");
    EXPECT_EQ(sent[0].request.artist, "Band");
    EXPECT_EQ(sent[0].request.guestID, engine->djID());
    onMain([](DJEngine& e) { e.clearSongRequests(); });
    settle();
    EXPECT_TRUE(state().songRequests.empty());
    const auto clear = ScriptedHost::messagesOf<VelvaneMessage::SongRequest>(host.drain());
    ASSERT_EQ(clear.size(), 1u);
    EXPECT_EQ(clear[0].request.action, 4);
    EXPECT_EQ(clear[0].request.channel, 1);
}

TEST_F(DJModeration, ModerationAndTheResyncCooldown) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::green, pcm());
    VelvaneMessage::DJChannelInfo info;
    info.info.channel = 1;
    info.info.live = 1;
    info.info.listeners = 2;
    const auto guest = protocol::Uuid::random();
    info.info.guests = {{guest, 0, "Ann", 1}};
    host.reply(info);
    ASSERT_TRUE(pumpUntil([&] { return state().channelGuests.size() == 1; }));
    EXPECT_EQ(state().listeners, 2);
    (void)host.drain();
    onMain([&](DJEngine& e) { e.toggleGuestMute(e.state().channelGuests[0]); });
    EXPECT_EQ(state().channelGuests[0].muted, 1);
    std::vector<Bytes> sent;
    onMain([](DJEngine& e) { e.resyncEveryone(); });
    std::ranges::move(advanceAnswering(host, 4s), std::back_inserter(sent));
    onMain([](DJEngine& e) { e.resyncEveryone(); });  // within 10 s: dropped
    std::ranges::move(advanceAnswering(host, 7s), std::back_inserter(sent));
    onMain([](DJEngine& e) { e.resyncEveryone(); });
    onMain([&](DJEngine& e) { e.kickGuest(guest); });
    settle();
    std::ranges::move(host.drain(), std::back_inserter(sent));
    EXPECT_EQ(state().phase, DJPhase::live);
    const auto mutes = ScriptedHost::messagesOf<VelvaneMessage::GuestMute>(sent);
    ASSERT_EQ(mutes.size(), 1u);
    EXPECT_EQ(mutes[0].record.guestID, guest);
    EXPECT_EQ(mutes[0].record.channel, 1);
    EXPECT_EQ(mutes[0].record.muted, 1);
    const auto resyncs = ScriptedHost::messagesOf<VelvaneMessage::GuestHardResync>(sent);
    ASSERT_EQ(resyncs.size(), 2u);
    EXPECT_EQ(resyncs[0].record.reason, 4);
    EXPECT_EQ(resyncs[0].record.channel, 1);
    EXPECT_NE(resyncs[0].record.guestID, resyncs[1].record.guestID);
    EXPECT_EQ(ScriptedHost::messagesOf<VelvaneMessage::GuestKick>(sent).size(), 1u);
    EXPECT_TRUE(state().channelGuests.empty());
}

// Fault: the pause after a resync-everyone ran on the wall clock, so setting the date back
// held every later request off for as long, and setting it forward ended the pause at once.
// It runs on host time: a date change in the middle changes nothing.
class DJResyncPause : public DJModeration, public ::testing::WithParamInterface<std::chrono::hours> {};

TEST_P(DJResyncPause, RefusedInsideTheTenSecondPauseAllowedAfterWhateverTheDate) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::green, pcm());
    const auto resyncsSent = [&](std::vector<Bytes> sent) {
        std::ranges::move(host.drain(), std::back_inserter(sent));
        return ScriptedHost::messagesOf<VelvaneMessage::GuestHardResync>(sent).size();
    };
    onMain([](DJEngine& e) { EXPECT_EQ(e.everyoneResyncPauseEndsNs(), std::nullopt); });

    const auto first = loop.clock().nowNs();
    onMain([](DJEngine& e) { e.resyncEveryone(); });
    settle();
    EXPECT_EQ(resyncsSent({}), 1u);
    onMain([&](DJEngine& e) {
        EXPECT_EQ(e.everyoneResyncPauseEndsNs(), first + 10'000'000'000);
        EXPECT_TRUE(e.everyoneResyncPaused());
    });

    loop.clock().setWall(loop.clock().now() + GetParam());
    auto sent = advanceAnswering(host, 4s);
    onMain([](DJEngine& e) {
        EXPECT_TRUE(e.everyoneResyncPaused());
        e.resyncEveryone();
    });
    EXPECT_EQ(resyncsSent(std::move(sent)), 0u);
    onMain([&](DJEngine& e) { EXPECT_EQ(e.everyoneResyncPauseEndsNs(), first + 10'000'000'000); });

    sent = advanceAnswering(host, 6s);  // 10 s of host time after the first request
    onMain([](DJEngine& e) {
        EXPECT_FALSE(e.everyoneResyncPaused());
        e.resyncEveryone();
    });
    EXPECT_EQ(resyncsSent(std::move(sent)), 1u);
    onMain([&](DJEngine& e) {
        EXPECT_EQ(e.everyoneResyncPauseEndsNs(), loop.clock().nowNs() + 10'000'000'000);
        e.leave(false);
        EXPECT_EQ(e.everyoneResyncPauseEndsNs(), std::nullopt);
        EXPECT_FALSE(e.everyoneResyncPaused());
    });
}

INSTANTIATE_TEST_SUITE_P(DateChanges, DJResyncPause,
                         ::testing::Values(std::chrono::hours(0), std::chrono::hours(-1), std::chrono::hours(1)),
                         [](const auto& info) {
                             const auto h = info.param.count();
                             return h == 0  ? std::string("Unchanged")
                                    : h < 0 ? std::string("SetBackAnHour")
                                            : std::string("SetForwardAnHour");
                         });

}  // namespace
}  // namespace velvane::dj::test
