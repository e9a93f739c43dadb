// Guests' Crowd Queue messages on a whole party (real engine and core, virtual time, scripted
// guests on loopback): the per-guest limit, search, add with its refusals, votes, the host's
// skip and removal, and the limiter table under ids that change with every message.
#include "audio/sources/crowd_queue_player.h"
#include "engine/crowd_queue_commands.h"
#include "engine/helpers/crowd_library.h"
#include "engine/helpers/engine_fixture.h"
#include "engine/helpers/engine_test_access.h"
#include "engine/helpers/sources_fixture.h"
#include "engine/helpers/sources_guest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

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
        EXPECT_TRUE(peer->receiveKind<VelvaneMessage::HelloAck>(f.pump()));
        return peer;
    }
    // What arrives while virtual time moves on a little, so broadcast copies (50 ms apart) come.
    std::vector<std::vector<std::uint8_t>> drain(const ScriptedPeerPtr& peer) {
        return peer->collect(300ms, [this] {
            f.runDue();
            f.advance(2ms);
        });
    }
    // Search answers and refusals among datagrams.
    static std::size_t answered(const std::vector<std::vector<std::uint8_t>>& datagrams) {
        return messagesOf<VelvaneMessage::QueueSearchResults>(datagrams).size() +
               messagesOf<VelvaneMessage::QueueReject>(datagrams).size();
    }
    extras::CrowdQueueSnapshot snapshot() { return f.state().party.queueSnapshot; }
    // The Crowd Queue on red with 12 songs: Anna's song 1 plays, Ben's song 2 waits.
    std::pair<ScriptedPeerPtr, ScriptedPeerPtr> annaPlaysAndBenWaits() {
        testing::chooseMusicFolder(f, folder, 12);
        testing::playCrowdQueueOn(f, VelvaneChannel::red);
        auto anna = joinedGuest("Anna");
        auto ben = joinedGuest("Ben");
        anna->send(VelvaneMessage::QueueAdd{anna->id(), 0, songID(1)});
        ben->send(VelvaneMessage::QueueAdd{ben->id(), 0, songID(2)});
        if (!f.waitUntil([&] { return snapshot().upNext.size() == 1; })) return {};
        return {std::move(anna), std::move(ben)};
    }
    // The file the Crowd Queue player was given; without a player, the file the queue would
    // hand it.
    std::optional<std::filesystem::path> playerFile() {
        return f.read([](HostEngine& e) {
            auto player = e.channels().crowdQueuePlayer();
            return player ? player->currentURL() : e.crowd().crowdQueueNowPlayingFile();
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
    auto got = anna->collectUntil([](const auto& so) { return answered(so) >= 5; }, f.pump());
    auto answers = messagesOf<VelvaneMessage::QueueSearchResults>(got);
    auto rejects = messagesOf<VelvaneMessage::QueueReject>(got);
    ASSERT_EQ(answers.size(), 4u);
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(answers[i].requestID, i + 1);
    ASSERT_EQ(rejects.size(), 1u);
    EXPECT_EQ(rejects[0], (VelvaneMessage::QueueReject{anna->id(), 1, 4}));

    // A little over a second later the guest may ask again.
    f.advance(1001ms);
    anna->send(VelvaneMessage::QueueSearch{anna->id(), 1, 9, "song"});
    answers = messagesOf<VelvaneMessage::QueueSearchResults>(
        anna->collectUntil([](const auto& so) { return answered(so) >= 1; }, f.pump()));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].requestID, 9u);
}

TEST_F(CrowdParty, TheLimitRefusalCarries255WithoutACrowdQueueChannel) {
    auto anna = joinedGuest("Anna");
    for (std::uint32_t i = 1; i <= 5; ++i) anna->send(VelvaneMessage::QueueSearch{anna->id(), 2, i, ""});
    auto rejects = messagesOf<VelvaneMessage::QueueReject>(
        anna->collectUntil([](const auto& so) { return answered(so) >= 5; }, f.pump()));
    ASSERT_EQ(rejects.size(), 5u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rejects[i], (VelvaneMessage::QueueReject{anna->id(), 2, 3})) << i;
    EXPECT_EQ(rejects[4], (VelvaneMessage::QueueReject{anna->id(), 255, 4}));
}

