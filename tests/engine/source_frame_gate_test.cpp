// The gate between the sources' threads and the send path, closed by the thread that runs the
// send path's queue while a source waits there with a frame: the frame goes through first and
// the close does not wait for the source. In virtual time the test's thread runs every queue,
// the main queue's engine teardown included.

#include "engine/helpers/engine_fixture.h"
#include "engine/source_frame_gate.h"
#include "platform/virtual_time_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace velvane::engine {
namespace {

using namespace std::chrono_literals;
using protocol::VelvaneAudioSource;

TEST(SourceFrameGate, ClosingOnTheSinksQueueSendsTheWaitingFrameAndNoneAfter) {
    platform::VirtualTimeLoop loop;
    auto& audio = loop.makeQueue("audio");
    std::vector<std::uint64_t> sunk;  // the audio queue's
    SourceFrameGate gate(audio, [&](const VelvaneAudioSource&, std::span<const std::uint8_t>, std::uint64_t ns) {
        EXPECT_TRUE(audio.isCurrent());
        sunk.push_back(ns);
    });
    const std::vector<std::uint8_t> pcm(3840, 0);
    std::atomic<bool> returned{false};
    std::thread source([&] {
        gate.deliver(VelvaneAudioSource::syncCheck(), pcm, 7);
        returned = true;
    });
    // The frame waits on the audio queue, which only this thread runs.
    ASSERT_TRUE(loop.waitForDueTask(10s));
    EXPECT_FALSE(returned.load());
    gate.close();
    source.join();
    EXPECT_EQ(sunk, std::vector<std::uint64_t>{7});

    // Closed: a frame returns at once, sent nowhere; closing again changes nothing.
    std::thread late([&] { gate.deliver(VelvaneAudioSource::syncCheck(), pcm, 8); });
    late.join();
    gate.close();
    loop.runDue();
    EXPECT_EQ(sunk, std::vector<std::uint64_t>{7});
}

TEST(SourceFrameGate, TheEngineGoesWhileASourcesFrameWaitsForTheAudioQueue) {
    std::thread source;
    {
        testing::EngineFixture f;
        f.prepare();
        f.runDue();
        auto click = f.read([](HostEngine& e) { return e.channels().syncCheckSource(); });
        source = std::thread([click] {
            const std::vector<std::uint8_t> pcm(3840, 0);
            click->onFrame(pcm, 1'000'000'000);
        });
        ASSERT_TRUE(f.loop().waitForDueTask(10s));
        // The fixture's end releases the engine on the main queue, on this thread.
    }
    source.join();
}

}  // namespace
}  // namespace velvane::engine
