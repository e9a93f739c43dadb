/*
 * Single wire fields are written with a WireWriter, compared as raw bytes, then read back with a
 * WireReader over bytes from that writer or built by hand. A refused read gives an empty optional
 * or, for takeBytes and fixed strings, an empty value. Many checks then look at the cursor,
 * because the next read starts wherever a refused one left it. Literal expected bytes matter
 * beside the round trips: a change made to reader and writer alike would pass a round trip.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/stream_config.h"
#include "protocol/uuid.h"
#include "protocol/wire_reader.h"
#include "protocol/wire_writer.h"

namespace velvane::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(WireWriter, IntegersAreLittleEndian) {
    WireWriter w;
    w.appendUInt8(0xAB);
    w.appendUInt16(0x1234);
    w.appendUInt32(0x89ABCDEF);
    w.appendUInt64(0x0102030405060708ULL);
    w.appendInt16(-2);
    w.appendInt64(-1);
    // Signed values go out as two's complement: -2 is 0xFFFE, so FE FF, and -1 is eight FF bytes.
    // The sum is 1 + 2 + 4 + 8 + 2 + 8 = 25 bytes.
    const Bytes expected = {0xAB, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03,
                            0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(w.bytes(), expected);

    WireReader r(w.bytes());
    EXPECT_EQ(r.readUInt8(), 0xAB);
    EXPECT_EQ(r.readUInt16(), 0x1234);
    EXPECT_EQ(r.readUInt32(), 0x89ABCDEFu);
    EXPECT_EQ(r.readUInt64(), 0x0102030405060708ULL);
    EXPECT_EQ(r.readInt16(), -2);
    EXPECT_EQ(r.readInt64(), -1);
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(WireReader, ShortReadsYieldNothingAndDoNotMove) {
    const Bytes three = {1, 2, 3};
    WireReader r(three);
    EXPECT_FALSE(r.readUInt32());
    EXPECT_FALSE(r.readUInt64());
    EXPECT_FALSE(r.readUUID());
    EXPECT_FALSE(r.readStreamConfig());
    EXPECT_FALSE(r.readData(4));
    // takeBytes and readFixedString report a shortage as an empty value, so a caller needs the
    // cursor to tell it from a field that really was empty.
    EXPECT_TRUE(r.takeBytes(4).empty());
    EXPECT_EQ(r.readFixedString(4), "");
    EXPECT_EQ(r.position(), 0u);
    EXPECT_EQ(r.readUInt16(), 0x0201);
    EXPECT_FALSE(r.readUInt16());  // one byte left: bounds-checked too
    EXPECT_EQ(r.position(), 2u);
    // Peeking leaves the cursor at 2, which is why the next read returns the same 3.
    EXPECT_EQ(r.peekUInt8(), 3);
    EXPECT_EQ(r.readUInt8(), 3);
    EXPECT_FALSE(r.readUInt8());
    EXPECT_FALSE(r.peekUInt8());
    EXPECT_FALSE(r.readString(10));
    EXPECT_FALSE(r.readEmoji());
}

TEST(WireReader, ReadStringRules) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::size_t max;
        std::optional<std::string> expected;
        // A refused string does not rewind: the length byte stays consumed, and after bad UTF-8
        // the body does too (1 + 2 = 3).
        std::size_t cursorAfter;
    };
    // All 20 announced bytes are present, so the limit of 16 is the sole reason to refuse.
    Bytes twenty = {20};
    twenty.resize(21, 'x');
    // The limit counts bytes, not characters, and is inclusive: é fills a limit of 2. In the
    // invalid case 0xC3 opens a two-byte sequence that 0x28 cannot continue.
    const std::vector<Case> cases = {
        {"length over max", twenty, 16, std::nullopt, 1},
        {"length 0", {0, 'x'}, 16, std::string{}, 1},
        {"length over remaining", {5, 'a', 'b'}, 16, std::nullopt, 1},
        {"invalid UTF-8", {2, 0xC3, 0x28, 'z'}, 16, std::nullopt, 3},
        {"good", {3, 'a', 'b', 'c', 'z'}, 16, std::string("abc"), 4},
        {"two-byte letters", {2, 0xC3, 0xA9}, 2, std::string("\xC3\xA9"), 3},
        {"exactly max", {3, 'a', 'b', 'c'}, 3, std::string("abc"), 4},
    };
    for (const auto& c : cases) {
        WireReader r(c.bytes);
        EXPECT_EQ(r.readString(c.max), c.expected) << c.name;
        EXPECT_EQ(r.position(), c.cursorAfter) << c.name;
    }
}

TEST(WireReader, ReadEmojiRules) {
    const std::string fire = "\xF0\x9F\x94\xA5";
    struct Case {
        const char* name;
        Bytes bytes;
        std::optional<std::string> expected;
    };
    Bytes tooLong = {33};
    tooLong.resize(34, 'x');
    // Blanks around the emoji are trimmed, so 6 bytes give back 4. Length 0 yields nothing here,
    // while readString turns it into an empty string.
    const std::vector<Case> cases = {
        {"fire", {4, 0xF0, 0x9F, 0x94, 0xA5}, fire},
        {"blank-padded", {6, ' ', 0xF0, 0x9F, 0x94, 0xA5, '\n'}, fire},
        {"length 0", {0}, std::nullopt},
        {"length 33", tooLong, std::nullopt},
        {"letter", {1, 'A'}, std::nullopt},
        {"cut scalar", {3, 0xF0, 0x9F, 0x94}, std::nullopt},
        {"short", {4, 0xF0, 0x9F}, std::nullopt},
    };
    for (const auto& c : cases) {
        WireReader r(c.bytes);
        EXPECT_EQ(r.readEmoji(), c.expected) << c.name;
    }
}

TEST(WireWriter, StringsAreCutToTheirLimit) {
    WireWriter w;
    // The h takes one byte and é two, so a limit of 2 would split é; the whole character is
    // dropped.
    w.appendString("h\xC3\xA9llo", 2);
    w.appendString(std::string(300, 'a'), 1000);  // limits past one byte are held to 255
    WireReader r(w.bytes());
    EXPECT_EQ(r.readString(64), "h");
    EXPECT_EQ(r.readString(255), std::string(255, 'a'));
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(WireWriter, FixedStringIsAPlainByteCut) {
    WireWriter w;
    w.appendFixedString("abc", 5);
    EXPECT_EQ(w.bytes(), (Bytes{'a', 'b', 'c', 0, 0}));

    WireWriter split;
    split.appendFixedString("a\xC3\xA9", 2);  // the cut falls inside é
    EXPECT_EQ(split.bytes(), (Bytes{'a', 0xC3}));
    WireReader r(split.bytes());
    // Half a character is not valid UTF-8, so the text is empty, yet both bytes are consumed and
    // the fields behind stay aligned.
    EXPECT_EQ(r.readFixedString(2), "");
    EXPECT_EQ(r.position(), 2u);

    const Bytes embedded = {'a', 0, 'b', 'c'};
    WireReader e(embedded);
    EXPECT_EQ(e.readFixedString(4), "a");
}

TEST(WireWriter, EmojiFieldOfANonEmojiIsEmpty) {
    WireWriter w;
    // A refused emoji still writes its length byte, which keeps the fields after it in place.
    w.appendEmoji("A");
    EXPECT_EQ(w.bytes(), (Bytes{0}));
    WireWriter fire;
    fire.appendEmoji(" \xF0\x9F\x94\xA5 ");
    EXPECT_EQ(fire.bytes(), (Bytes{4, 0xF0, 0x9F, 0x94, 0xA5}));
}

TEST(StreamConfigWire, DefaultsAreByteExact) {
    WireWriter w;
    w.appendStreamConfig(defaultStreamConfig());
    const Bytes expected = {0x01, 0x80, 0x32, 0x02, 0x00, 0x00, 0x01, 0x01, 0x4D, 0xFF, 0xEF, 0x97, 0xBE};
    EXPECT_EQ(w.bytes(), expected);
    WireReader r(w.bytes());
    EXPECT_EQ(r.readStreamConfig(), defaultStreamConfig());

    // Values are not checked: an unknown codec byte passes through.
    Bytes odd = expected;
    odd[0] = 9;
    WireReader o(odd);
    EXPECT_EQ(o.readStreamConfig()->codec, 9);
}

TEST(UuidValue, TextFormsAndBytes) {
    auto id = Uuid::parse("00112233-4455-6677-8899-aabbccddeeff");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->bytes()[0], 0x00);
    EXPECT_EQ(id->bytes()[15], 0xFF);
    EXPECT_EQ(id->upperText(), "00112233-4455-6677-8899-AABBCCDDEEFF");
    EXPECT_EQ(id->lowerText(), "00112233-4455-6677-8899-aabbccddeeff");
    EXPECT_EQ(Uuid::parse("00112233-4455-6677-8899-AABBCCDDEEFF"), id);

    // The bad texts are empty, without hyphens, in braces, with a non-hex g, and with an
    // underscore where a hyphen belongs.
    for (const char* bad : {"", "00112233445566778899aabbccddeeff", "{00112233-4455-6677-8899-aabbccddeeff}",
                            "00112233-4455-6677-8899-aabbccddeefg", "00112233-4455-6677-8899_aabbccddeeff"}) {
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
    }

    WireWriter w;
    // The bytes go out in text order, without the low-byte-first order integers get.
    w.appendUUID(*id);
    EXPECT_EQ(w.bytes(), Bytes(id->bytes().begin(), id->bytes().end()));
}

TEST(UuidValue, RandomIsVersionFourAndDistinct) {
    const Uuid a = Uuid::random();
    const Uuid b = Uuid::random();
    EXPECT_NE(a, b);
    // The version is the high half of byte 6 and the variant the top two bits of byte 8; shift and
    // mask drop the random bits beside them.
    EXPECT_EQ(a.bytes()[6] >> 4, 4);
    EXPECT_EQ(a.bytes()[8] & 0xC0, 0x80);
    EXPECT_EQ(Uuid::parse(a.lowerText()), a);
    EXPECT_TRUE(Uuid{}.isNil());
    EXPECT_FALSE(a.isNil());
}

}  // namespace
}  // namespace velvane::protocol