TEST_F(CrowdParty, ABlankSearchGivesEightSongsAndTheTotal) {
    testing::chooseMusicFolder(f, folder, 12);
    testing::playCrowdQueueOn(f, VelvaneChannel::blue, false);
    auto anna = joinedGuest("Anna");
    anna->send(VelvaneMessage::QueueSearch{anna->id(), 0, 77, ""});
    auto answer = anna->receiveKind<VelvaneMessage::QueueSearchResults>(f.pump());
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
    auto answer = anna->receiveKind<VelvaneMessage::QueueSearchResults>(f.pump());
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
    auto reject = anna->receiveKind<VelvaneMessage::QueueReject>(f.pump());
    ASSERT_TRUE(reject);
    EXPECT_EQ(*reject, (VelvaneMessage::QueueReject{anna->id(), 1, 3}));

    testing::playCrowdQueueOn(f, VelvaneChannel::red);
    // A song not in the library: reason 2.
    anna->send(VelvaneMessage::QueueAdd{anna->id(), 1, protocol::Uuid::random()});
    reject = anna->receiveKind<VelvaneMessage::QueueReject>(f.pump());
    ASSERT_TRUE(reject);
    EXPECT_EQ(*reject, (VelvaneMessage::QueueReject{anna->id(), 0, 2}));

    // The first add to an idle queue plays at once; everyone hears the new state.
    anna->send(VelvaneMessage::QueueAdd{anna->id(), 0, songID(3)});
    auto state = ben->receiveKind<VelvaneMessage::QueueState>(f.pump());
    ASSERT_TRUE(state);
    ASSERT_TRUE(f.waitUntil([&] { return snapshot().nowPlaying.has_value(); }));
    EXPECT_EQ(snapshot().nowPlaying->song.id, songID(3));
    EXPECT_EQ(snapshot().nowPlaying->addedByName, "Anna");
    EXPECT_EQ(playerFile(), std::optional(folder / testing::songFileName(3)));

    f.advance(1100ms);  // past the one-second limit
    // The song playing now: reason 5.
    ben->send(VelvaneMessage::QueueAdd{ben->id(), 0, songID(3)});
    reject = ben->receiveKind<VelvaneMessage::QueueReject>(f.pump());
    ASSERT_TRUE(reject);
    EXPECT_EQ(reject->reason, 5);

    // Anna's second song waits; her third is refused while it waits (reason 1).
    anna->send(VelvaneMessage::QueueAdd{anna->id(), 0, songID(4)});
    ASSERT_TRUE(f.waitUntil([&] { return snapshot().upNext.size() == 1; }));
    anna->send(VelvaneMessage::QueueAdd{anna->id(), 0, songID(5)});
    reject = anna->receiveKind<VelvaneMessage::QueueReject>(f.pump());
    ASSERT_TRUE(reject);
    EXPECT_EQ(reject->reason, 1);

    // Ben adding the waiting song is an up vote, answered only by the new state.
    ben->send(VelvaneMessage::QueueAdd{ben->id(), 0, songID(4)});
    ASSERT_TRUE(f.waitUntil([&] { return !snapshot().upNext.empty() && snapshot().upNext[0].up.size() == 2; }));
    EXPECT_EQ(snapshot().upNext[0].up.count(ben->id()), 1u);
    EXPECT_TRUE(messagesOf<VelvaneMessage::QueueReject>(drain(ben)).empty());
}

// A 48 kHz stereo PCM16 sine at hz, `frames` sample frames long.
std::vector<std::int16_t> tone(double hz, std::size_t frames) {
    std::vector<std::int16_t> samples(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / 48000.0;
        const auto v = static_cast<std::int16_t>(std::lround(0.4 * 32767.0 * std::sin(2 * std::numbers::pi * hz * t)));
        samples[2 * i] = samples[2 * i + 1] = v;
    }
    return samples;
}

