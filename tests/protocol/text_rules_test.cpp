/*
 * Checks the rules that cut, compare and filter text: UTF-8 truncation, service names kept under
 * 64 bytes and made unique, detection of a numbered rename, and the filter that lets a single
 * emoji through. Most cases are tables of input and expected output, with the non-ASCII text
 * spelled as byte escapes so that byte counts can be read off the source. The recurring
 * distinction is between bytes, Unicode scalars and whole characters, since the functions cut at
 * different ones of these.
 */
#include "protocol/text_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velvane::protocol {
namespace {

const Uuid kSession = *Uuid::parse("1a2b3c4d-5e6f-4a1b-8c2d-3e4f5a6b7c8d");

TEST(Utf8Truncated, CutsOnScalarBoundaries) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"h\xC3\xA9llo", 2, "h"},                   // the cut would split é
        {"h\xC3\xA9llo", 3, "h\xC3\xA9"},
        {std::string(100, 'a'), 48, std::string(48, 'a')},
        {"abc", 10, "abc"},
        {"abc", 0, ""},
        {"\xF0\x9F\x91\x8D", 3, ""},                // a 4-byte scalar cut anywhere vanishes
        {"e\xCC\x81", 2, "e"},                      // a base letter survives without its mark
        {"e\xCC\x81", 3, "e\xCC\x81"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8Truncated(c.text, c.limit), c.expected) << c.text << " / " << c.limit;
    }
}

TEST(Utf8Truncated, InvalidInputKeepsItsValidPrefix) {
    // The literal is split because a hex escape takes in as many hex digits as follow, and c and d
    // are hex digits. Text after the bad byte is dropped even though it is valid and the limit of
    // 10 leaves room for it.
    EXPECT_EQ(utf8Truncated("ab\xFF" "cd", 10), "ab");
    EXPECT_EQ(utf8Truncated("\xC3", 10), "");
}

TEST(ClampedServiceName, ShortensBelowSixtyFourBytes) {
    EXPECT_EQ(clampedServiceName(std::string(70, 'x')), std::string(63, 'x'));
    EXPECT_EQ(clampedServiceName(std::string(63, 'x')), std::string(63, 'x'));
    std::string twoByte;
    for (int i = 0; i < 20; ++i) twoByte += "\xC3\xA9";  // 40 bytes
    EXPECT_EQ(clampedServiceName(twoByte), twoByte);
    std::string thirtyTwo;
    for (int i = 0; i < 32; ++i) thirtyTwo += "\xC3\xA9";  // 64 bytes: one character goes
    EXPECT_EQ(clampedServiceName(thirtyTwo), thirtyTwo.substr(0, 62));
    // Whole characters go, never part of one: 62 ASCII letters and a 4-byte emoji.
    EXPECT_EQ(clampedServiceName(std::string(62, 'a') + "\xF0\x9F\x91\x8D"), std::string(62, 'a'));
}

// Shortening stops at one character, even if it is over the limit: 1 + 40 * 2 = 81 bytes come back
// unchanged, because dropping that character would leave an empty name.
TEST(ClampedServiceName, KeepsASingleHugeCharacter) {
    std::string one = "a";
    for (int i = 0; i < 40; ++i) one += "\xCC\x81";  // one letter with 40 combining marks: 81 bytes
    EXPECT_EQ(clampedServiceName(one), one);
}

// Names are compared without regard to case. The numbers 2 to 32 are tried first, then the first
// eight hex digits of the session id, then the whole id, so two sessions that share a name still
// end up apart.
TEST(UniqueServiceName, AddsSuffixesInOrder) {
    EXPECT_EQ(uniqueServiceName("Friday", {}, kSession), "Friday");
    EXPECT_EQ(uniqueServiceName("Friday", {"friday"}, kSession), "Friday (2)");
    EXPECT_EQ(uniqueServiceName("Friday", {"friday", "FRIDAY (2)"}, kSession), "Friday (3)");

    std::vector<std::string> taken = {"friday"};
    for (int n = 2; n <= 32; ++n) taken.push_back("friday (" + std::to_string(n) + ")");
    EXPECT_EQ(uniqueServiceName("Friday", taken, kSession), "Friday 1A2B3C4D");
    taken.push_back("friday 1a2b3c4d");
    EXPECT_EQ(uniqueServiceName("Friday", taken, kSession), "Friday 1A2B3C4D-5E6F-4A1B-8C2D-3E4F5A6B7C8D");
}

TEST(UniqueServiceName, LongNameLosesItsSuffixFirst) {
    // 62 bytes plus the 4 of " (2)" make 66, so three characters are dropped to reach 63. The
    // trailing blank alone is enough to make the result differ from the taken name.
    const std::string desired(62, 'n');
    // "n…n (2)" is clamped back to 63 bytes: the name, a blank and the opening parenthesis
    // would not fit, so the candidate is the name and a blank.
    EXPECT_EQ(uniqueServiceName(desired, {desired}, kSession), desired + " ");
}

