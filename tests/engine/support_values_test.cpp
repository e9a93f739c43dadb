/*
 * Pins the engine's small text and value helpers with tables of inputs and exact results:
 * durations, the guest download link, guest and party names, version lines and channel bits. The
 * helpers are called directly with plain values, so a changed rounding rule, length limit or
 * fallback shows up as a failed row. Only the download link involves stored state, and there the
 * test builds the environment map itself and asks for a new defaults store per table row, so one
 * row's link cannot decide the next.
 */
#include "engine/support_values.h"

#include "engine/helpers/temp_defaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velvane::engine {
namespace {

using protocol::VelvaneChannel;

TEST(DurationText, Table) {
    struct Case {
        double seconds;
        const char* text;
    };
    // Rounding to whole seconds comes before the unit is chosen: 59.4 stays "59 s" while 59.5
    // becomes 60 and so "1 min". After that smaller units are cut, not rounded. Seconds show below
    // ten minutes (599 is "9 min 59 s") and vanish from 600 on, so 3599 is "59 min" and 3659 is
    // still "1 hr". Zero units are left out. Negative, NaN, infinite and absurdly large input
    // reads "0 s".
    const Case cases[] = {{0, "0 s"},         {59.4, "59 s"},          {59.5, "1 min"},      {61, "1 min 1 s"},
                          {599, "9 min 59 s"}, {600, "10 min"},         {601, "10 min"},      {3599, "59 min"},
                          {3600, "1 hr"},      {3659, "1 hr"},          {3660, "1 hr 1 min"}, {7322, "2 hr 2 min"},
                          {-5, "0 s"},         {std::nan(""), "0 s"},   {1e300, "0 s"},
                          {-std::numeric_limits<double>::infinity(), "0 s"}};
    for (const auto& c : cases) EXPECT_EQ(durationText(c.seconds), c.text) << c.seconds;
}

TEST(GuestDownloadURL, PrecedenceTable) {
    struct Case {
        const char* name;
        std::optional<std::string> environment;
        std::optional<std::string> stored;
        std::string expected;
    };
    const std::string store(kGuestAppStoreURL);
    // The environment is tried first, then the stored link, then the store page. A candidate that
    // is not an http or https address in lower case is skipped and the search goes on, which is
    // why an ftp override still lets a good stored link win. A stored legacy link counts as the
    // store page, even with blanks around it or a slash at its end.
    const Case cases[] = {
        {"nothing set", std::nullopt, std::nullopt, store},
        {"environment wins", "https://env.example/app", "https://stored.example/app", "https://env.example/app"},
        {"http allowed", "http://env.example/app", std::nullopt, "http://env.example/app"},
        {"ftp override skipped, stored wins", "ftp://env.example/app", "https://stored.example/app",
         "https://stored.example/app"},
        {"no address skipped, store page", "not a link", std::nullopt, store},
        {"upper-case scheme is not http", "HTTPS://env.example/app", std::nullopt, store},
        {"stored ftp skipped", std::nullopt, "ftp://stored.example/app", store},
        {"stored legacy migrated", std::nullopt, std::string(kLegacyGuestDownloadURLs[0]), store},
        {"stored legacy with blanks and slash migrated", std::nullopt,
         "  " + std::string(kLegacyGuestDownloadURLs[1]) + "/\n", store},
    };
    for (const auto& c : cases) {
        auto defaults = testing::freshDefaults();
        // An unrelated variable is present in every row, so "nothing set" means the one key is
        // missing, not that the map is empty.
        ProcessEnvironment environment{{"HOME", "/root"}};
        if (c.environment) environment[std::string(kGuestDownloadURLEnvironment)] = *c.environment;
        if (c.stored) {
            // A failed write ends the test here, since the comparison below would otherwise judge
            // a store without its link.
            ASSERT_TRUE(defaults->set(kGuestDownloadURLKey, *c.stored).ok());
        }
        EXPECT_EQ(guestDownloadURL(environment, *defaults), c.expected) << c.name;
    }
}

TEST(GuestDownloadURL, MigrationRewritesOnlyLegacyLinks) {
    auto defaults = testing::freshDefaults();
    // Two trailing slashes still count as the legacy link, so the stored text is replaced by the
    // store page.
    ASSERT_TRUE(defaults->set(kGuestDownloadURLKey, std::string(kLegacyGuestDownloadURLs[0]) + "//").ok());
    migrateGuestDownloadURL(*defaults);
    EXPECT_EQ(defaults->string(kGuestDownloadURLKey), std::string(kGuestAppStoreURL));

    // The same store is reused on purpose: a link of the host's own must come through the
    // migration unchanged.
    ASSERT_TRUE(defaults->set(kGuestDownloadURLKey, "https://mine.example/x").ok());
    migrateGuestDownloadURL(*defaults);
    EXPECT_EQ(defaults->string(kGuestDownloadURLKey), "https://mine.example/x");
    // Case counts in the comparison.
    EXPECT_FALSE(isLegacyGuestDownloadURL("HTTPS://BETA.VELVANE.APP/INVITE/GUEST"));
}

TEST(PlaceholderNames, Table) {
    // Surrounding whitespace and letter case are ignored, but the whole name has to match: "iPhone
    // OS" is a placeholder and "iPhone 15" is not. An empty name is not one either, so code that
    // needs a name must handle blanks separately, as guestDisplayName does.
    const std::pair<const char*, bool> cases[] = {
        {" iPhone ", true},  {"ANONYMOUS", true}, {"guest", true},       {"iPhone OS", true}, {"iPad\n", true},
        {"iPhone 15", false}, {"Guest 2", false}, {"Anna", false},       {"", false},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(isPlaceholderGuestName(name), expected) << name;
}

TEST(PartyNames, CleanedAndDefault) {
    EXPECT_EQ(defaultPartyName("   "), "Velvane");
    EXPECT_EQ(defaultPartyName(" studio "), "Velvane @ studio");
    // The inner tab becomes a blank and the ends are trimmed. If nothing remains, the default is
    // built from the second argument, and if that is blank too, the result is plain "Velvane".
    EXPECT_EQ(cleanedPartyName("  Roof\tParty \n", "host"), "Roof Party");
    EXPECT_EQ(cleanedPartyName(" \n \n", "studio"), "Velvane @ studio");
    EXPECT_EQ(cleanedPartyName("", ""), "Velvane");
    // 70 bytes of two-byte letters: shortened under 64 without splitting one.
    std::string longName;
    for (int i = 0; i < 35; ++i) longName += "\xC3\xA9";
    const auto cleaned = cleanedPartyName(longName, "host");
    EXPECT_LT(cleaned.size(), 64u);
    // Each letter takes two bytes, so an odd size would mean the cut had left half a letter
    // behind.
    EXPECT_EQ(cleaned.size() % 2, 0u);
    EXPECT_LT(defaultPartyName(std::string(200, 'x')).size(), 64u);
}

// A name shortened under 64 bytes can be cut just after a blank; the published name never
// ends in one.
TEST(PartyNames, ShortenedNamesEndWithoutABlank) {
    // The lengths place a blank exactly at the cut, which keeps at most 63 bytes. 62 letters and
    // one blank make 63, as do 60 letters and three blanks, or 60 letters and the 3-byte wide
    // blank. Each would leave a trailing blank if trimming happened only before the cut.
    const std::string a60(60, 'a');
    const std::string a62(62, 'a');
    const std::string ideographicSpace = "\xE3\x80\x80";  // U+3000, 3 bytes
    struct Case {
        std::string typed;
        std::string published;
    };
    const Case cases[] = {
        {a62 + " Roof", a62},                     // cut after the blank at byte 63
        {a60 + "   Roof", a60},                   // after three blanks
        {a62 + "\tRoof", a62},                    // a tab, made a blank first
        {a62 + "\nRoof", a62},                    // a line feed, likewise
        {a60 + ideographicSpace + "Roof", a60},   // a wide blank
        {a60 + " b Roof", a60 + " b"},            // only the blank after the last word goes
        {"Roof  Party", "Roof  Party"},           // blanks inside a short name stay
    };
    for (const auto& c : cases) {
        const auto published = cleanedPartyName(c.typed, "host");
        EXPECT_EQ(published, c.published) << c.typed;
        EXPECT_LT(published.size(), 64u);
    }
    // The default name from a long computer name: "Velvane @ " and 52 letters, then a blank.
    const std::string host52(52, 'h');
    EXPECT_EQ(defaultPartyName(host52 + " studio"), "Velvane @ " + host52);
    // A blank typed name takes the default instead, so the trimming after the cut has to hold on
    // that route as well.
    EXPECT_EQ(cleanedPartyName("  ", host52 + " studio"), "Velvane @ " + host52);
}

TEST(AppLines, VersionAndBuild) {
    EXPECT_EQ(appVersion(AppBundleInfo{}), "0");
    // A build of only blanks is treated like a missing one and gives "0".
    EXPECT_EQ(appBuild(AppBundleInfo{{}, {}, {}, std::string("  ")}), "0");
    // Without a version there is nothing to show, so the build is not printed alone. A blank build
    // leaves just the version, and otherwise the two are joined by a dot after trimming.
    EXPECT_EQ(versionWithBuild("", "7"), "");
    EXPECT_EQ(versionWithBuild("1.2", " "), "1.2");
    EXPECT_EQ(versionWithBuild(" 1.2 ", "7"), "1.2.7");
    EXPECT_EQ(appVersionLine(" ", "1.2", "7"), "Velvane 1.2.7");
    // A blank first name is passed over for the second. The caller's fallback is returned exactly
    // as given, blanks included, as the next check shows.
    EXPECT_EQ(appDisplayName(AppBundleInfo{std::string(" "), std::string("Named"), {}, {}}, "fb"), "Named");
    EXPECT_EQ(appDisplayName(AppBundleInfo{}, " fb "), " fb ");
    const auto built = buildBundleInfo();
    EXPECT_EQ(appDisplayName(built, "x"), "Velvane Host");
    // "0" is what appVersion gives when no version is set, so this proves that the build really
    // supplies one.
    EXPECT_NE(appVersion(built), "0");
}

TEST(ChannelValues, BitsAndMostPopular) {
    EXPECT_EQ(protocol::channelBit(VelvaneChannel::red), 1);
    EXPECT_EQ(protocol::channelBit(VelvaneChannel::blue), 4);
    // 5 is red (1) plus blue (4), so toggling red leaves 4. Toggling green on 4 adds its bit, 2,
    // and gives 6.
    EXPECT_EQ(toggledChannelBit(5, VelvaneChannel::red), 4);
    EXPECT_EQ(toggledChannelBit(4, VelvaneChannel::green), 6);
    EXPECT_EQ(mostPopularChannel({}), std::nullopt);
    // Channels with zero votes cannot win, so all zeros give no channel, just like an empty map.
    // In the three-way tie below, red wins, the channel with the lowest bit.
    EXPECT_EQ(mostPopularChannel({{VelvaneChannel::red, 0}, {VelvaneChannel::blue, 0}}), std::nullopt);
    EXPECT_EQ(mostPopularChannel({{VelvaneChannel::red, 5}, {VelvaneChannel::green, 5}, {VelvaneChannel::blue, 5}}),
              VelvaneChannel::red);
    EXPECT_EQ(mostPopularChannel({{VelvaneChannel::green, 1}, {VelvaneChannel::blue, 2}}), VelvaneChannel::blue);
}

TEST(GuestDisplayName, PlaceholderAndEmptyUseTheId) {
    const auto id = *protocol::Uuid::parse("3f2a9c11-2222-4333-8444-555566667777");
    // The fallback takes the first six hex digits of the id in upper case: 3f2a9c11 gives
    // "3F2A9C". Placeholder and blank names both end up here, while a real name is only trimmed.
    EXPECT_EQ(guestDisplayName(" iPhone ", id), "Guest 3F2A9C");
    EXPECT_EQ(guestDisplayName("  ", id), "Guest 3F2A9C");
    EXPECT_EQ(guestDisplayName(" Anna\n", id), "Anna");
}

}  // namespace
}  // namespace velvane::engine
