// The hop of captured frames to the DJ's audio queue, and the send step behind it: frames
// keep their order, the oldest go when the audio queue falls behind, one drain is posted per
// burst, a closed hop hands nothing on, and the steady path (push, post, drain, send) makes
// no heap allocation.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "dj/role/dj_frame_hop.h"
#include "dj/role/dj_send_path.h"
#include "platform/task_queue.h"
#include "platform/virtual_time_loop.h"

namespace {
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
}  // namespace

// Counts heap allocations of this test binary while a test asks for it. The replaced pair
// is malloc and free underneath, which g++ cannot see once it inlines them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
    if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace velvane::dj {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes frameOf(std::uint8_t value) { return Bytes(audio::kPCMFrameBytes, value); }

Bytes toneFrame(double hz) {
    Bytes frame(audio::kPCMFrameBytes);
    for (std::size_t i = 0; i < audio::kPCMFrameSampleFrames; ++i) {
        const auto s = static_cast<std::int16_t>(9000 * std::sin(2 * M_PI * hz * static_cast<double>(i) / 48000.0));
        const auto u = static_cast<std::uint16_t>(s);
        for (std::size_t c = 0; c < 2; ++c) {
            frame[(i * 2 + c) * 2] = static_cast<std::uint8_t>(u & 0xFF);
            frame[(i * 2 + c) * 2 + 1] = static_cast<std::uint8_t>(u >> 8);
        }
    }
    return frame;
}

struct Received {
    std::uint8_t first = 0;
    std::uint64_t ns = 0;
};

TEST(DJFrameHop, OrderDropOldestAndOneDrainPerBurst) {
    std::vector<Received> got;
    DJFrameHop hop([&](std::span<const std::uint8_t> frame, std::uint64_t ns) { got.push_back({frame[0], ns}); });
    EXPECT_TRUE(hop.push(frameOf(1), 10));      // the first frame asks for a drain
    EXPECT_FALSE(hop.push(frameOf(2), 20));     // one is on its way already
    EXPECT_FALSE(hop.push(Bytes(100, 9), 25));  // not a whole frame: dropped, nothing to post
    hop.drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].first, 1);
    EXPECT_EQ(got[0].ns, 10u);
    EXPECT_EQ(got[1].first, 2);
    EXPECT_EQ(got[1].ns, 20u);

    // The audio queue stalls for more frames than the slots hold: the newest are kept.
    got.clear();
    EXPECT_TRUE(hop.push(frameOf(100), 100));
    for (std::uint8_t i = 101; i < 100 + DJFrameHop::kSlots + 3; ++i) EXPECT_FALSE(hop.push(frameOf(i), i));
    hop.drain();
    ASSERT_EQ(got.size(), DJFrameHop::kSlots);
    EXPECT_EQ(got.front().first, 103);
    EXPECT_EQ(got.back().first, 100 + DJFrameHop::kSlots + 2);
    EXPECT_EQ(hop.dropped(), 3u);

    // Closed (its owner is going): a drain still posted hands nothing on.
    EXPECT_TRUE(hop.push(frameOf(7), 7));
    hop.close();
    got.clear();
    hop.drain();
    EXPECT_TRUE(got.empty());
    // Nor does it take a frame pushed after it closed, or ask for a drain of it.
    EXPECT_FALSE(hop.push(frameOf(8), 8));
}

TEST(DJFrameHop, DrainTaskPostsWithoutAllocating) {
    DJFrameHop hop([](std::span<const std::uint8_t>, std::uint64_t) {});
    gAllocations = 0;
    gCounting = true;
    platform::Task task = hop.drainTask();
    gCounting = false;
    EXPECT_EQ(gAllocations.load(), 0);
    task();
    // What the hop replaces, a frame copied into the posted closure, does allocate (and shows
    // that the count sees this binary's allocations).
    const Bytes frame = frameOf(1);
    gCounting = true;
    platform::Task copying = [bytes = Bytes(frame.begin(), frame.end())] { (void)bytes; };
    gCounting = false;
    EXPECT_GE(gAllocations.load(), 1);
}

// Capture thread to datagram, as the engine runs it: push, the drain task, DJSendPath's
// gain, spectrum, offset, Opus and packet, and the send. After the first frames (the encoder
// is made once per capture run) no frame allocates.
TEST(DJFrameHop, SteadyPathFromCaptureToDatagramAllocatesNothing) {
    platform::VirtualTimeLoop loop;
    auto& audioQueue = loop.makeQueue("com.corvant.velvane.dj.audio", platform::QueuePriority::userInteractive);
    DJSendGate gate;
    gate.refresh(makeSendSnapshot(DJPhase::live, false, protocol::VelvaneChannel::blue, protocol::VelvaneCodec::opus,
                                  144000, 4.0));
    ClockSyncEstimator estimator(256, 24, 40.0);
    audio::PlaybackSpectrum spectrum;
    std::size_t sent = 0;
    std::size_t lastBytes = 0;
    DJSendPath path(audioQueue, gate, estimator, spectrum, loop.clock(), [&](std::span<const std::uint8_t> datagram) {
        ++sent;
        lastBytes = datagram.size();
    });
    std::optional<DJFrameSent> lastFrame;
    DJFrameHop hop(
        [&](std::span<const std::uint8_t> frame, std::uint64_t ns) { lastFrame = path.sendFrame(frame, ns, true); });
    const Bytes frame = toneFrame(440.0);
    const auto oneFrame = [&] {
        loop.clock().advance(std::chrono::milliseconds(20));
        platform::Task task;
        if (hop.push(frame, loop.clock().nowNs())) task = hop.drainTask();
        audioQueue.sync([&] {
            if (task) task();
        });
    };
    for (int i = 0; i < 5; ++i) oneFrame();  // warm-up: the encoder and the spectrum's buffers

    long allocations = 0;
    for (int i = 0; i < 50; ++i) {
        loop.clock().advance(std::chrono::milliseconds(20));
        gAllocations = 0;
        gCounting = true;
        platform::Task task;
        if (hop.push(frame, loop.clock().nowNs())) task = hop.drainTask();
        gCounting = false;
        audioQueue.sync([&] {
            gCounting = true;
            if (task) task();
            gCounting = false;
        });
        allocations += gAllocations.load();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(sent, 55u);
    ASSERT_TRUE(lastFrame);
    EXPECT_EQ(lastFrame->sequence, 55u);
    EXPECT_EQ(lastFrame->codec, protocol::VelvaneCodec::opus);
    EXPECT_LT(lastBytes, 3866u);  // Opus, not PCM16
}

}  // namespace
}  // namespace velvane::dj
