/*
 * Runs the Crowd Queue engine through scripted adds, votes, removals and finishes and checks the
 * state they leave. The first song added to an idle engine starts playing; later ones wait,
 * ordered by score (up votes minus down votes) and then by the stamp they got when added. When the
 * playing song finishes or is removed, the top waiting song takes its place. The order of calls in
 * each test therefore matters, as the first add fills the playing slot and each stored song takes
 * the next stamp.
 */
#include "extras/crowd_queue_engine.h"
#include "extras/helpers/test_thread_queue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace velvane::extras {
namespace {

using protocol::Uuid;

// The number goes into the last byte and the rest stay zero, so equal numbers give equal ids and
// different ones never clash.
Uuid idOf(std::uint8_t n) {
    Uuid::Bytes bytes{};
    bytes[15] = n;
    return Uuid(bytes);
}

// Song ids start above 100, which keeps them apart from the guest ids 1 to 3. Numbers up to 155
// fit in the byte before the sum would wrap.
Song songOf(std::uint8_t n) { return Song{idOf(static_cast<std::uint8_t>(100 + n)), "Song " + std::to_string(n), "Artist", 1000}; }

const Uuid kAnn = idOf(1);
const Uuid kBob = idOf(2);
const Uuid kCid = idOf(3);

std::vector<std::string> upNextTitles(const CrowdQueueEngine& engine) {
    std::vector<std::string> titles;
    for (const auto& item : engine.contents().upNext) titles.push_back(item.song.title);
    return titles;
}

TEST(CrowdQueueEngineTest, AddResults) {
    struct Case {
        const char* name;
        std::uint8_t song;
        Uuid guest;
        bool forced;
        CrowdQueueAddResult expected;
    };
    // Played in order on one engine: each row sees the state the rows above left.
    const Case cases[] = {
        {"idle queue starts at once", 1, kAnn, false, CrowdQueueAddResult::startedNow},
        {"song playing now is refused, even for its adder", 1, kAnn, false, CrowdQueueAddResult::nowPlaying},
        {"song playing now is refused for others", 1, kBob, true, CrowdQueueAddResult::nowPlaying},
        {"adder whose song plays may add another", 2, kAnn, false, CrowdQueueAddResult::queued},
        {"second waiting song of one guest is refused", 3, kAnn, false, CrowdQueueAddResult::guestHasSong},
        {"forced add ignores the one-song rule", 3, kAnn, true, CrowdQueueAddResult::queued},
        {"guest with a waiting song may still back another's", 2, kAnn, false, CrowdQueueAddResult::upvoted},
        {"another guest adding a waiting song up-votes it", 2, kBob, false, CrowdQueueAddResult::upvoted},
    };
    CrowdQueueEngine engine{testing::testThreadQueue()};
    for (const Case& c : cases) {
        EXPECT_EQ(engine.add(songOf(c.song), c.guest, "name", c.forced), c.expected) << c.name;
    }
    const auto contents = engine.contents();
    ASSERT_TRUE(contents.nowPlaying);
    // Stamps start at 1 and only stored songs take one. Song 2 gets stamp 2 although two refused
    // adds came before it.
    EXPECT_EQ(contents.nowPlaying->addedAt, 1u);
    EXPECT_EQ(contents.nowPlaying->score(), 1);
    ASSERT_EQ(contents.upNext.size(), 2u);
    EXPECT_EQ(contents.upNext[0].song.id, songOf(2).id);
    EXPECT_EQ(contents.upNext[0].addedBy, kAnn) << "the first adder stays recorded";
    EXPECT_EQ(contents.upNext[0].addedAt, 2u);
    // Ann's vote as adder counts once even though she backed the song again, and Bob's add is the
    // second vote.
    EXPECT_EQ(contents.upNext[0].score(), 2);
}

TEST(CrowdQueueEngineTest, RefusalsChangeNothing) {
    CrowdQueueEngine engine{testing::testThreadQueue()};
    ASSERT_EQ(engine.add(songOf(1), kAnn, "Ann", false), CrowdQueueAddResult::startedNow);
    ASSERT_EQ(engine.add(songOf(2), kBob, "Bob", false), CrowdQueueAddResult::queued);
    // This copy is compared with the state after two refused adds, a vote and a removal for an
    // unknown song, so a side effect of any of them on the queue would show.
    const auto before = engine.contents();
    EXPECT_EQ(engine.add(songOf(3), kBob, "Bob", false), CrowdQueueAddResult::guestHasSong);
    EXPECT_EQ(engine.add(songOf(1), kCid, "Cid", false), CrowdQueueAddResult::nowPlaying);
    EXPECT_FALSE(engine.vote(songOf(9).id, kCid, 1));
    EXPECT_FALSE(engine.remove(songOf(9).id));
    EXPECT_EQ(engine.contents(), before);
    // The refused adds took no stamp.
    ASSERT_EQ(engine.add(songOf(3), kCid, "Cid", false), CrowdQueueAddResult::queued);
    // The two stored songs took stamps 1 and 2. Had a refused add used one up, this would be 4 or
    // more. The song is last because its score ties with Song 2 and its stamp is later.
    EXPECT_EQ(engine.contents().upNext.back().addedAt, 3u);
}

TEST(CrowdQueueEngineTest, VoteCountsOnlyTheSign) {
    struct Case {
        std::int8_t value;
        std::int64_t score;  // with the adder's own up vote
    };
    // The adder's own vote gives 1, and the second vote adds only its sign: 5 and 127 both make 2,
    // -2 and -128 both make 0. The row with -128 matters because that value has no positive
    // counterpart in eight bits. A vote of 0 is accepted even if the guest had none before.
    const Case cases[] = {{1, 2}, {5, 2}, {127, 2}, {0, 1}, {-1, 0}, {-2, 0}, {-128, 0}};
    for (const Case& c : cases) {
        CrowdQueueEngine engine{testing::testThreadQueue()};
        ASSERT_EQ(engine.add(songOf(1), kAnn, "Ann", false), CrowdQueueAddResult::startedNow);
        EXPECT_TRUE(engine.vote(songOf(1).id, kBob, c.value));
        // The cast makes the failure text show a number, as an int8_t would be printed as a
        // character.
        EXPECT_EQ(engine.nowPlaying()->score(), c.score) << int(c.value);
        // Voting again the same way counts once; 0 withdraws.
        EXPECT_TRUE(engine.vote(songOf(1).id, kBob, c.value));
        EXPECT_EQ(engine.nowPlaying()->score(), c.score) << int(c.value);
        // Withdrawing must clear the guest from both sets, whichever way the vote went, leaving
        // just the adder's 1.
        EXPECT_TRUE(engine.vote(songOf(1).id, kBob, 0));
        EXPECT_EQ(engine.nowPlaying()->score(), 1);
        EXPECT_FALSE(engine.nowPlaying()->up.contains(kBob));
        EXPECT_FALSE(engine.nowPlaying()->down.contains(kBob));
    }
}

TEST(CrowdQueueEngineTest, AddTurnsADownVoteIntoAnUpVote) {
    CrowdQueueEngine engine{testing::testThreadQueue()};
    (void)engine.add(songOf(1), kAnn, "Ann", false);
    (void)engine.add(songOf(2), kAnn, "Ann", false);
    ASSERT_TRUE(engine.vote(songOf(2).id, kBob, -1));
    EXPECT_EQ(engine.contents().upNext[0].score(), 0);
    EXPECT_EQ(engine.add(songOf(2), kBob, "Bob", false), CrowdQueueAddResult::upvoted);
    const auto item = engine.contents().upNext[0];
    // The score goes from 0 to 2, not 1, because Bob leaves the down set as he enters the up set.
    EXPECT_EQ(item.score(), 2);
    EXPECT_FALSE(item.down.contains(kBob));
}

TEST(CrowdQueueEngineTest, PlayOrderIsScoreThenAddedFirst) {
    CrowdQueueEngine engine{testing::testThreadQueue()};
    (void)engine.add(songOf(1), kAnn, "Ann", false);
    (void)engine.add(songOf(2), kAnn, "Ann", false);
    (void)engine.add(songOf(3), kBob, "Bob", false);
    (void)engine.add(songOf(4), kCid, "Cid", false);
    // All three have a score of 1, so the stamps decide and the order is that of adding.
    EXPECT_EQ(upNextTitles(engine), (std::vector<std::string>{"Song 2", "Song 3", "Song 4"}));
    // A vote on the playing song changes no order.
    ASSERT_TRUE(engine.vote(songOf(1).id, kBob, -1));
    EXPECT_EQ(upNextTitles(engine), (std::vector<std::string>{"Song 2", "Song 3", "Song 4"}));
    // The latest song overtakes both with a higher score.
    ASSERT_TRUE(engine.vote(songOf(4).id, kBob, 1));
    EXPECT_EQ(upNextTitles(engine), (std::vector<std::string>{"Song 4", "Song 2", "Song 3"}));
    // Two down votes take Song 2 from 1 to -1, behind Song 3 with 1 and Song 4 with 2.
    ASSERT_TRUE(engine.vote(songOf(2).id, kBob, -1));
    ASSERT_TRUE(engine.vote(songOf(2).id, kCid, -1));
    EXPECT_EQ(upNextTitles(engine), (std::vector<std::string>{"Song 4", "Song 3", "Song 2"}));

    // The snapshot's first song is the one that plays next.
    const auto next = engine.finishCurrent();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->song.title, "Song 4");
    EXPECT_EQ(next->score(), 2) << "votes carry over to now playing";
    EXPECT_EQ(upNextTitles(engine), (std::vector<std::string>{"Song 3", "Song 2"}));
}

