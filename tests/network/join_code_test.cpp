/*
 * Checks the two forms in which a host's address and port reach a phone: a six-character code to
 * type and a text for a QR code. joinCode packs the port and the last octet of a private IPv4
 * address, and decodeJoinCode gives back just those two or an error. The vectors in kVectors also
 * feed the changed-character test, so one added there must hold in both places.
 */
#include "network/join_code.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace velvane::network {
namespace {

struct CodeVector {
    const char* address;
    std::uint16_t port;
    const char* code;
};

// Each character is worth five bits. Port 54321 with octet 23 gives 17, 1 and 21 for port bits
// 0-4, 5-9 and 10-14 (H, 1, N), then 7 * 2 + 1 = 15 (F) for the octet's low half and port bit 15,
// then 1 for its high half. The check fits the sum of the port's two bytes and the octet, modulo
// 32: 212 + 49 + 23 = 284, which leaves 28 (W).
constexpr CodeVector kVectors[] = {
    {"192.168.1.23", 54321, "H1NF1W"},
    {"10.0.0.5", 1, "100A06"},
    {"172.16.0.1", 65535, "ZZZ30Z"},   // port bit 15 set, octet 1
    {"169.254.3.255", 1024, "001YF3"}, // last octet 255: characters 4 and 5 carry all its bits
    {"127.0.0.1", 32768, "000301"},
};

TEST(JoinCode, KnownVectorsEncodeAndDecodeBack) {
    for (const auto& v : kVectors) {
        SCOPED_TRACE(v.address);
        const auto code = joinCode(v.address, v.port);
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(*code, v.code);

        const auto decoded = decodeJoinCode(*code);
        ASSERT_TRUE(decoded.target.has_value());
        EXPECT_EQ(decoded.target->port, v.port);
        const auto octets = parseIPv4Octets(v.address);
        ASSERT_TRUE(octets.has_value());
        EXPECT_EQ(decoded.target->lastOctet, (*octets)[3]);
    }
}

TEST(JoinCode, EveryOctetAndPortBitRoundTrips) {
    for (unsigned last = 0; last < 256; ++last) {
        // The ports sit on either side of the places where the packing moves to another character:
        // 31 and 32, 1023 and 1024, 32767 and 32768. 255 and 256 straddle the port's two bytes.
        for (unsigned port : {1u, 31u, 32u, 255u, 256u, 1023u, 1024u, 32767u, 32768u, 54321u, 65535u}) {
            const std::string address = "192.168.7." + std::to_string(last);
            const auto code = joinCode(address, static_cast<std::uint16_t>(port));
            ASSERT_TRUE(code.has_value());
            const auto decoded = decodeJoinCode(*code);
            ASSERT_TRUE(decoded.target.has_value()) << *code;
            EXPECT_EQ(decoded.target->port, port);
            EXPECT_EQ(decoded.target->lastOctet, last);
            EXPECT_EQ(*code, formatJoinCode(*code).erase(3, 1));
        }
    }
}

TEST(JoinCode, CheckCharacterRejectsChangedFirstOrLastCharacterAndOctetBits) {
    // Every other letter in place of character 1 (port bits 0-4), of character 6 (the check
    // itself) or of the octet bits of character 4 changes the check sum by a non-multiple of 32.
    for (const auto& v : kVectors) {
        const std::string code = *joinCode(v.address, v.port);
        // The other positions are left out because a change there can shift the sum by a multiple
        // of 32: H0NF1W lowers the port by 32 to 54289, the sum falls from 284 to 252, and both
        // leave 28.
        for (std::size_t position : {0u, 3u, 5u}) {
            for (char replacement : joinCodeAlphabet) {
                if (replacement == code[position]) continue;
                std::string changed = code;
                changed[position] = replacement;
                // The index in the alphabet is the character's value. F is 15 and E is 14; both
                // halve to 7, the same octet bits.
                const int oldValue = static_cast<int>(joinCodeAlphabet.find(code[position]));
                const int newValue = static_cast<int>(joinCodeAlphabet.find(replacement));
                // In character 4 only bit 0 is the port's top bit, which the check cannot see.
                if (position == 3 && (oldValue >> 1) == (newValue >> 1)) continue;
                const auto decoded = decodeJoinCode(changed);
                EXPECT_FALSE(decoded.target.has_value()) << code << " -> " << changed;
            }
        }
    }
}

TEST(JoinCode, SingleChangedCharacterNeverDecodesToTheOriginalTarget) {
    // Where the check cannot catch a change, the decoded target still differs, so the phone
    // at worst tries a wrong port, never silently the right one with a typo in between.
    const std::string code = *joinCode("192.168.1.23", 54321);
    int rejected = 0;
    int total = 0;
    for (std::size_t position = 0; position < code.size(); ++position) {
        for (char replacement : joinCodeAlphabet) {
            if (replacement == code[position]) continue;
            std::string changed = code;
            changed[position] = replacement;
            ++total;
            const auto decoded = decodeJoinCode(changed);
            if (!decoded.target) {
                ++rejected;
                continue;
            }
            // One of the two may still match: H1NF3W passes the check with port 54321 but octet
            // 55, so the pair is compared as a whole.
            EXPECT_FALSE(decoded.target->port == 54321 && decoded.target->lastOctet == 23) << changed;
        }
    }
    // Six positions with 31 replacements each make 186 changes, so at least 94 must be rejected.
    EXPECT_GT(rejected, total / 2);
}

TEST(JoinCode, DecodeRejectsMalformedCodes) {
    struct Case {
        const char* text;
        JoinCodeError error;
    };
    // 000000 has a correct check for port 0 and octet 0, so only the port rule can refuse it. In
    // H1NFG0 the last character is wrong as well, so the expected error also fixes that the octet
    // digit is reported first.
    const Case cases[] = {
        {"H1NF1", JoinCodeError::wrongLength},
        {"H1NF1WW", JoinCodeError::wrongLength},
        {"H1NF1*", JoinCodeError::badCharacter},
        {"H1NFG0", JoinCodeError::badOctetDigit},   // fifth character G = 16 is no octet nibble
        {"H1NF1X", JoinCodeError::checkMismatch},
        {"000000", JoinCodeError::zeroPort},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto decoded = decodeJoinCode(c.text);
        EXPECT_FALSE(decoded.target.has_value());
        ASSERT_TRUE(decoded.error.has_value());
        EXPECT_EQ(*decoded.error, c.error);
    }
    // A code typed loosely still reads: lower case, I/L/O look-alikes, hyphen and blanks.
    const auto typed = decodeJoinCode(" h1n-f1w\n");
    ASSERT_TRUE(typed.target.has_value());
    EXPECT_EQ(typed.target->port, 54321);
}

TEST(JoinCode, NoCodeOrPayloadForPublicMalformedAddressOrPortZero) {
    const char* refused[] = {"8.8.8.8", "172.15.0.1", "172.32.0.1", "192.169.0.1", "11.0.0.1",
                             "", "192.168.1", "192.168.1.256", "a.b.c.d", "169.253.1.1"};
    for (const char* address : refused) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(joinCode(address, 54321).has_value());
        EXPECT_FALSE(joinPayload(address, 54321).has_value());
    }
    EXPECT_FALSE(joinCode("192.168.1.23", 0).has_value());
    EXPECT_FALSE(joinPayload("192.168.1.23", 0).has_value());
}

