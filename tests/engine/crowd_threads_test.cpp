// The Crowd Queue and song requests on real threads, for the thread-sanitizer pass: guests
// search, add, vote and ask for songs on the network and queue-control queues while the host
// skips, removes, approves and rescans the folder on the main and sources queues.
#include "engine/helpers/crowd_library.h"
#include "engine/helpers/engine_fixture.h"
#include "engine/helpers/engine_test_access.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace velvane::engine {
namespace {

using namespace std::chrono_literals;
using protocol::VelvaneMessage;
using testing::EngineFixture;

TEST(CrowdThreads, GuestTrafficRacesHostCommands) {
    EngineFixture f(testing::crowdThreadOptions());
    f.prepare();
    const auto folder = testing::makeMusicFolder(20);
    testing::chooseMusicFolder(f, folder, 20);
    f.startParty("Race");
    testing::playCrowdQueueOn(f, VelvaneChannel::red);
    f.onMain([](HostEngine& e) { e.crowd().setAcceptingRequests(true, VelvaneChannel::red); });
    const auto port = f.port();
    auto song = [&](int i) { return extras::songIDForFile(folder / testing::songFileName(1 + i % 20)); };

    std::atomic<bool> stop{false};
    std::thread guests([&] {
        std::vector<std::unique_ptr<network::testing::ScriptedPeer>> peers;
        for (int i = 0; i < 4; ++i) {
            peers.push_back(std::make_unique<network::testing::ScriptedPeer>());
            peers.back()->target(port);
            peers.back()->hello("Guest " + std::to_string(i));
        }
        int step = 0;
        while (!stop.load()) {
            for (auto& peer : peers) {
                const auto id = peer->id();
                peer->send(VelvaneMessage::QueueAdd{id, 0, song(step)});
                peer->send(VelvaneMessage::QueueVote{id, 0, song(step + 1), static_cast<std::int8_t>(step % 3 - 1)});
                peer->send(VelvaneMessage::QueueSearch{id, 0, static_cast<std::uint32_t>(step), "song"});
                protocol::SongRequestWire request;
                request.guestID = id;
                request.trackID = static_cast<std::uint64_t>(step % 7);
                request.title = "Song " + std::to_string(step % 7);
                peer->send(VelvaneMessage::SongRequest{request});
                ++step;
            }
            for (auto& peer : peers) (void)peer->collect(1ms);
        }
    });

    for (int step = 0; step < 40; ++step) {
        f.onMain([&](HostEngine& e) {
            if (step % 3 == 0) e.crowd().skipCrowdQueueSong("host-skip");
            if (step % 5 == 0) e.crowd().removeCrowdQueueSong(song(step));
            if (!e.state().party.songRequests.empty()) e.crowd().approveSongRequest(e.state().party.songRequests[0]);
            if (step % 10 == 0) e.tracks().setCrowdQueueFolder(folder);
            (void)e.crowd().crowdQueueNowPlayingFile();
        });
        std::this_thread::sleep_for(5ms);
    }
    stop = true;
    guests.join();
    // The last rescans finish before the fixture's queues go (their completions use main).
    auto* sources = f.read([](HostEngine& e) { return &e.queues().sources; });
    sources->sync([] {});
    f.onMain([](HostEngine&) {});
    EXPECT_EQ(f.state().party.queueLibraryCount, 20);
}

// Adds keep arriving while the host ends the party: none of them outlives it, whichever queue
// it was on when the party ended. (It once failed about one run in four under the thread
// sanitizer, while the main queue and the queue-control queue both changed the queue.)
TEST(CrowdThreads, AddsRacingThePartysEndStayInThatParty) {
    EngineFixture f(testing::crowdThreadOptions());
    f.prepare();
    const auto folder = testing::makeMusicFolder(3);
    testing::chooseMusicFolder(f, folder, 3);
    auto* queueControl = f.read([](HostEngine& e) { return &e.queues().queueControl; });
    auto idle = [&] {
        queueControl->sync([] {});
        return f.read([](HostEngine& e) {
            return e.crowd().crowdQueueCommands().lock()->contents() == extras::CrowdQueueContents{} &&
                   !e.state().party.queueSnapshot.nowPlaying;
        });
    };
    for (int party = 0; party < 10; ++party) {
        SCOPED_TRACE(party);
        f.startParty("Race");
        ASSERT_TRUE(idle());
        testing::playCrowdQueueOn(f, VelvaneChannel::red);
        auto callbacks = f.read([](HostEngine& e) { return EngineTestAccess::networkCallbacks(e); });
        std::atomic<bool> stop{false};
        std::thread network([&] {
            for (int i = 0; !stop.load(); ++i) {
                const auto guest = protocol::Uuid::random();
                const auto song = extras::songIDForFile(folder / testing::songFileName(1 + i % 3));
                callbacks.onQueueMessage(VelvaneMessage::QueueAdd{guest, 0, song}, guest, "Guest");
                if (i % 16 == 0) std::this_thread::yield();
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(2 + party % 3));
        f.onMain([](HostEngine& e) { e.newParty(); });
        stop = true;
        network.join();
        // Work already in flight may still be settling between the queues; a leaked add would
        // leave the queue busy for good.
        EXPECT_TRUE(f.waitUntil(idle));
    }
}

}  // namespace
}  // namespace velvane::engine
