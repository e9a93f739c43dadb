// Guests' Crowd Queue messages on a whole party (real engine and core, virtual time, scripted
// guests on loopback): the per-guest limit, search, add with its refusals, votes, the host's
// skip and removal, and the limiter table under ids that change with every message.
#include "audio/sources/crowd_queue_player.h"
#include "engine/crowd_queue_commands.h"
#include "engine/helpers/crowd_library.h"
#include "engine/helpers/engine_fixture.h"

#include <gtest/gtest.h>

namespace velvane::engine {
namespace {

using namespace std::chrono_literals;
using protocol::VelvaneMessage;
using testing::EngineFixture;
using ScriptedPeerPtr = std::unique_ptr<network::testing::ScriptedPeer>;

using network::testing::messagesOf;

class CrowdParty : public ::testing::Test {
protected:
    void SetUp() override {
        f.prepare();
        f.startParty("Roof");
        f.confirmPublished();
    }

    ScriptedPeerPtr joinedGuest(const std::string& name) {
        auto peer = f.guest();
        peer->hello(name);
        EXPECT_TRUE(peer->receiveKind<VelvaneMessage::HelloAck>(5s, f.pump()));
        return peer;
    }
    // What arrives while virtual time moves on a little, so broadcast copies (50 ms apart) come.
    std::vector<std::vector<std::uint8_t>> drain(const ScriptedPeerPtr& peer) {
        return peer->collect(300ms, [this] {
            f.runDue();
            f.advance(2ms);
        });
    }
    extras::CrowdQueueSnapshot snapshot() { return f.state().party.queueSnapshot; }
    // The file the Crowd Queue player was given; without a player, the file the queue would
    // hand it.
    std::optional<std::filesystem::path> playerFile() {
        return f.read([](HostEngine& e) {
            auto player = e.crowdQueuePlayer();
            return player ? player->currentURL() : e.crowdQueueNowPlayingFile();
        });
    }
    protocol::Uuid songID(int index) {
        return extras::songIDForFile(std::filesystem::path(folder) / testing::songFileName(index));
    }

    EngineFixture f{testing::crowdOptions()};
    std::filesystem::path folder = testing::makeMusicFolder(12);
};

TEST_F(CrowdParty, FiveMessagesWithinHalfASecondGiveFourAnswersAndOneRefusal) {
    testing::chooseMusicFolder(f, folder, 12);
    testing::playCrowdQueueOn(f, VelvaneChannel::green);
    auto anna = joinedGuest("Anna");
    for (std::uint32_t i = 1; i <= 5; ++i) anna->send(VelvaneMessage::QueueSearch{anna->id(), 1, i, "song"});
    auto got = anna->collect(300ms, f.pump());
    auto answers = messagesOf<VelvaneMessage::QueueSearchResults>(got);
    auto rejects = messagesOf<VelvaneMessage::QueueReject>(got);
    ASSERT_EQ(answers.size(), 4u);
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(answers[i].requestID, i + 1);
    ASSERT_EQ(rejects.size(), 1u);
    EXPECT_EQ(rejects[0], (VelvaneMessage::QueueReject{anna->id(), 1, 4}));

    // A little over a second later the guest may ask again.
    f.advance(1001ms);
    anna->send(VelvaneMessage::QueueSearch{anna->id(), 1, 9, "song"});
    answers = messagesOf<VelvaneMessage::QueueSearchResults>(anna->collect(300ms, f.pump()));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].requestID, 9u);
}

TEST_F(CrowdParty, TheLimitRefusalCarries255WithoutACrowdQueueChannel) {
    auto anna = joinedGuest("Anna");
    for (std::uint32_t i = 1; i <= 5; ++i) anna->send(VelvaneMessage::QueueSearch{anna->id(), 2, i, ""});
    auto rejects = messagesOf<VelvaneMessage::QueueReject>(anna->collect(300ms, f.pump()));
    ASSERT_EQ(rejects.size(), 5u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rejects[i], (VelvaneMessage::QueueReject{anna->id(), 2, 3})) << i;
    EXPECT_EQ(rejects[4], (VelvaneMessage::QueueReject{anna->id(), 255, 4}));
}