TEST(CrowdQueueEngineTest, RemovingAndFinishing) {
    CrowdQueueEngine engine{testing::testThreadQueue()};
    (void)engine.add(songOf(1), kAnn, "Ann", false);
    (void)engine.add(songOf(2), kAnn, "Ann", false);
    (void)engine.add(songOf(3), kBob, "Bob", false);
    (void)engine.add(songOf(4), kCid, "Cid", false);

    // The result tells whether the playing song was the one removed, not whether anything was. It
    // is false here although Song 3 does leave the list, just as it is for an unknown id.
    EXPECT_FALSE(engine.remove(songOf(3).id)) << "a waiting song";
    EXPECT_EQ(upNextTitles(engine), (std::vector<std::string>{"Song 2", "Song 4"}));

    EXPECT_TRUE(engine.remove(songOf(1).id)) << "the playing song promotes the next at once";
    EXPECT_EQ(engine.nowPlaying()->song.title, "Song 2");
    EXPECT_EQ(upNextTitles(engine), (std::vector<std::string>{"Song 4"}));

    EXPECT_EQ(engine.finishCurrent()->song.title, "Song 4");
    // Still true with nothing left to promote, so a caller must look at nowPlaying to learn
    // whether a song follows.
    EXPECT_TRUE(engine.remove(songOf(4).id));
    EXPECT_FALSE(engine.nowPlaying()) << "nothing waited: idle";
    EXPECT_FALSE(engine.finishCurrent()) << "finishing an idle queue hands out no song";
    EXPECT_EQ(engine.add(songOf(5), kAnn, "Ann", false), CrowdQueueAddResult::startedNow);
}

