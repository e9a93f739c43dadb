// DJ frames relayed on the audio queue while the host user moves, swaps, takes back and
// approves DJs on the main queue, on real threads (for the thread-sanitizer pass).
#include "engine/helpers/engine_test_access.h"
#include "engine/helpers/seats_dj.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace velvane::engine {
namespace {

using namespace std::chrono_literals;
using testing::EngineFixture;

// The outcome of each step depends on thread timing, so the test asserts only what holds for every
// interleaving: no more DJs seated than there are channels, and a clean return to setup.
TEST(SeatsThreads, RelayedFramesRaceSeatChanges) {
    EngineFixture f(EngineFixture::Options::realThreads());
    f.prepare();
    f.startParty("Race");

    std::vector<testing::seats::ScriptedDJ> djs;
    for (int i = 0; i < 3; ++i) djs.push_back(testing::seats::dj(f, "DJ " + std::to_string(i)));
    // All three must be pending first, so that each approval below finds its DJ.
    ASSERT_TRUE(f.waitUntil([&] { return f.state().djs.pendingDJs.size() == 3; }));
    for (std::size_t i = 0; i < djs.size(); ++i) {
        f.onMain([&](HostEngine& e) { e.seats().approveDJ(djs[i].id(), protocol::kAllChannels[i]); });
    }
    auto guest = testing::seats::listener(f, VelvaneChannel::red);

    std::atomic<bool> stop{false};
    // The thread uses `djs`, `guest` and `stop` by reference, so it must be joined before they go
    // out of scope. Collecting for 1 ms per round drains the guest and paces the loop.
    std::thread senders([&] {
        testing::seats::OpusFrames opus;
        std::uint32_t seq = 1;
        while (!stop.load()) {
            const auto packet = opus.next();
            for (auto& booth : djs) booth.sendFrame(seq, packet);
            ++seq;
            (void)guest->collect(1ms);
        }
    });
    for (int step = 0; step < 60; ++step) {
        const auto& mover = djs[static_cast<std::size_t>(step) % 3];
        // The mover repeats every 3 steps and the action every 4, so 12 steps pair each DJ with
        // each action, and 60 steps do so five times. Step 4, for example, assigns DJ 1 to the
        // third channel.
        const auto target = protocol::kAllChannels[static_cast<std::size_t>(step + 1) % 3];
        f.onMain([&](HostEngine& e) {
            switch (step % 4) {
                case 0:
                    // Both calls run in one main-queue task, so no other main-queue work comes
                    // between them.
                    e.seats().assignDJ(mover.id(), target);
                    e.seats().confirmDJSwap();
                    break;
                case 1: e.seats().takeChannelBack(target, false); break;
                case 2: e.seats().approveDJ(mover.id(), target); break;
                default:
                    EngineTestAccess::syncDJChannelStreaming(e);
                    EngineTestAccess::sendChannelInfoToDJs(e);
                    break;
            }
        });
        for (auto& booth : djs) booth.hello("again");
        std::this_thread::sleep_for(3ms);
    }
    // Set before the join, or the sender loop would never end.
    stop = true;
    senders.join();
    const auto seated = f.read([](HostEngine& e) { return e.seats().djSeats().assignedDJs().size(); });
    EXPECT_LE(seated, 3u);
    // The party ends with whatever seats the race left behind.
    f.onMain([](HostEngine& e) { e.newParty(); });
    EXPECT_EQ(f.state().party.partyPhase, HostPartyPhase::setup);
}

}  // namespace
}  // namespace velvane::engine