TEST_F(CrowdParty, ABlankSearchGivesEightSongsAndTheTotal) {
    testing::chooseMusicFolder(f, folder, 12);
    testing::playCrowdQueueOn(f, VelvaneChannel::blue, false);
    auto anna = joinedGuest("Anna");
    anna->send(VelvaneMessage::QueueSearch{anna->id(), 0, 77, ""});
    auto answer = anna->receiveKind<VelvaneMessage::QueueSearchResults>(5s, f.pump());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->channel, 2);  // the Crowd Queue's channel, not the message's
    EXPECT_EQ(answer->requestID, 77u);
    EXPECT_EQ(answer->total, 12);
    ASSERT_EQ(answer->songs.size(), 8u);
    EXPECT_EQ(answer->songs[0].id, songID(1));
    EXPECT_EQ(answer->songs[0].title, "Song 001");
    EXPECT_EQ(answer->songs[7].title, "Song 008");
}

TEST(CrowdQueueSearch, TheTotalStopsAt255) {
    EngineFixture f{testing::crowdOptions()};
    f.prepare();
    f.startParty();
    const auto folder = testing::makeMusicFolder(300);
    testing::chooseMusicFolder(f, folder, 300);
    testing::playCrowdQueueOn(f, VelvaneChannel::red);
    auto anna = f.guest();
    anna->hello("Anna");
    anna->send(VelvaneMessage::QueueSearch{anna->id(), 0, 1, " "});
    auto answer = anna->receiveKind<VelvaneMessage::QueueSearchResults>(5s, f.pump());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->total, 255);
    EXPECT_EQ(answer->songs.size(), 8u);
}

TEST_F(CrowdParty, AddsAndTheirRefusals) {
    testing::chooseMusicFolder(f, folder, 12);
    auto anna = joinedGuest("Anna");
    auto ben = joinedGuest("");

    // No channel plays the Crowd Queue: reason 3 with the message's own channel byte.
    anna->send(VelvaneMessage::QueueAdd{anna->id(), 1, songID(1)});
    auto reject = anna->receiveKind<VelvaneMessage::QueueReject>(5s, f.pump());
    ASSERT_TRUE(reject);
    EXPECT_EQ(*reject, (VelvaneMessage::QueueReject{anna->id(), 1, 3}));

    testing::playCrowdQueueOn(f, VelvaneChannel::red);
    // A song not in the library: reason 2.
    anna->send(VelvaneMessage::QueueAdd{anna->id(), 1, protocol::Uuid::random()});
    reject = anna->receiveKind<VelvaneMessage::QueueReject>(5s, f.pump());
    ASSERT_TRUE(reject);
    EXPECT_EQ(*reject, (VelvaneMessage::QueueReject{anna->id(), 0, 2}));

    // The first add to an idle queue plays at once; everyone hears the new state.
    anna->send(VelvaneMessage::QueueAdd{anna->id(), 0, songID(3)});
    auto state = ben->receiveKind<VelvaneMessage::QueueState>(5s, f.pump());
    ASSERT_TRUE(state);
    ASSERT_TRUE(f.waitUntil([&] { return snapshot().nowPlaying.has_value(); }));
    EXPECT_EQ(snapshot().nowPlaying->song.id, songID(3));
    EXPECT_EQ(snapshot().nowPlaying->addedByName, "Anna");
    EXPECT_EQ(playerFile(), std::optional(folder / testing::songFileName(3)));

    f.advance(1100ms);  // past the one-second limit
    // The song playing now: reason 5.
    ben->send(VelvaneMessage::QueueAdd{ben->id(), 0, songID(3)});
    reject = ben->receiveKind<VelvaneMessage::QueueReject>(5s, f.pump());
    ASSERT_TRUE(reject);
    EXPECT_EQ(reject->reason, 5);

    // Anna's second song waits; her third is refused while it waits (reason 1).
    anna->send(VelvaneMessage::QueueAdd{anna->id(), 0, songID(4)});
    ASSERT_TRUE(f.waitUntil([&] { return snapshot().upNext.size() == 1; }));
    anna->send(VelvaneMessage::QueueAdd{anna->id(), 0, songID(5)});
    reject = anna->receiveKind<VelvaneMessage::QueueReject>(5s, f.pump());
    ASSERT_TRUE(reject);
    EXPECT_EQ(reject->reason, 1);

    // Ben adding the waiting song is an up vote, answered only by the new state.
    ben->send(VelvaneMessage::QueueAdd{ben->id(), 0, songID(4)});
    ASSERT_TRUE(f.waitUntil([&] { return !snapshot().upNext.empty() && snapshot().upNext[0].up.size() == 2; }));
    EXPECT_EQ(snapshot().upNext[0].up.count(ben->id()), 1u);
    EXPECT_TRUE(messagesOf<VelvaneMessage::QueueReject>(drain(ben)).empty());
}