TEST(CrowdQueueEngineTest, FinishingOnlyTheSongNamed) {
    CrowdQueueEngine engine{testing::testThreadQueue()};
    (void)engine.add(songOf(1), kAnn, "Ann", false);
    (void)engine.add(songOf(2), kBob, "Bob", false);
    (void)engine.add(songOf(3), kCid, "Cid", false);
    // The call returns whatever plays afterwards and moves on only if the id matches. A late or
    // repeated notice about an old song, as in the second call for Song 1 below, thus cannot skip
    // the song that follows it.
    EXPECT_EQ(engine.finishIfPlaying(songOf(2).id)->song.title, "Song 1") << "a waiting song is not playing";
    EXPECT_EQ(upNextTitles(engine), (std::vector<std::string>{"Song 2", "Song 3"}));
    EXPECT_EQ(engine.finishIfPlaying(songOf(1).id)->song.title, "Song 2");
    EXPECT_EQ(engine.finishIfPlaying(songOf(1).id)->song.title, "Song 2") << "already over";
    EXPECT_EQ(engine.finishIfPlaying(songOf(2).id)->song.title, "Song 3");
    EXPECT_FALSE(engine.finishIfPlaying(songOf(3).id));
    EXPECT_FALSE(engine.finishIfPlaying(songOf(3).id)) << "an idle queue stays idle";
}

TEST(CrowdQueueEngineTest, KeepingOnlyTheVotesOfGuestsStillThere) {
    CrowdQueueEngine engine{testing::testThreadQueue()};
    (void)engine.add(songOf(1), kAnn, "Ann", false);
    (void)engine.add(songOf(2), kBob, "Bob", false);
    (void)engine.add(songOf(3), kCid, "Cid", false);
    EXPECT_TRUE(engine.vote(songOf(1).id, kBob, -1));
    EXPECT_TRUE(engine.vote(songOf(3).id, kAnn, 1));
    EXPECT_TRUE(engine.vote(songOf(2).id, kAnn, -1));
    // Song 3 has two up votes, from Cid and Ann. Song 2 has Bob's up vote against Ann's down vote,
    // so 0.
    EXPECT_EQ(upNextTitles(engine), (std::vector<std::string>{"Song 3", "Song 2"}));

    // Ann left: her votes go, her song stays.
    EXPECT_TRUE(engine.keepVotesOf([](const Uuid& guest) { return guest != kAnn; }));
    const auto contents = engine.contents();
    EXPECT_EQ(contents.nowPlaying->up, std::set<Uuid>{});
    EXPECT_EQ(contents.nowPlaying->down, std::set<Uuid>{kBob});
    // Without Ann's votes both songs have 1, so Song 2 moves ahead by its earlier stamp.
    EXPECT_EQ(upNextTitles(engine), (std::vector<std::string>{"Song 2", "Song 3"}));
    EXPECT_EQ(contents.upNext[0].score(), 1);
    EXPECT_FALSE(engine.keepVotesOf([](const Uuid& guest) { return guest != kAnn; })) << "nothing left to withdraw";
}

TEST(CrowdQueueEngineTest, ResetRestartsTheStamps) {
    CrowdQueueEngine engine{testing::testThreadQueue()};
    (void)engine.add(songOf(1), kAnn, "Ann", false);
    (void)engine.add(songOf(2), kBob, "Bob", false);
    engine.reset();
    EXPECT_EQ(engine.contents(), CrowdQueueContents{});
    // Song 2 and Bob were both in the queue before the reset. An add that starts at once with
    // stamp 1 shows that the song, the guest's claim and the counter are all gone.
    EXPECT_EQ(engine.add(songOf(2), kBob, "Bob", false), CrowdQueueAddResult::startedNow);
    EXPECT_EQ(engine.nowPlaying()->addedAt, 1u);
}

}  // namespace
}  // namespace velvane::extras
