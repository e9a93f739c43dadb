// The engine on real threads, for the thread-sanitizer pass: parties start and end while
// guests say hello, subscribe and react, and the host changes captions, request masks and
// channels. The welcome and the providers run on the network queue against main-queue edits.
#include "engine/helpers/engine_fixture.h"
#include "engine/helpers/engine_test_access.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace velvane::engine {
namespace {

using namespace std::chrono_literals;
using testing::EngineFixture;
using testing::Timing;

EngineFixture::Options realThreads() { return EngineFixture::Options::realThreads(); }

TEST(EngineThreads, StartAndEndRaceGuestTraffic) {
    EngineFixture f(realThreads());
    f.prepare();
    // The port also serves as the switch for the traffic: while it is 0 the guest thread sends
    // nothing.
    std::atomic<std::uint16_t> port{0};
    std::atomic<bool> stop{false};
    std::thread guests([&] {
        std::vector<std::unique_ptr<network::testing::ScriptedPeer>> peers;
        // The peers are created inside the thread, so they are used and destroyed on that thread
        // alone.
        for (int i = 0; i < 4; ++i) peers.push_back(std::make_unique<network::testing::ScriptedPeer>());
        std::uint8_t channel = 0;
        while (!stop.load()) {
            const auto target = port.load();
            if (target != 0) {
                for (auto& peer : peers) {
                    peer->target(target);
                    peer->hello("Guest " + std::to_string(channel));
                    peer->subscribe(channel);
                    peer->send(protocol::VelvaneMessage::Reaction{peer->id(), channel, "\U0001F525"});
                    // The number runs 0, 1, 2 over four peers, so a round starts one further than
                    // the last: the first peer gets 0, then 1, then 2. Each peer therefore changes
                    // its name and channel from round to round.
                    channel = static_cast<std::uint8_t>((channel + 1) % 3);
                }
                for (auto& peer : peers) (void)peer->collect(1ms);
            }
            // Keeps the loop from spinning while no party is up.
            std::this_thread::sleep_for(1ms);
        }
    });

    for (int party = 0; party < 4; ++party) {
        f.startParty("Race " + std::to_string(party));
        port = f.port();
        for (int step = 0; step < 20; ++step) {
            f.onMain([&](HostEngine& e) {
                // The caption repeats every 2 steps, the channel every 3 and the mask every 8, so
                // no combination comes twice within the 20 steps.
                e.channels().setChannelCaption(step % 2 ? "Odd" : "Even", protocol::kAllChannels[step % 3]);
                e.edit(StateGroup::party,
                       [&](HostPublishedState& s) { s.party.requestAcceptMask = static_cast<std::uint8_t>(step % 8); });
                e.edit(StateGroup::channels, [&](HostPublishedState& s) {
                    s.channels.channels[step % 3].source = protocol::VelvaneAudioSource::crowdQueue();
                    s.channels.channels[step % 3].isStreaming = step % 2 == 0;
                });
                e.channels().publishAudioSnapshot({}, false);
            });
            std::this_thread::sleep_for(2ms);
        }
        // Without this wait a slow guest thread could let a party pass with no guest in it, and
        // its end would race nothing.
        f.waitUntil([&] { return !f.state().guests.guests.empty(); });
        // New rounds stop here, but a round already begun keeps its copy in target, so its
        // messages can still meet newParty().
        port = 0;
        f.onMain([](HostEngine& e) { e.newParty(); });
    }
    stop = true;
    // The thread uses locals of this test by reference, and the final checks need all traffic to
    // be over.
    guests.join();
    const auto s = f.state();
    EXPECT_EQ(s.party.partyPhase, HostPartyPhase::setup);
    EXPECT_TRUE(s.guests.guests.empty());
    EXPECT_EQ(f.countLog("party end"), 4u);
}

TEST(EngineThreads, EngineGoesWhileTheCoreStillCallsIn) {
    EngineFixture f(realThreads());
    f.prepare();
    f.startParty("Gone");
    // The core and the callbacks are taken out first, because both are used after the engine is
    // gone.
    auto core = f.read([](HostEngine& e) { return e.network(); });
    auto callbacks = f.read([](HostEngine& e) { return EngineTestAccess::networkCallbacks(e); });
    std::atomic<bool> stop{false};
    std::thread caller([&] {
        while (!stop.load()) {
            (void)callbacks.channelsLive();
            (void)callbacks.acceptingRequestsMask();
            callbacks.onSubscribe(protocol::Uuid::random(), std::nullopt);
            callbacks.onGuestsChanged({});
            callbacks.onReaction(protocol::Uuid::random(), "\U0001F525", 1);
        }
    });
    // The pauses on either side of the reset let the caller thread run against a live engine and
    // then against none.
    std::this_thread::sleep_for(20ms);
    // The engine is destroyed on the main queue, the one its other main-queue work uses, while the
    // caller thread goes on calling.
    f.mainQueue().sync([&] { f.engine.reset(); });
    std::this_thread::sleep_for(20ms);
    stop = true;
    caller.join();
    // The callbacks can still be called without an engine and answer 0. The core is stopped too,
    // although this test still holds it.
    EXPECT_EQ(callbacks.channelsLive(), 0);
    EXPECT_FALSE(core->isRunning());
}

}  // namespace
}  // namespace velvane::engine
