// The gate between the sources' threads and the send path: a source never waits for the send
// path's queue (it hands its frame over and goes on), the queue runs the frames in order, a
// queue stalled past the slots loses the oldest frames (counted), and closing runs what was
// let in and nothing after, also when the thread that runs the queue closes it. In virtual
// time the test's thread runs every queue, the main queue's engine teardown included.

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

struct Sunk {
    VelvaneAudioSource source;
    std::uint64_t mediaTimeNs;
    std::uint8_t firstByte;
    friend bool operator==(const Sunk&, const Sunk&) = default;
};

std::vector<std::uint8_t> frameOf(std::uint8_t fill) { return std::vector<std::uint8_t>(audio::kPCMFrameBytes, fill); }

class GateTest : public ::testing::Test {
protected:
    platform::VirtualTimeLoop loop_;
    platform::TaskQueue& audio_ = loop_.makeQueue("audio");
    std::vector<Sunk> sunk_;  // the audio queue's
    SourceFrameGate gate_{audio_, [this](const VelvaneAudioSource& source, std::span<const std::uint8_t> pcm,
                                         std::uint64_t ns) {
                              EXPECT_TRUE(audio_.isCurrent());
                              EXPECT_EQ(pcm.size(), audio::kPCMFrameBytes);
                              sunk_.push_back({source, ns, pcm[0]});
                          }};
};

TEST_F(GateTest, ASourceNeverWaitsForTheQueueWhichRunsItsFramesInOrder) {
    // Two sources on their own threads while nobody runs the queue: both return at once.
    std::thread click([&] {
        for (std::uint8_t i = 0; i < 3; ++i) gate_.deliver(VelvaneAudioSource::syncCheck(), frameOf(i), 100 + i);
    });
    click.join();
    std::thread file([&] { gate_.deliver(VelvaneAudioSource::chosenFile(), frameOf(9), 200); });
    file.join();
    EXPECT_TRUE(sunk_.empty());
    EXPECT_EQ(loop_.pendingCount(), 1u) << "one drain for the burst";
    loop_.runDue();
    const std::vector<Sunk> expected{{VelvaneAudioSource::syncCheck(), 100, 0},
                                     {VelvaneAudioSource::syncCheck(), 101, 1},
                                     {VelvaneAudioSource::syncCheck(), 102, 2},
                                     {VelvaneAudioSource::chosenFile(), 200, 9}};
    EXPECT_EQ(sunk_, expected);
    // A frame of another size is not let in.
    gate_.deliver(VelvaneAudioSource::syncCheck(), std::vector<std::uint8_t>(100, 0), 300);
    EXPECT_EQ(loop_.pendingCount(), 0u);
    EXPECT_EQ(gate_.dropped(), 0u);
}

TEST_F(GateTest, AQueueStalledPastTheSlotsLosesTheOldestFramesCounted) {
    const std::size_t extra = 5;
    for (std::size_t i = 0; i < SourceFrameGate::kSlots + extra; ++i) {
        gate_.deliver(VelvaneAudioSource::syncCheck(), frameOf(static_cast<std::uint8_t>(i)), i);
    }
    EXPECT_EQ(gate_.dropped(), extra);
    loop_.runDue();
    ASSERT_EQ(sunk_.size(), SourceFrameGate::kSlots);
    EXPECT_EQ(sunk_.front().mediaTimeNs, extra);
    EXPECT_EQ(sunk_.back().mediaTimeNs, SourceFrameGate::kSlots + extra - 1);
}

TEST_F(GateTest, ClosingRunsTheFramesLetInBeforeAndNoneAfter) {
    gate_.deliver(VelvaneAudioSource::syncCheck(), frameOf(1), 7);
    // The thread that runs the audio queue closes the gate: the waiting frame goes through.
    gate_.close();
    EXPECT_EQ(sunk_, (std::vector<Sunk>{{VelvaneAudioSource::syncCheck(), 7, 1}}));
    EXPECT_EQ(loop_.pendingCount(), 0u);

    // Closed: a frame returns at once, sent nowhere and posting nothing; closing again changes
    // nothing.
    std::thread late([&] { gate_.deliver(VelvaneAudioSource::syncCheck(), frameOf(2), 8); });
    late.join();
    EXPECT_EQ(loop_.pendingCount(), 0u);
    gate_.close();
    loop_.runDue();
    EXPECT_EQ(sunk_.size(), 1u);
}

TEST(SourceFrameGate, TheEngineGoesWhileASourcesFrameWaitsForTheAudioQueue) {
    std::thread source;
    {
        testing::EngineFixture f;
        f.prepare();
        f.runDue();
        auto click = f.read([](HostEngine& e) { return e.channels().syncCheckSource(); });
        source = std::thread([click] {
            for (int i = 0; i < 100; ++i) click->onFrame(frameOf(0), 1'000'000'000 + i * 20'000'000ull);
        });
        // The fixture's end releases the engine on the main queue, on this thread, while the
        // source may still be handing frames over.
    }
    source.join();
}

}  // namespace
}  // namespace velvane::engine