// The first add to the idle queue starts the player on that song, and a guest on the Crowd
// Queue's channel hears it. The player's thread stays parked: the test reads the file the
// player was given through the same decoder and hands its 20 ms frames to the player's own
// frame callback, one 20 ms step of the virtual clock apart.
TEST(CrowdQueueOnAir, TheFirstAddPlaysAtOnceAndAGuestOnTheChannelHearsTheSong) {
    testing::SourcesFixture::Options options;
    options.adjust = [](HostEngineEnvironment& env) { env.tagReader = std::make_shared<testing::NameTagReader>(); };
    testing::SourcesFixture s(options);
    const auto folder = testing::makeMusicFolder(3);
    const auto song = folder / testing::songFileName(2);
    s.decoder->set(folder / testing::songFileName(1), audio::testing::fakeFile(tone(440, 48000)));
    s.decoder->set(song, audio::testing::fakeFile(tone(1000, 48000)));
    s.decoder->set(folder / testing::songFileName(3), audio::testing::fakeFile(tone(2000, 48000)));
    s.f.prepare();
    s.f.startParty("Roof");
    s.f.onMain([](HostEngine& e) { e.setMode(HostMode::live); });
    testing::chooseMusicFolder(s.f, folder, 3);
    s.setChannel(VelvaneChannel::red, protocol::VelvaneAudioSource::crowdQueue());
    s.start(VelvaneChannel::red);
    s.f.runDue();
    ASSERT_TRUE(s.f.state().channels.channels[protocol::rawValue(VelvaneChannel::red)].isStreaming);
    auto player = s.f.read([](HostEngine& e) { return e.channels().crowdQueuePlayer(); });
    ASSERT_TRUE(player);
    EXPECT_EQ(player->currentURL(), std::nullopt) << "the queue is idle";

    testing::ListeningGuest anna(s.f.guest());
    anna.peer().hello("Anna");
    anna.peer().subscribe(protocol::rawValue(VelvaneChannel::red));
    ASSERT_TRUE(s.f.waitUntil([&] {
        const auto guests = s.f.state().guests.guests;
        return guests.size() == 1 && guests[0].channel.has_value();
    }));
    anna.peer().send(VelvaneMessage::QueueAdd{anna.peer().id(), 0, extras::songIDForFile(song)});
    ASSERT_TRUE(s.f.waitUntil([&] { return player->currentURL() == std::optional(song); }));
    EXPECT_TRUE(s.f.state().party.crowdQueueRunning);

    // What the player reads from its song, 960 sample frames at a time.
    auto opened = s.decoder->open(*player->currentURL(), [] { return false; });
    ASSERT_TRUE(opened.ok());
    auto& reader = *opened;
    constexpr std::size_t kFrames = 40;
    for (std::size_t k = 0; k < kFrames; ++k) {
        auto read = reader->read(960);
        ASSERT_TRUE(read.ok());
        const auto& view = *read;
        ASSERT_EQ(view.frameCount, 960u);
        const auto* bytes = static_cast<const std::uint8_t*>(view.planes[0]);
        player->onFrame(std::span<const std::uint8_t>(bytes, 960 * 4), s.f.loop().clock().nowNs());
        s.f.advance(20ms);
    }

    ASSERT_TRUE(anna.listenFor(kFrames, 10s, s.f.pump()));
    ASSERT_EQ(anna.frames.size(), kFrames);
    for (std::size_t i = 0; i < kFrames; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(anna.frames[i].channel, protocol::rawValue(VelvaneChannel::red));
        EXPECT_EQ(anna.frames[i].codec, 1) << "Opus";
        EXPECT_EQ(anna.frames[i].sequence, i + 1);
    }
    const auto left = testing::decodedLeft(anna.frames);
    ASSERT_GT(left.size(), 5u * 960);
    EXPECT_NEAR(testing::dominantFrequency(std::vector<float>(left.begin() + 5 * 960, left.end())), 1000, 10);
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

// Fault: votes counted per id in the message body, so the eight ids the core lets one address
// introduce each voted, and votes stayed on a song long after their guests had gone. Votes
// now count for the guest the core knows at the sender's address and leave with that guest.
TEST_F(CrowdParty, VotesCountOncePerGuestAndLeaveWithTheGuest) {
    auto [anna, ben] = annaPlaysAndBenWaits();
    ASSERT_TRUE(anna && ben);
    auto phone = joinedGuest("Phone");
    std::vector<protocol::Uuid> ids{phone->id()};
    for (int i = 1; i < 8; ++i) ids.push_back(protocol::Uuid::random());
    for (const auto& id : ids) {
        phone->send(VelvaneMessage::QueueVote{id, 0, songID(2), -1});
        f.advance(300ms);  // within the phone's limit of four a second
    }
    ASSERT_TRUE(f.waitUntil([&] { return !snapshot().upNext.empty() && !snapshot().upNext[0].down.empty(); }));
    f.advance(500ms);
    EXPECT_EQ(snapshot().upNext[0].down, std::set<protocol::Uuid>{phone->id()});
    EXPECT_EQ(snapshot().upNext[0].up, std::set<protocol::Uuid>{ben->id()});

    // Everyone falls silent and is dropped from the party: their votes go with them.
    ASSERT_TRUE(f.waitUntil([&] { return f.state().guests.guests.empty(); }, network::testing::kHangBound, 500ms));
    ASSERT_TRUE(f.waitUntil([&] { return snapshot().upNext[0].down.empty() && snapshot().upNext[0].up.empty(); }));
    EXPECT_TRUE(snapshot().nowPlaying->up.empty());
    EXPECT_EQ(snapshot().upNext[0].song.id, songID(2)) << "the songs stay";
}

TEST_F(CrowdParty, TheHostSkipPlaysTheBestWaitingSongOrNone) {
    auto [anna, ben] = annaPlaysAndBenWaits();
    ASSERT_TRUE(anna && ben);

    f.onMain([](HostEngine& e) { e.crowd().skipCrowdQueueSong("host-skip"); });
    ASSERT_TRUE(f.waitUntil([&] { return snapshot().upNext.empty(); }));
    EXPECT_EQ(snapshot().nowPlaying->song.id, songID(2));
    EXPECT_EQ(f.countLog("crowd-queue host-skip next=Song 002"), 1u);
    EXPECT_EQ(playerFile(), std::optional(folder / testing::songFileName(2)));

    f.onMain([](HostEngine& e) { e.crowd().skipCrowdQueueSong("host-skip"); });
    ASSERT_TRUE(f.waitUntil([&] { return !snapshot().nowPlaying.has_value(); }));
    EXPECT_EQ(f.countLog("crowd-queue host-skip next=none"), 1u);
    EXPECT_EQ(playerFile(), std::nullopt);
}

TEST_F(CrowdParty, RemovingTheNowPlayingSongPromotesTheNextAndAnUnknownIdChangesNothing) {
    auto [anna, ben] = annaPlaysAndBenWaits();
    ASSERT_TRUE(anna && ben);
    (void)drain(anna);

    f.onMain([](HostEngine& e) { e.crowd().removeCrowdQueueSong(protocol::Uuid::random()); });
    EXPECT_EQ(messagesOf<VelvaneMessage::QueueState>(drain(anna)).size(), 2u);
    EXPECT_EQ(snapshot().nowPlaying->song.id, songID(1));

    f.onMain([&](HostEngine& e) { e.crowd().removeCrowdQueueSong(songID(1)); });
    ASSERT_TRUE(f.waitUntil([&] { return snapshot().upNext.empty(); }));
    EXPECT_EQ(snapshot().nowPlaying->song.id, songID(2));
    EXPECT_EQ(playerFile(), std::optional(folder / testing::songFileName(2)));
}

// What ends the song now playing: the player asking for its next song, the host's skip, the
// host's removal of that song. Each returns the file the player gets next.
enum class SongEnd { playerAsksNext, hostSkips, hostRemoves };

class CrowdPartyMissingFiles : public CrowdParty, public ::testing::WithParamInterface<SongEnd> {
protected:
    std::optional<std::filesystem::path> endSong(const protocol::Uuid& playing) {
        std::optional<std::filesystem::path> asked;
        switch (GetParam()) {
        case SongEnd::playerAsksNext: asked = f.read([](HostEngine& e) { return EngineTestAccess::nextCrowdQueueURL(e); }); break;
        case SongEnd::hostSkips: f.onMain([](HostEngine& e) { e.crowd().skipCrowdQueueSong("host-skip"); }); break;
        case SongEnd::hostRemoves: f.onMain([&](HostEngine& e) { e.crowd().removeCrowdQueueSong(playing); }); break;
        }
        // The queue moves on its own queue in every case, the player's question included.
        EXPECT_TRUE(f.waitUntil([&] {
            const auto now = snapshot().nowPlaying;
            return !now || now->song.id != playing;
        }));
        return GetParam() == SongEnd::playerAsksNext ? asked : playerFile();
    }
};

// Fault: a waiting song whose file had left the library became the song now playing with no
// file: the player played silence, nothing asked for the next song, and every later add
// waited behind it. Such songs are skipped as unreadable ones are, and an add to the queue
// that then plays nothing starts at once.
TEST_P(CrowdPartyMissingFiles, SongsWhoseFileLeftTheLibraryAreSkipped) {
    testing::chooseMusicFolder(f, folder, 12);
    testing::playCrowdQueueOn(f, VelvaneChannel::red);
    std::vector<ScriptedPeerPtr> guests;
    for (const int song : {1, 2, 3, 5}) {
        guests.push_back(joinedGuest("Guest " + std::to_string(song)));
        guests.back()->send(VelvaneMessage::QueueAdd{guests.back()->id(), 0, songID(song)});
        ASSERT_TRUE(f.waitUntil([&] { return snapshot().upNext.size() + 1 == guests.size(); }));
    }
    std::filesystem::remove(folder / testing::songFileName(2));
    std::filesystem::remove(folder / testing::songFileName(3));
    testing::chooseMusicFolder(f, folder, 10);

    EXPECT_EQ(endSong(songID(1)), std::optional(folder / testing::songFileName(5)));
    ASSERT_TRUE(snapshot().nowPlaying);
    EXPECT_EQ(snapshot().nowPlaying->song.id, songID(5));
    EXPECT_TRUE(snapshot().upNext.empty());
    EXPECT_EQ(f.countLog("crowd-queue skip missing-file title=Song 002"), 1u);
    EXPECT_EQ(f.countLog("crowd-queue skip missing-file title=Song 003"), 1u);

    EXPECT_EQ(endSong(songID(5)), std::nullopt);
    EXPECT_FALSE(snapshot().nowPlaying);

    auto dan = joinedGuest("Dan");
    dan->send(VelvaneMessage::QueueAdd{dan->id(), 0, songID(4)});
    ASSERT_TRUE(f.waitUntil([&] { return snapshot().nowPlaying.has_value(); }));
    EXPECT_EQ(snapshot().nowPlaying->song.id, songID(4));
    EXPECT_EQ(playerFile(), std::optional(folder / testing::songFileName(4)));
}

INSTANTIATE_TEST_SUITE_P(Ends, CrowdPartyMissingFiles,
                         ::testing::Values(SongEnd::playerAsksNext, SongEnd::hostSkips, SongEnd::hostRemoves),
                         [](const ::testing::TestParamInfo<SongEnd>& info) -> std::string {
                             switch (info.param) {
                             case SongEnd::playerAsksNext: return "PlayerAsksNext";
                             case SongEnd::hostSkips: return "HostSkips";
                             case SongEnd::hostRemoves: return "HostRemoves";
                             }
                             return "Unknown";
                         });

// A song now playing whose file left the library while its channel was stopped is ended when
// the player is handed its song (as a channel start does), and the player gets the next song
// that has a file.
TEST_F(CrowdParty, HandingThePlayerItsSongSkipsANowPlayingSongWithoutAFile) {
    testing::chooseMusicFolder(f, folder, 12);
    testing::playCrowdQueueOn(f, VelvaneChannel::red, false);
    auto anna = joinedGuest("Anna");
    auto ben = joinedGuest("Ben");
    anna->send(VelvaneMessage::QueueAdd{anna->id(), 0, songID(1)});
    ben->send(VelvaneMessage::QueueAdd{ben->id(), 0, songID(2)});
    ASSERT_TRUE(f.waitUntil([&] { return snapshot().upNext.size() == 1; }));
    std::filesystem::remove(folder / testing::songFileName(1));
    testing::chooseMusicFolder(f, folder, 11);
    f.onMain([](HostEngine& e) { EngineTestAccess::loadCrowdQueueSongIntoPlayer(e, false); });
    // The song without a file is ended on the Crowd Queue's own queue.
    f.runDue();
    ASSERT_TRUE(snapshot().nowPlaying);
    EXPECT_EQ(snapshot().nowPlaying->song.id, songID(2));
    EXPECT_EQ(playerFile(), std::optional(folder / testing::songFileName(2)));
}

TEST_F(CrowdParty, QueueStateIsSentWith255WhenNoChannelHasTheCrowdQueue) {
    auto anna = joinedGuest("Anna");
    f.onMain([](HostEngine& e) {
        EngineTestAccess::publishCrowdQueueSnapshot(e);
        EngineTestAccess::broadcastQueueState(e);
    });
    auto state = anna->receiveKind<VelvaneMessage::QueueState>(f.pump());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->state.channel, 255);
}

