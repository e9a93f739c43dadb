/*
 * Feeds hand-made audio fragments to one reassembler and checks which calls give a finished frame,
 * how many partial frames stay open and how many count as dropped. Fragments are grouped by
 * sequence number, and the call that supplies the last missing index returns the joined frame. The
 * fixture passes its own clock value with each packet, so ageing happens when a test advances
 * nowNs and not through real waiting. The later tests cover the limits on what unfinished frames
 * may hold: age, bytes and number.
 */
#include "protocol/frame_reassembler.h"

#include <gtest/gtest.h>

#include <vector>
#include "platform/helpers/nanoseconds.h"

namespace velvane::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::velvane::testing::kMs;

// The index comes before the count, so (7, 2, 3) is the last of three fragments of sequence 7. The
// defaults make a PCM fragment, codec 0; tests with payloads of a few bytes pass codec 1, Opus,
// which has no fixed frame size.
VelvaneAudioPacket fragment(std::uint32_t sequence, std::uint8_t index, std::uint8_t count, Bytes payload,
                            std::uint8_t codec = 0, std::uint8_t channel = 1, std::uint64_t presentation = 5000) {
    return VelvaneAudioPacket{channel, codec, sequence, presentation, index, count, std::move(payload)};
}

// Fixture: a reassembler and a host clock the test moves by hand.
class FrameReassemblerTest : public ::testing::Test {
protected:
    // Goes through the fixture's clock, so a test must move nowNs before the call for the packet
    // to arrive later.
    std::optional<VelvaneAudioFrame> add(const VelvaneAudioPacket& packet) { return reassembler.add(packet, nowNs); }
    FrameReassembler reassembler;
    std::uint64_t nowNs = 10'000 * kMs;
};

TEST_F(FrameReassemblerTest, SingleFragmentFramesAreFinished) {
    struct Case {
        std::uint8_t codec;
        std::size_t bytes;
        std::optional<std::size_t> frameBytes;
    };
    // An Opus frame passes unchanged from 1 to 4000 bytes. A PCM frame always comes out at 3840
    // bytes: anything from half a frame, 1920, is padded or cut to fit, while 1919 is refused.
    // Refused sizes count as drops.
    const Case cases[] = {
        {1, 0, std::nullopt}, {1, 1, 1},    {1, 4000, 4000}, {1, 4001, std::nullopt}, {1, 65535, std::nullopt},
        {0, 3840, 3840}, {0, 2000, 3840},
        {0, 1920, 3840},      {0, 4000, 3840}, {0, 1919, std::nullopt}, {0, 0, std::nullopt},
    };
    std::uint32_t dropped = 0;
    for (const auto& c : cases) {
        Bytes payload(c.bytes, 0x5A);
        auto frame = add(fragment(1, 0, 1, payload, c.codec));
        if (!c.frameBytes) {
            EXPECT_FALSE(frame) << int(c.codec) << "/" << c.bytes;
            EXPECT_EQ(reassembler.incompleteDropped(), ++dropped);
            continue;
        }
        ASSERT_TRUE(frame) << int(c.codec) << "/" << c.bytes;
        ASSERT_EQ(frame->pcm.size(), *c.frameBytes);
        // For 2000 PCM bytes, 2000 are kept and the remaining 1840 must be zero; for 4000, the
        // first 3840 are kept and there is no padding.
        const std::size_t kept = std::min(c.bytes, *c.frameBytes);
        EXPECT_EQ(Bytes(frame->pcm.begin(), frame->pcm.begin() + kept), Bytes(kept, 0x5A));
        EXPECT_EQ(Bytes(frame->pcm.begin() + kept, frame->pcm.end()), Bytes(*c.frameBytes - kept, 0));
        EXPECT_EQ(reassembler.incompleteDropped(), dropped);
    }
    EXPECT_EQ(reassembler.openPartials(), 0u);
}