// The rule looks at the shape of the advertised name once its outer whitespace is trimmed: a
// blank, then digits in parentheses at the end. The base name is not compared, which is why
// "Friday (2)" counts as renamed even against "Other". A name that matches the desired one is no
// rename, whatever its ending.
TEST(LooksRenamedWithSuffix, Table) {
    struct Case {
        const char* advertised;
        const char* desired;
        bool expected;
    };
    const Case cases[] = {
        {"Friday (2)", "Friday", true},
        {"friday", "Friday", false},
        {"Friday 2", "Friday", false},
        {"  Friday (12)\n", "Friday", true},
        {"", "Friday", false},
        {"   ", "Friday", false},
        {"Friday (2)", "friday (2)", false},
        {"Caf\xC3\xA9 (2)", "CAFE (2)", false},   // equal ignoring case and diacritics
        {"Friday ()", "Friday", false},
        {"Friday(2)", "Friday", false},
        {"Friday (2) ", "Other", true},
        {"Friday (\xD9\xA3)", "Friday", true},    // Arabic-Indic digit three
        {"Friday (2x)", "Friday", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(looksRenamedWithSuffix(c.advertised, c.desired), c.expected)
            << c.advertised << " vs " << c.desired;
    }
}

TEST(SanitizedEmoji, AcceptsOneEmojiCharacter) {
    struct Case {
        std::string text;
        std::optional<std::string> expected;
    };
    const std::string thumbs = "\xF0\x9F\x91\x8D";
    const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";        // two regional indicators
    // The bare heart is accepted and returned as it came; no FE0F is added, so the two spellings
    // stay different strings.
    const std::string heart = "\xE2\x9D\xA4";                           // U+2764 without FE0F
    const std::string heartFE0F = "\xE2\x9D\xA4\xEF\xB8\x8F";
    const std::string keycap = "1\xEF\xB8\x8F\xE2\x83\xA3";              // 1 FE0F 20E3
    const std::string thumbsTone = thumbs + "\xF0\x9F\x8F\xBD";          // with a skin-tone modifier
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // 18 bytes
    // man, woman, girl, boy with skin tones: one character longer than 32 bytes.
    const std::string bigFamily = "\xF0\x9F\x91\xA8\xF0\x9F\x8F\xBB\xE2\x80\x8D\xF0\x9F\x91\xA9\xF0\x9F\x8F\xBB"
                                  "\xE2\x80\x8D\xF0\x9F\x91\xA7\xF0\x9F\x8F\xBB\xE2\x80\x8D\xF0\x9F\x91\xA6\xF0\x9F\x8F\xBB";
    const std::string fastForward = "\xE2\x8F\xA9";
    const std::vector<Case> cases = {
        {"  " + thumbs + " \n", thumbs},
        {flag, flag},
        {heart, heart},
        {heartFE0F, heartFE0F},
        {keycap, keycap},
        {thumbsTone, thumbsTone},
        {family, family},
        {fastForward, fastForward},
        {thumbs + thumbs, std::nullopt},
        {"A", std::nullopt},
        {"1", std::nullopt},
        {"#", std::nullopt},
        {"\xC2\xA9", std::nullopt},                 // © has Emoji but no presentation
        {thumbs + "\xEF\xBF\xBD", std::nullopt},    // U+FFFD
        {"\xEF\xBF\xBC", std::nullopt},             // U+FFFC
        {bigFamily, std::nullopt},
        {"", std::nullopt},
        {" \t", std::nullopt},
        {"\xF0\x9F\x91", std::nullopt},             // invalid UTF-8
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitizedEmoji(c.text), c.expected) << c.text;
    }
    // These two checks show why bigFamily is refused above. Four people with skin tones take 4 * 8
    // bytes and three joiners 3 * 3, so it is 41 bytes but still one character: the byte limit
    // rejects it, not the character count.
    EXPECT_GT(bigFamily.size(), 32u);
    EXPECT_EQ(characterCount(bigFamily), 1u);
}

TEST(CharacterHelpers, CountByGraphemeClusters) {
    // 13 bytes but 4 characters: the flag's 8 bytes count as one, and so does the e with its
    // combining mark. The literal is split before the e, which would otherwise be read as part of
    // the hex escape.
    const std::string text = "a\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7" "e\xCC\x81z";  // a, flag, é, z
    EXPECT_EQ(characterCount(text), 4u);
    EXPECT_EQ(characterPrefix(text, 2), "a\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7");
    EXPECT_EQ(dropCharacters(text, 2), "e\xCC\x81z");
    EXPECT_EQ(characterPrefix(text, 10), text);
    EXPECT_EQ(dropCharacters(text, 10), "");
    // Unlike characterPrefix, this cuts at a plain byte count and can leave half a scalar behind,
    // so the result need not be valid UTF-8.
    EXPECT_EQ(utf8Prefix(text, 2), "a\xF0");
    EXPECT_EQ(characterCount(""), 0u);
}

TEST(TrimAndCase, Basics) {
    // Only the ends are trimmed, so the blank between a and b stays. The last three bytes are
    // U+2028, the line separator.
    EXPECT_EQ(trimmedWhitespaceAndNewlines("\t  a b \r\n\xE2\x80\xA8"), "a b");
    EXPECT_EQ(trimmedWhitespaceAndNewlines("\xC2\xA0x\xC2\x85"), "x");  // NBSP and NEL
    EXPECT_EQ(lowercased("FRIDAY \xC3\x89T\xC3\x89"), "friday \xC3\xA9t\xC3\xA9");
}

}  // namespace
}  // namespace velvane::protocol