TEST_F(CrowdParty, AVoteReordersTheQueueAndIsBroadcast) {
    testing::chooseMusicFolder(f, folder, 12);
    testing::playCrowdQueueOn(f, VelvaneChannel::red);
    auto anna = joinedGuest("Anna");
    auto ben = joinedGuest("Ben");
    auto cleo = joinedGuest("Cleo");
    anna->send(VelvaneMessage::QueueAdd{anna->id(), 0, songID(1)});
    ben->send(VelvaneMessage::QueueAdd{ben->id(), 0, songID(2)});
    cleo->send(VelvaneMessage::QueueAdd{cleo->id(), 0, songID(3)});
    ASSERT_TRUE(f.waitUntil([&] { return snapshot().upNext.size() == 2; }));
    EXPECT_EQ(snapshot().upNext[0].song.id, songID(2));
    (void)drain(anna);

    anna->send(VelvaneMessage::QueueVote{anna->id(), 0, songID(3), 1});
    auto states = messagesOf<VelvaneMessage::QueueState>(drain(anna));
    ASSERT_EQ(states.size(), 2u);  // two copies
    ASSERT_TRUE(f.waitUntil([&] { return snapshot().upNext[0].song.id == songID(3); }));
    // A vote on a song that neither plays nor waits still refreshes and broadcasts.
    anna->send(VelvaneMessage::QueueVote{anna->id(), 0, protocol::Uuid::random(), -1});
    EXPECT_EQ(messagesOf<VelvaneMessage::QueueState>(drain(anna)).size(), 2u);
}

TEST_F(CrowdParty, TheHostSkipPlaysTheBestWaitingSongOrNone) {
    testing::chooseMusicFolder(f, folder, 12);
    testing::playCrowdQueueOn(f, VelvaneChannel::red);
    auto anna = joinedGuest("Anna");
    auto ben = joinedGuest("Ben");
    anna->send(VelvaneMessage::QueueAdd{anna->id(), 0, songID(1)});
    ben->send(VelvaneMessage::QueueAdd{ben->id(), 0, songID(2)});
    ASSERT_TRUE(f.waitUntil([&] { return snapshot().upNext.size() == 1; }));

    f.onMain([](HostEngine& e) { e.skipCrowdQueueSong("host-skip"); });
    ASSERT_TRUE(f.waitUntil([&] { return snapshot().upNext.empty(); }));
    EXPECT_EQ(snapshot().nowPlaying->song.id, songID(2));
    EXPECT_EQ(f.countLog("crowd-queue host-skip next=Song 002"), 1u);
    EXPECT_EQ(playerFile(), std::optional(folder / testing::songFileName(2)));

    f.onMain([](HostEngine& e) { e.skipCrowdQueueSong("host-skip"); });
    ASSERT_TRUE(f.waitUntil([&] { return !snapshot().nowPlaying.has_value(); }));
    EXPECT_EQ(f.countLog("crowd-queue host-skip next=none"), 1u);
    EXPECT_EQ(playerFile(), std::nullopt);
}