TEST_F(FrameReassemblerTest, OutOfOrderFragmentsJoinInIndexOrder) {
    EXPECT_FALSE(add(fragment(7, 2, 3, Bytes(1280, 2), 0, 0, 100)));
    EXPECT_FALSE(add(fragment(7, 0, 3, Bytes(1280, 0), 0, 0, 100)));
    // Three fragments of 1280 bytes make exactly one 3840-byte PCM frame, so neither padding nor
    // cutting can hide a wrong join. This one completes the frame and differs from the others in
    // channel and time to show whose header wins.
    auto frame = add(fragment(7, 1, 3, Bytes(1280, 1), 0, 2, 900));
    ASSERT_TRUE(frame);
    Bytes expected(1280, 0);
    expected.insert(expected.end(), 1280, 1);
    expected.insert(expected.end(), 1280, 2);
    EXPECT_EQ(frame->pcm, expected);
    EXPECT_EQ(frame->sequence, 7u);
    EXPECT_EQ(frame->channel, 2);  // the last fragment's channel and time
    EXPECT_EQ(frame->presentationNs, 900u);
    EXPECT_EQ(reassembler.openPartials(), 0u);
    EXPECT_EQ(reassembler.incompleteDropped(), 0u);
}

TEST_F(FrameReassemblerTest, DuplicatesCountOnceAndReplace) {
    EXPECT_FALSE(add(fragment(9, 0, 2, {1}, 1)));
    // The repeated index 0 must not count as the second fragment, or the frame would finish here
    // with index 1 missing. Its payload takes the place of the first, hence 2 and not 1 in the
    // result.
    EXPECT_FALSE(add(fragment(9, 0, 2, {2}, 1)));
    EXPECT_EQ(reassembler.openPartials(), 1u);
    auto frame = add(fragment(9, 1, 2, {3}, 1));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->pcm, (Bytes{2, 3}));
}

TEST_F(FrameReassemblerTest, AnotherCountForTheSameSequenceStartsAfresh) {
    EXPECT_FALSE(add(fragment(7, 0, 3, {1}, 1)));
    // Were the count-3 partial kept, its index 0 would join this index 1 and finish a frame of {1,
    // 2} here. The new count discards it, so index 0 has to arrive again.
    EXPECT_FALSE(add(fragment(7, 1, 2, {2}, 1)));
    auto frame = add(fragment(7, 0, 2, {3}, 1));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->pcm, (Bytes{3, 2}));  // the count-3 part is gone
}

TEST_F(FrameReassemblerTest, MalformedPacketsAreIgnoredWithoutADrop) {
    // The three faults are an index equal to the count, a count of zero and an unknown codec. Such
    // packets open no partial, yet addCount still includes them.
    EXPECT_FALSE(add(fragment(1, 3, 3, {1})));
    EXPECT_FALSE(add(fragment(1, 0, 0, {1})));
    EXPECT_FALSE(add(fragment(1, 0, 1, {1}, 2)));
    EXPECT_EQ(reassembler.incompleteDropped(), 0u);
    EXPECT_EQ(reassembler.openPartials(), 0u);
    EXPECT_EQ(reassembler.addCount(), 3u);
}

TEST_F(FrameReassemblerTest, MissingFragmentsExpireAfter400Ms) {
    EXPECT_FALSE(add(fragment(1, 0, 2, {1}, 1)));
    nowNs += 1 * kMs;
    EXPECT_FALSE(add(fragment(2, 0, 2, {1}, 1)));
    nowNs += 399 * kMs;  // the first is now 400 ms old, the second 399 ms
    // Pruned by hand, since too few packets have arrived for add to do it. The limit is inclusive:
    // an age of 400 ms expires and 399 ms does not.
    reassembler.pruneStale(nowNs);
    EXPECT_EQ(reassembler.openPartials(), 1u);
    EXPECT_EQ(reassembler.incompleteDropped(), 1u);
    // The surviving partial still completes; the expired one starts again from nothing.
    EXPECT_TRUE(add(fragment(2, 1, 2, {2}, 1)));
    EXPECT_FALSE(add(fragment(1, 1, 2, {2}, 1)));
    EXPECT_EQ(reassembler.openPartials(), 1u);
}

