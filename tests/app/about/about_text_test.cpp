/*
 * Checks how aboutText turns a bundle's names and version fields into a menu title and version
 * string, over a table of made-up bundles, then the protocol line and links for the build's own
 * bundle.
 */
#include "app/about/about_text.h"

#include <gtest/gtest.h>

namespace velvane::app {
namespace {

TEST(AboutText, NameAndVersionTable) {
    struct Case {
        const char* name;
        // Filled in order: display name, bundle name, version, build; each may be absent.
        engine::AppBundleInfo bundle;
        const char* menuTitle;
        const char* version;
    };
    // Values are trimmed, and a blank one counts as missing: the title falls back to the next
    // name, a version part to 0, so build 27 alone gives 0.27.
    const Case cases[] = {
        {"padded version and build", {"Velvane Host", "VelvaneHost", " 1.4 ", " 27 "}, "About Velvane Host", "1.4.27"},
        {"both missing", {"Velvane Host", std::nullopt, std::nullopt, std::nullopt}, "About Velvane Host", "0.0"},
        {"blank version and build", {std::nullopt, "Party", "  ", "\n"}, "About Party", "0.0"},
        {"only a build", {std::nullopt, std::nullopt, std::nullopt, "27"}, "About Velvane Host", "0.27"},
        {"display name over bundle name", {" Velvane ", "VelvaneHost", "2", "1"}, "About Velvane", "2.1"},
        {"blank display name", {" \t", "Bundle Name", "1", "0"}, "About Bundle Name", "1.0"},
    };
    for (const Case& c : cases) {
        const AboutText text = aboutText(c.bundle);
        EXPECT_EQ(text.menuTitle, c.menuTitle) << c.name;
        EXPECT_EQ(text.version, c.version) << c.name;
    }
}

TEST(AboutText, ProtocolLineAndLinksFromTheBuild) {
    const AboutText text = aboutText(engine::buildBundleInfo());
    EXPECT_EQ(text.protocolLine, "Protocol 2");
    EXPECT_EQ(text.privacyPolicy.title, "Privacy policy");
    EXPECT_EQ(text.privacyPolicy.address, engine::kPrivacyPolicyURL);
    EXPECT_EQ(text.website.title, "Website");
    EXPECT_EQ(text.website.address, engine::kProductPageURL);
    // Searching back from position 0 can match only at the start, so this is a prefix test, which
    // https passes too.
    EXPECT_EQ(text.privacyPolicy.address.rfind("http", 0), 0u);
    EXPECT_EQ(text.website.address.rfind("http", 0), 0u);
}

}  // namespace
}  // namespace velvane::app