TEST_F(CrowdParty, RemovingTheNowPlayingSongPromotesTheNextAndAnUnknownIdChangesNothing) {
    testing::chooseMusicFolder(f, folder, 12);
    testing::playCrowdQueueOn(f, VelvaneChannel::red);
    auto anna = joinedGuest("Anna");
    auto ben = joinedGuest("Ben");
    anna->send(VelvaneMessage::QueueAdd{anna->id(), 0, songID(1)});
    ben->send(VelvaneMessage::QueueAdd{ben->id(), 0, songID(2)});
    ASSERT_TRUE(f.waitUntil([&] { return snapshot().upNext.size() == 1; }));
    (void)drain(anna);

    f.onMain([](HostEngine& e) { e.removeCrowdQueueSong(protocol::Uuid::random()); });
    EXPECT_EQ(messagesOf<VelvaneMessage::QueueState>(drain(anna)).size(), 2u);
    EXPECT_EQ(snapshot().nowPlaying->song.id, songID(1));

    f.onMain([&](HostEngine& e) { e.removeCrowdQueueSong(songID(1)); });
    ASSERT_TRUE(f.waitUntil([&] { return snapshot().upNext.empty(); }));
    EXPECT_EQ(snapshot().nowPlaying->song.id, songID(2));
    EXPECT_EQ(playerFile(), std::optional(folder / testing::songFileName(2)));
}

TEST_F(CrowdParty, QueueStateIsSentWith255WhenNoChannelHasTheCrowdQueue) {
    auto anna = joinedGuest("Anna");
    f.onMain([](HostEngine& e) {
        e.publishCrowdQueueSnapshot();
        e.broadcastQueueState();
    });
    auto state = anna->receiveKind<VelvaneMessage::QueueState>(5s, f.pump());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->state.channel, 255);
}

TEST(CrowdQueueBroadcast, NothingIsSentOutsideALiveParty) {
    EngineFixture f{testing::crowdOptions()};
    f.prepare();
    f.startParty();
    auto anna = f.guest();
    anna->hello("Anna");
    ASSERT_TRUE(anna->receiveKind<VelvaneMessage::HelloAck>(5s, f.pump()));
    f.onMain([](HostEngine& e) {
        e.edit(StateGroup::party, [](HostPublishedState& s) { s.party.partyPhase = HostPartyPhase::setup; });
        e.broadcastQueueState();
        e.broadcastSongRequest(protocol::SongRequestWire{});
    });
    auto got = anna->collect(300ms, f.pump());
    EXPECT_TRUE(messagesOf<VelvaneMessage::QueueState>(got).empty());
    EXPECT_TRUE(messagesOf<VelvaneMessage::SongRequest>(got).empty());
}

// Ids that change with every message must not grow the limiter table without bound.
TEST(CrowdQueueLimits, StaleLimitersAreSwept) {
    EngineFixture f{testing::crowdOptions()};
    f.prepare();
    auto commands = f.read([](HostEngine& e) { return e.crowdQueueCommands().lock(); });
    auto* queue = f.read([](HostEngine& e) { return &e.queues().queueControl; });
    auto limiters = [&] {
        std::size_t count = 0;
        queue->post([&] { count = commands->limiterCount(); });
        f.runDue();
        return count;
    };
    auto flood = [&](int ids) {
        for (int i = 0; i < ids; ++i) {
            commands->post(VelvaneMessage::QueueVote{protocol::Uuid::random(), 0, protocol::Uuid::random(), 1},
                           protocol::Uuid::random(), "Guest", {});
        }
        f.runDue();
    };
    flood(1000);
    EXPECT_EQ(limiters(), 1000u);
    f.advance(500ms);
    flood(1000);
    EXPECT_EQ(limiters(), 2000u);  // all still within their second
    f.advance(700ms);
    flood(1);
    EXPECT_EQ(limiters(), 1001u);  // the first thousand went
    f.advance(2100ms);
    flood(1);
    EXPECT_EQ(limiters(), 1u);
}

}  // namespace
}  // namespace velvane::engine
