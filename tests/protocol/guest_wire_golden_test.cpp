// Golden bytes of every kind a phone sends to the host. The vectors are spelled out byte by
// byte from the field layouts, not produced by our writer, so a writer and reader that agree
// with each other but not with the phone (two fields swapped in both, a wrong width, big-endian
// integers) fail here. Each vector must decode to the listed message, and the message must
// encode back to the same bytes. Every field holds a value no neighbouring field holds.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/velvane_message.h"

namespace velvane::protocol {
namespace {

using M = VelvaneMessage;
using Bytes = std::vector<std::uint8_t>;

// Builds a vector field by field; every integer little-endian.
class Golden {
public:
    // Starts with the eight header bytes: the four letters, 1, the message type and two zeros. The
    // field calls append after them and return the object, so the order of a chain is the order on
    // the wire.
    explicit Golden(std::uint8_t type) { bytes_ = {'V', 'L', 'V', 'N', 1, type, 0, 0}; }
    Golden& u8(std::uint8_t v) { bytes_.push_back(v); return *this; }
    Golden& u16(std::uint16_t v) { return le(v, 2); }
    Golden& u32(std::uint32_t v) { return le(v, 4); }
    Golden& u64(std::uint64_t v) { return le(v, 8); }
    Golden& raw(std::initializer_list<std::uint8_t> b) { bytes_.insert(bytes_.end(), b); return *this; }
    // Sixteen consecutive byte values from first, so 0x10 gives 0x10 to 0x1F and a reversed or
    // shifted ID shows. idFrom must follow the same rule, or each case with an ID would fail.
    Golden& uuid(std::uint8_t first) {
        for (std::uint8_t i = 0; i < 16; ++i) bytes_.push_back(static_cast<std::uint8_t>(first + i));
        return *this;
    }
    // One length byte, then the text without a terminator; the text must stay within 255 bytes,
    // because the cast would wrap a longer length.
    Golden& str(std::string_view s) {
        bytes_.push_back(static_cast<std::uint8_t>(s.size()));
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        return *this;
    }
    // A text field of exactly n bytes: "Mia" with n = 32 is 3 letters and 29 zeros. The resize
    // target is the old end plus n, so a text longer than n would be cut.
    Golden& fixed(std::string_view s, std::size_t n) {
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        bytes_.resize(bytes_.size() + n - s.size(), 0);
        return *this;
    }
    [[nodiscard]] Bytes bytes() const { return bytes_; }

private:
    // Shifts out the low byte first: 0x0203 with n = 2 becomes 03 02.
    Golden& le(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes bytes_;
};

Uuid idFrom(std::uint8_t first) {
    Uuid::Bytes b{};
    for (std::uint8_t i = 0; i < 16; ++i) b[i] = static_cast<std::uint8_t>(first + i);
    return Uuid{b};
}

struct GoldenCase {
    const char* kind;
    Bytes bytes;
    VelvaneMessage message;
};

// The message side of goldenStatsBytes; both use the same formulas, so a change to one must be
// made in the other. The base values differ from field to field, so within one game no two fields
// are equal and a swap shows.
MiniGameStatsWire goldenStats() {
    MiniGameStatsWire w;
    w.name = "Lobby Ace";
    for (std::uint8_t g = 0; g < 8; ++g) {
        MiniGameStats s;
        s.plays = 0x0101 * (g + 1);
        s.time = 0x0202 + g;
        s.best = 0x0303 + g;
        s.longest = 0x0404 + g;
        // The game at index 4 has no shortest value, which the byte side spells as 0xFFFF.
        if (g != 4) s.shortest = 0x0505 + g;
        s.rage = 0x0606 + g;
        w.summary.games[*miniGameFromIndex(g)] = s;
    }
    w.summary.lastPlayed = MiniGameID::lightKeys;
    w.summary.lastPlayedAt = MiniGameDate{std::chrono::seconds{0x6553F100}};
    return w;
}

// After the ID come the name in 32 bytes, the last-played game and time, a count of 8 and then
// eight rows of six 16-bit fields, 12 bytes for each game. The rows follow miniGameFromIndex
// order.
Bytes goldenStatsBytes() {
    Golden g(18);
    g.uuid(0x10).u8(1).fixed("Lobby Ace", 32).u8(3).u32(0x6553F100).u8(8);
    for (std::uint16_t i = 0; i < 8; ++i) {
        g.u16(static_cast<std::uint16_t>(0x0101 * (i + 1)))
            .u16(static_cast<std::uint16_t>(0x0202 + i))
            .u16(static_cast<std::uint16_t>(0x0303 + i))
            .u16(static_cast<std::uint16_t>(0x0404 + i))
            .u16(i == 4 ? 0xFFFF : static_cast<std::uint16_t>(0x0505 + i))
            .u16(static_cast<std::uint16_t>(0x0606 + i));
    }
    return g.bytes();
}

std::vector<GoldenCase> goldenCases() {
    std::vector<GoldenCase> cases;

    // Shows both text forms in one message: the name fills a fixed 32 bytes, while the two last
    // texts carry length bytes of 5 and 3.
    cases.push_back({"hello",
                     Golden(1).uuid(0x10).fixed("Mia", 32).u16(0x0203).str("2.4.1").str("517").bytes(),
                     M::Hello{idFrom(0x10), "Mia", 0x0203, "2.4.1", "517"}});
    cases.push_back({"goodbye", Golden(7).uuid(0x20).bytes(), M::Goodbye{idFrom(0x20)}});
    cases.push_back({"syncRequest", Golden(2).uuid(0x30).u64(0x0102030405060708ULL).bytes(),
                     M::SyncRequest{idFrom(0x30), 0x0102030405060708ULL}});
    cases.push_back({"subscribe", Golden(8).uuid(0x40).u8(2).bytes(), M::Subscribe{idFrom(0x40), 2}});
    cases.push_back({"unsubscribe", Golden(9).uuid(0x50).bytes(), M::Unsubscribe{idFrom(0x50)}});
    // The offset is signed and travels as two's complement: 2^64 - 1000 is 0xFFFFFFFFFFFFFC18.
    cases.push_back({"status",
                     Golden(4).uuid(0x60).u64(0xFFFFFFFFFFFFFC18ULL).u64(0x0000000011223344ULL).u32(0x0A0B0C0D).bytes(),
                     M::Status{idFrom(0x60), -1000, 0x11223344ULL, 0x0A0B0C0D}});

    // The multi-byte values also differ from byte to byte, so a wrong width or byte order cannot
    // pass unnoticed: 0x51525354 must appear as 54 53 52 51. The two negative fields check sign
    // handling at 64 and 16 bits.
    M::StreamStatus ss;
    ss.guestID = idFrom(0x70);
    ss.offsetNs = -2;
    ss.rttNs = 0x31323334;
    ss.sampleCount = 0x41424344;
    ss.channel = 1;
    ss.packetsExpected = 0x51525354;
    ss.packetsLost = 0x61626364;
    ss.bufferMs = 0x7172;
    ss.framesPlayed = 0x81828384;
    ss.concealed = 0x91929394;
    ss.late = 0xA1A2A3A4;
    ss.dropped = 0xB1B2B3B4;
    ss.underruns = 0xC1C2C3C4;
    ss.driftCorrections = 0xD1D2D3D4;
    ss.renderStalls = 0xE1E2E3E4;
    ss.headphoneDelayTenths = -3;
    ss.headphoneRoute = "Bluetooth";
    ss.maxAbsErrorTenths = 0xF1F2;
    // The chain must keep the wire order. The route text has a variable length, here 1 + 9 bytes,
    // so the last field can be found only after reading it. The raw pair FD FF is -3 as a signed
    // 16-bit value, low byte first.
    cases.push_back({"streamStatus",
                     Golden(11)
                         .uuid(0x70)
                         .u64(0xFFFFFFFFFFFFFFFEULL)
                         .u64(0x31323334)
                         .u32(0x41424344)
                         .u8(1)
                         .u32(0x51525354)  // packetsExpected before packetsLost
                         .u32(0x61626364)
                         .u16(0x7172)
                         .u32(0x81828384)
                         .u32(0x91929394)
                         .u32(0xA1A2A3A4)
                         .u32(0xB1B2B3B4)
                         .u32(0xC1C2C3C4)
                         .u32(0xD1D2D3D4)
                         .u32(0xE1E2E3E4)
                         .raw({0xFD, 0xFF})
                         .str("Bluetooth")
                         .u16(0xF1F2)
                         .bytes(),
                     ss});

    // The ID passed here must match the one goldenStatsBytes writes, 0x10, since the stats value
    // itself carries none.
    cases.push_back({"guestStats", goldenStatsBytes(), M::GuestStats{idFrom(0x10), goldenStats()}});
    cases.push_back({"guestHardResync", Golden(37).uuid(0x80).u8(2).u8(1).bytes(),
                     M::GuestHardResync{GuestHardResyncWire{idFrom(0x80), 2, 1}}});
    // The length byte counts UTF-8 bytes and not characters, so this single symbol has length 4.
    cases.push_back({"reaction", Golden(15).uuid(0x90).u8(2).str("\xF0\x9F\x94\xA5").bytes(),
                     M::Reaction{idFrom(0x90), 2, "\xF0\x9F\x94\xA5"}});
    cases.push_back({"queueSearch", Golden(19).uuid(0xA0).u8(1).u32(0x0BADF00D).str("disco").bytes(),
                     M::QueueSearch{idFrom(0xA0), 1, 0x0BADF00D, "disco"}});
    // The two IDs start at 0xB0 and 0xC0 and share no byte value, so sender and song cannot be
    // swapped unseen.
    cases.push_back({"queueAdd", Golden(21).uuid(0xB0).u8(2).uuid(0xC0).bytes(),
                     M::QueueAdd{idFrom(0xB0), 2, idFrom(0xC0)}});
    // The vote is a signed byte, so -1 is written as 0xFF.
    cases.push_back({"queueVote", Golden(22).uuid(0xB0).u8(1).uuid(0xC0).u8(0xFF).bytes(),
                     M::QueueVote{idFrom(0xB0), 1, idFrom(0xC0), -1}});

    SongRequestWire request;
    request.guestID = idFrom(0xD0);
    request.channel = 1;
    request.action = SongRequestWire::kActionRequest;
    request.trackID = 0x1122334455667788ULL;
    request.count = 3;
    request.title = "Title";
    request.artist = "Artist";
    request.name = "Mia";
    // The zero after the channel is the action, kActionRequest. Three length-prefixed texts follow
    // in a row, each with a different value, so an exchange of title, artist and name would fail.
    cases.push_back({"songRequest",
                     Golden(34)
                         .uuid(0xD0)
                         .u8(1)
                         .u8(0)
                         .u64(0x1122334455667788ULL)
                         .u8(3)
                         .str("Title")
                         .str("Artist")
                         .str("Mia")
                         .bytes(),
                     M::SongRequest{request}});
    return cases;
}

TEST(GuestWireGolden, EveryPhoneKindDecodesFromAndEncodesToItsGoldenBytes) {
    for (const auto& c : goldenCases()) {
        // Names the kind in any failure below, since one loop serves them all.
        SCOPED_TRACE(c.kind);
        auto decoded = VelvaneMessage::decodeOne(c.bytes);
        // Stops the whole test when a vector does not decode, because the lines below dereference
        // the result; later kinds then go unchecked.
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->bytesUsed, c.bytes.size());
        EXPECT_EQ(decoded->message, c.message);
        // Encodes the listed message and not the decoded one, so reader and writer are each held
        // to the golden bytes on their own.
        EXPECT_EQ(c.message.encode().value(), c.bytes);
    }
}

}  // namespace
}  // namespace velvane::protocol