TEST(CrowdQueueBroadcast, NothingIsSentOutsideALiveParty) {
    EngineFixture f{testing::crowdOptions()};
    f.prepare();
    f.startParty();
    auto anna = f.guest();
    anna->hello("Anna");
    ASSERT_TRUE(anna->receiveKind<VelvaneMessage::HelloAck>(f.pump()));
    f.onMain([](HostEngine& e) {
        e.edit(StateGroup::party, [](HostPublishedState& s) { s.party.partyPhase = HostPartyPhase::setup; });
        EngineTestAccess::broadcastQueueState(e);
        EngineTestAccess::broadcastSongRequest(e, protocol::SongRequestWire{});
    });
    auto got = anna->collect(300ms, f.pump());
    EXPECT_TRUE(messagesOf<VelvaneMessage::QueueState>(got).empty());
    EXPECT_TRUE(messagesOf<VelvaneMessage::SongRequest>(got).empty());
}

// Ids that change with every message must not grow the limiter table without bound.
TEST(CrowdQueueLimits, StaleLimitersAreSwept) {
    EngineFixture f{testing::crowdOptions()};
    f.prepare();
    f.startParty();  // messages count only during a party
    auto commands = f.read([](HostEngine& e) { return e.crowd().crowdQueueCommands().lock(); });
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

// Fault: a guest's add still on its way to the queue-control queue when the party ended ran
// after the end had reset the queue, and nothing reset it at the next start: the next party
// began with the last party's song playing and the player holding its file.
TEST(CrowdQueueParties, AnAddInFlightAtThePartysEndStaysInThatParty) {
    EngineFixture f{testing::crowdOptions()};
    f.prepare();
    f.startParty("Friday");
    const auto folder = testing::makeMusicFolder(3);
    testing::chooseMusicFolder(f, folder, 3);
    testing::playCrowdQueueOn(f, VelvaneChannel::red);
    auto callbacks = f.read([](HostEngine& e) { return EngineTestAccess::networkCallbacks(e); });
    const auto guest = protocol::Uuid::random();
    const auto song = extras::songIDForFile(folder / testing::songFileName(2));
    auto playerFile = [&] {
        return f.read([](HostEngine& e) {
            auto player = e.channels().crowdQueuePlayer();
            return player ? player->currentURL() : std::nullopt;
        });
    };
    auto contents = [&] { return f.read([](HostEngine& e) { return e.crowd().crowdQueueCommands().lock()->contents(); }); };

    // The add reaches the queue-control queue, and the party ends before it runs there.
    f.onMain([&](HostEngine& e) {
        callbacks.onQueueMessage(VelvaneMessage::QueueAdd{guest, 0, song}, guest, "Anna");
        e.newParty();
    });
    f.advance(1s);
    EXPECT_EQ(contents(), extras::CrowdQueueContents{});
    EXPECT_FALSE(f.state().party.queueSnapshot.nowPlaying);
    EXPECT_EQ(playerFile(), std::nullopt);

    f.startParty("Saturday");
    testing::playCrowdQueueOn(f, VelvaneChannel::red);
    f.advance(1s);
    EXPECT_EQ(contents(), extras::CrowdQueueContents{});
    EXPECT_FALSE(f.state().party.queueSnapshot.nowPlaying);
    EXPECT_EQ(playerFile(), std::nullopt);

    // The new party's own first add plays at once.
    f.onMain([&](HostEngine& e) {
        EngineTestAccess::networkCallbacks(e).onQueueMessage(VelvaneMessage::QueueAdd{guest, 0, song}, guest, "Anna");
    });
    ASSERT_TRUE(f.waitUntil([&] { return f.state().party.queueSnapshot.nowPlaying.has_value(); }));
    EXPECT_EQ(f.state().party.queueSnapshot.nowPlaying->addedAt, 1u);
}

}  // namespace
}  // namespace velvane::engine