TEST(JoinCode, PrivateRanges) {
    const std::pair<const char*, bool> cases[] = {
        {"10.0.0.1", true},      {"10.255.255.255", true}, {"127.0.0.1", true},   {"127.1.2.3", true},
        {"172.16.0.1", true},    {"172.31.255.1", true},   {"172.15.0.1", false}, {"172.32.0.1", false},
        {"192.168.0.1", true},   {"192.167.0.1", false},   {"169.254.3.4", true}, {"169.255.0.1", false},
        {"8.8.8.8", false},      {"not an address", false},
    };
    for (const auto& [address, expected] : cases) {
        EXPECT_EQ(isPrivateIPv4(address), expected) << address;
    }
}

TEST(JoinCode, QrTextIsSchemeAddressColonPort) {
    EXPECT_EQ(joinPayload("192.168.1.23", 54321), "velvane://192.168.1.23:54321");
    EXPECT_EQ(joinPayload("10.0.0.5", 1), "velvane://10.0.0.5:1");
    EXPECT_EQ(joinPayload("169.254.3.4", 65535), "velvane://169.254.3.4:65535");
    // Forms that parse but are not a plain dotted quad reach the phone as one.
    EXPECT_EQ(joinPayload(" 192.168.1.23\n", 54321), "velvane://192.168.1.23:54321");
    EXPECT_EQ(joinPayload("::ffff:10.0.0.5", 80), "velvane://10.0.0.5:80");
}

TEST(JoinCode, OctetsParsing) {
    // The empty part between the two dots is skipped, which still leaves four numbers.
    const auto doubled = parseIPv4Octets("192.168..1.23");
    ASSERT_TRUE(doubled.has_value());
    EXPECT_EQ(*doubled, (std::array<std::uint8_t, 4>{192, 168, 1, 23}));
    EXPECT_TRUE(parseIPv4Octets("+10.0.0.+5").has_value());
    EXPECT_FALSE(parseIPv4Octets("192.168.1").has_value());
    EXPECT_FALSE(parseIPv4Octets("192.168.1.2.3").has_value());
    // Four valid numbers, yet refused: an empty result can also mean that the address is not
    // private.
    EXPECT_FALSE(parseIPv4Octets("8.8.8.8").has_value());
    EXPECT_FALSE(parseIPv4Octets("192.168.1.x").has_value());
}

TEST(JoinCode, NormaliseAndFormat) {
    const std::pair<const char*, const char*> cases[] = {
        {"hs nf-1w", "HSN-F1W"},
        {"io0l", "1001"},
        {"h1nf1w", "H1N-F1W"},
        {"abcdefghjk", "ABCDE-FGHJK"},
        {"u-u\tU\n", ""},
        {"abcdefg", "ABCDEFG"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(formatJoinCode(in), out) << in;
    }
    EXPECT_EQ(normalizeJoinCode("h1n-F1w"), "H1NF1W");
    EXPECT_EQ(normalizeJoinCode("a*b"), "A*B");  // nothing is checked against the alphabet
}

TEST(JoinCode, AlphabetHasThirtyTwoDistinctUnambiguousCharacters) {
    std::set<char> seen(joinCodeAlphabet.begin(), joinCodeAlphabet.end());
    EXPECT_EQ(joinCodeAlphabet.size(), 32u);
    EXPECT_EQ(seen.size(), 32u);
    for (char c : std::string("ILOU")) EXPECT_EQ(seen.count(c), 0u);
}

}  // namespace
}  // namespace velvane::network
