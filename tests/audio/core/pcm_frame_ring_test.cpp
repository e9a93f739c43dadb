// The fixed-slot frame ring under the host's source gate and the DJ's frame hop: frames come
// out in order with their tags and times, a full ring drops its oldest frame (counted), a burst
// asks for one drain until the drain begins, and a frame of another size is refused.

#include "audio/core/pcm_frame_ring.h"

#include <gtest/gtest.h>

#include <vector>

namespace velvane::audio {
namespace {

using Ring = PCMFrameRing<int, 4>;

std::vector<std::uint8_t> frameOf(std::uint8_t fill) { return std::vector<std::uint8_t>(kPCMFrameBytes, fill); }

struct Out {
    int tag;
    std::uint64_t ns;
    std::uint8_t fill;
    friend bool operator==(const Out&, const Out&) = default;
};

std::vector<Out> drain(Ring& ring) {
    ring.beginDrain();
    std::vector<Out> out;
    Ring::Frame frame;
    while (ring.pop(frame)) out.push_back({frame.tag, frame.timeNs, frame.bytes[0]});
    return out;
}

TEST(PCMFrameRing, KeepsOrderAndAsksForOneDrainPerBurst) {
    Ring ring;
    EXPECT_TRUE(ring.push(1, frameOf(10), 100)) << "the first frame asks for a drain";
    EXPECT_FALSE(ring.push(2, frameOf(20), 200)) << "one is on its way";
    EXPECT_FALSE(ring.push(3, std::vector<std::uint8_t>(100, 9), 300)) << "not a whole frame";
    EXPECT_EQ(drain(ring), (std::vector<Out>{{1, 100, 10}, {2, 200, 20}}));
    EXPECT_TRUE(ring.push(4, frameOf(40), 400)) << "after the drain began, a new frame asks again";
    EXPECT_EQ(drain(ring), (std::vector<Out>{{4, 400, 40}}));
    EXPECT_EQ(ring.dropped(), 0u);
}

TEST(PCMFrameRing, AFullRingDropsItsOldestFramesAndCountsThem) {
    Ring ring;
    for (int i = 0; i < 7; ++i) (void)ring.push(i, frameOf(static_cast<std::uint8_t>(i)), static_cast<std::uint64_t>(i));
    EXPECT_EQ(ring.dropped(), 3u);
    EXPECT_EQ(drain(ring), (std::vector<Out>{{3, 3, 3}, {4, 4, 4}, {5, 5, 5}, {6, 6, 6}}));
    // The slots wrap and are used again.
    (void)ring.push(7, frameOf(7), 7);
    EXPECT_EQ(drain(ring), (std::vector<Out>{{7, 7, 7}}));
    EXPECT_EQ(ring.dropped(), 3u);
}

}  // namespace
}  // namespace velvane::audio
