/*
 * Checks how audio frames become wire packets: the exact byte layout, the split into fragments,
 * and the finished datagrams. Frames built by frameOf go through fragmentFrame, and joining the
 * pieces must give back the original samples. appendAudioDatagrams is then held to the same result
 * as encoding each of those fragments as a VelvaneMessage. Refused input must leave the output
 * empty.
 */
#include "protocol/audio_packet.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "protocol/velvane_message.h"

namespace velvane::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;

VelvaneAudioFrame frameOf(std::size_t bytes) {
    VelvaneAudioFrame frame{1, 0, 42, 1'000'000'000ULL, Bytes(bytes)};
    // The values wrap after 255, and since 1174 is not a multiple of 256, neighbouring full
    // fragments start on different values (0, then 150), so swapped pieces would not compare
    // equal.
    std::iota(frame.pcm.begin(), frame.pcm.end(), std::uint8_t{0});
    return frame;
}

TEST(AudioPacketWire, LayoutIsByteExact) {
    WireWriter w;
    const VelvaneAudioPacket packet{2, 1, 0x01020304, 0x1122334455667788ULL, 3, 4, {0xAA, 0xBB}};
    ASSERT_TRUE(writeAudioPacket(w, packet));
    // Multi-byte fields are little-endian. The header takes 1 + 1 + 4 + 8 + 1 + 1 + 2 = 18 bytes,
    // ending in the payload length (02 00).
    const Bytes expected = {0x02, 0x01, 0x04, 0x03, 0x02, 0x01, 0x88, 0x77, 0x66, 0x55,
                            0x44, 0x33, 0x22, 0x11, 0x03, 0x04, 0x02, 0x00, 0xAA, 0xBB};
    EXPECT_EQ(w.bytes(), expected);
    WireReader r(w.bytes());
    EXPECT_EQ(readAudioPacket(r), packet);
    EXPECT_EQ(r.remaining(), 0u);

    // Every proper prefix must be refused, including a cut at 18, where the header is whole but
    // its two promised payload bytes are absent.
    for (std::size_t cut = 0; cut < expected.size(); ++cut) {
        WireReader shortReader{std::span<const std::uint8_t>(expected).first(cut)};
        EXPECT_FALSE(readAudioPacket(shortReader)) << cut;
    }

    // A payload whose length does not fit the 16-bit field is refused, and nothing is written.
    WireWriter overlong;
    const platform::Status refused = writeAudioPacket(overlong, VelvaneAudioPacket{2, 1, 1, 1, 0, 1, Bytes(65536)});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("65,535"), std::string::npos) << refused.error().message;
    EXPECT_TRUE(overlong.bytes().empty());
}

TEST(Fragmentation, CountsAndPieces) {
    struct Case {
        std::size_t payload;
        std::vector<std::size_t> pieces;
    };
    // 3840 bytes give three full pieces (3522) and a rest of 318. An empty frame still makes one
    // packet, with no payload.
    const std::vector<Case> cases = {
        {3840, {1174, 1174, 1174, 318}},
        {1174, {1174}},
        {1175, {1174, 1}},
        {0, {0}},
        {360, {360}},
        {255 * 1174, std::vector<std::size_t>(255, 1174)},
    };
    for (const auto& c : cases) {
        const auto frame = frameOf(c.payload);
        auto packets = fragmentFrame(frame);
        ASSERT_TRUE(packets) << c.payload;
        ASSERT_EQ(packets->size(), c.pieces.size()) << c.payload;
        Bytes joined;
        for (std::size_t i = 0; i < packets->size(); ++i) {
            const auto& p = (*packets)[i];
            EXPECT_EQ(p.payload.size(), c.pieces[i]);
            EXPECT_EQ(p.fragmentIndex, i);
            EXPECT_EQ(p.fragmentCount, c.pieces.size());
            EXPECT_EQ(p.sequence, frame.sequence);
            EXPECT_EQ(p.presentationNs, frame.presentationNs);
            EXPECT_EQ(p.channel, frame.channel);
            EXPECT_EQ(p.codec, frame.codec);
            joined.insert(joined.end(), p.payload.begin(), p.payload.end());
        }
        EXPECT_EQ(joined, frame.pcm);
    }
}

TEST(Fragmentation, RefusesMoreThan255Fragments) {
    // 255 * 1174 is 299,370 bytes, the largest frame that fits at the default piece size; one more
    // byte needs a 256th fragment.
    const auto refused = fragmentFrame(frameOf(255 * 1174 + 1));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "Audio frame of 299371 bytes needs more than 255 fragments");
    EXPECT_FALSE(fragmentCountFor(256, 1));
    EXPECT_EQ(fragmentCountFor(255, 1), 255);
    EXPECT_FALSE(fragmentCountFor(10, 0));
    EXPECT_FALSE(fragmentCountFor(10, 65536));
    std::vector<Bytes> datagrams;
    const platform::Status tooMany = appendAudioDatagrams(frameOf(255 * 1174 + 1), datagrams);
    ASSERT_FALSE(tooMany);
    EXPECT_NE(tooMany.error().message.find("more than 255 fragments"), std::string::npos) << tooMany.error().message;
    EXPECT_TRUE(datagrams.empty());
}

TEST(Fragmentation, DatagramsMatchEncodedPackets) {
    const auto frame = frameOf(3840);
    std::vector<Bytes> datagrams;
    ASSERT_TRUE(appendAudioDatagrams(frame, datagrams));
    auto packets = fragmentFrame(frame);
    ASSERT_TRUE(packets);
    ASSERT_EQ(datagrams.size(), packets->size());
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
        // 1200 is the 1174-byte piece plus 26 bytes of headers.
        EXPECT_LE(datagrams[i].size(), 1200u);
        EXPECT_EQ(datagrams[i], VelvaneMessage(VelvaneMessage::Audio{(*packets)[i]}).encode().value());
    }
    std::vector<Bytes> dj;
    // With pieces of up to 65,535 bytes the whole frame fits one datagram, and the last argument
    // changes the message type at byte 5.
    ASSERT_TRUE(appendAudioDatagrams(frame, dj, 65535, true));
    ASSERT_EQ(dj.size(), 1u);
    EXPECT_EQ(dj[0][5], rawValue(VelvaneMessageType::djAudio));
    EXPECT_EQ(dj[0].size(), 8u + 18 + 3840);
}

}  // namespace
}  // namespace velvane::protocol