TEST_F(FrameReassemblerTest, EverySixteenthPacketPrunes) {
    EXPECT_FALSE(add(fragment(100, 0, 2, {1}, 1)));
    // The partial is now past its 400 ms but stays open, because age is checked on the prune and
    // not on each packet. One packet before the loop plus 14 in it make 15, and the next one is
    // the sixteenth.
    nowNs += 500 * kMs;
    for (int i = 0; i < 14; ++i) EXPECT_TRUE(add(fragment(200 + i, 0, 1, {1}, 1)));
    EXPECT_EQ(reassembler.openPartials(), 1u);  // 15 packets so far: no prune yet
    EXPECT_TRUE(add(fragment(300, 0, 1, {1}, 1)));
    EXPECT_EQ(reassembler.openPartials(), 0u);
    EXPECT_EQ(reassembler.incompleteDropped(), 1u);
}

TEST_F(FrameReassemblerTest, PartialsAreCappedNearOneFrame) {
    struct Case {
        const char* what;
        std::uint8_t codec;
        std::uint8_t count;
        std::vector<std::size_t> fragmentBytes;  // added in order; the last one crosses the cap
    };
    // Each case ends one step past the limit. The byte cases reach 4001 in total, as in 3 x 1174 +
    // 479, so the PCM cap lies a little above the 3840-byte frame. Empty fragments use up the
    // allowance too: 70 are held and the 71st is refused.
    const Case cases[] = {
        {"one large Opus fragment", 1, 2, {4001}},
        {"one packet's worth of Opus", 1, 3, {2000, 2001}},
        {"PCM past a frame", 0, 4, {1174, 1174, 1174, 479}},
        {"a flood of empty fragments", 1, 255, std::vector<std::size_t>(71, 0)},
    };
    std::uint32_t sequence = 10;
    std::uint32_t dropped = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++sequence;
        for (std::size_t i = 0; i + 1 < c.fragmentBytes.size(); ++i) {
            EXPECT_FALSE(add(fragment(sequence, static_cast<std::uint8_t>(i), c.count, Bytes(c.fragmentBytes[i], 1), c.codec)));
        }
        EXPECT_EQ(reassembler.openPartials(), c.fragmentBytes.size() > 1 ? 1u : 0u);
        const auto last = static_cast<std::uint8_t>(c.fragmentBytes.size() - 1);
        EXPECT_FALSE(add(fragment(sequence, last, c.count, Bytes(c.fragmentBytes.back(), 1), c.codec)));
        EXPECT_EQ(reassembler.openPartials(), 0u);
        // Crossing the cap discards the whole partial and counts as one drop, however many
        // fragments it held.
        EXPECT_EQ(reassembler.incompleteDropped(), ++dropped);
    }

    // A real frame cut the host's way fits, and replacing a fragment does not count it twice.
    for (int round = 0; round < 50; ++round) EXPECT_FALSE(add(fragment(6, 0, 4, Bytes(1174, 1), 0)));
    EXPECT_FALSE(add(fragment(6, 1, 4, Bytes(1174, 2), 0)));
    EXPECT_FALSE(add(fragment(6, 2, 4, Bytes(1174, 3), 0)));
    auto frame = add(fragment(6, 3, 4, Bytes(318, 4), 0));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->pcm.size(), kPCMFrameBytes);
    EXPECT_EQ(reassembler.incompleteDropped(), dropped);
}

TEST_F(FrameReassemblerTest, OpenPartialsAreBoundedInNumber) {
    // Fresh partials within the 400 ms window cannot be pruned as stale; the oldest goes.
    for (std::uint32_t s = 0; s < 200; ++s) {
        nowNs += 1000;  // 1 µs apart
        EXPECT_FALSE(add(fragment(s, 0, 2, {1}, 1)));
        EXPECT_LE(reassembler.openPartials(), FrameReassembler::kMaxOpenPartials);
    }
    EXPECT_EQ(reassembler.openPartials(), FrameReassembler::kMaxOpenPartials);
    // Each partial beyond the limit pushes out the oldest one, and each one pushed out counts as a
    // drop.
    EXPECT_EQ(reassembler.incompleteDropped(), 200u - FrameReassembler::kMaxOpenPartials);
    EXPECT_TRUE(add(fragment(199, 1, 2, {2}, 1)));   // the newest is still there
    EXPECT_FALSE(add(fragment(0, 1, 2, {2}, 1)));    // the oldest was given up
}

}  // namespace
}  // namespace velvane::protocol
