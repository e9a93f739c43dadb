// The display text of engine and guest texts: control characters and ill-formed bytes become
// U+FFFD, markup stays literal, and names are isolated so their direction stays inside.
#include "viewmodel/display_text.h"
#include "app/helpers/hostile_names.h"

#include <gtest/gtest.h>

#include <map>

namespace velvane::testing {
namespace {

using viewmodel::displayLines;
using viewmodel::displayName;
using viewmodel::displayText;

const std::string R = "\xEF\xBF\xBD";    // U+FFFD
const std::string FSI = "\xE2\x81\xA8";  // U+2068
const std::string PDI = "\xE2\x81\xA9";  // U+2069

struct Expected {
    std::string text;  // displayText
    std::string name;  // displayName
};

TEST(DisplayText, EveryHostileNameIsShownSafely) {
    const std::string rlo = "\xE2\x80\xAE";
    const std::string rli = "\xE2\x81\xA7";
    const std::map<std::string, Expected> expected{
        {"C0 controls", {"Ann" + R + R + R + "[31mRed" + R, FSI + "Ann" + R + R + R + "[31mRed" + R + PDI}},
        {"NUL inside", {"Bo" + R + "b", FSI + "Bo" + R + "b" + PDI}},
        {"line breaks and tab",
         {"Line" + R + "break" + R + R + "Tab", FSI + "Line" + R + "break" + R + R + "Tab" + PDI}},
        {"C1 controls", {"C1" + R + R + R + R + " end", FSI + "C1" + R + R + R + R + " end" + PDI}},
        {"right-to-left override", {rlo + "evil.exe", FSI + rlo + "evil.exe" + PDI}},
        // A pop of the name's own cannot end the isolate before the override.
        {"override escaping its isolate", {PDI + rlo + "gnp.exe", FSI + R + rlo + "gnp.exe" + PDI}},
        // An isolate the name opens is closed before the name's own isolate ends.
        {"isolate left open", {rli + "open", FSI + rli + "open" + PDI + PDI}},
        {"Arabic",
         {"\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7", FSI + "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7" + PDI}},
        {"Hebrew", {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", FSI + "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D" + PDI}},
        {"emoji ZWJ family",
         {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",
          FSI + "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7" + PDI}},
        {"emoji flag and skin tone",
         {"\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",
          FSI + "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD" + PDI}},
        {"bold markup", {"<b>bold</b>", FSI + "<b>bold</b>" + PDI}},
        {"image markup", {"<img src=\"http://127.0.0.1/x.png\">", FSI + "<img src=\"http://127.0.0.1/x.png\">" + PDI}},
        {"64 bytes", {std::string(64, 'W'), FSI + std::string(64, 'W') + PDI}},
        // Each byte that starts no well-formed sequence (a lone lead, 0xFF, an encoded surrogate).
        {"ill-formed UTF-8", {"bad" + R + "(" + R + R + R + R, FSI + "bad" + R + "(" + R + R + R + R + PDI}},
    };
    for (const auto& [what, name] : hostileNames()) {
        SCOPED_TRACE(what);
        const auto at = expected.find(what);
        ASSERT_NE(at, expected.end()) << "no expected text";
        EXPECT_EQ(displayText(name), at->second.text);
        EXPECT_EQ(displayName(name), at->second.name);
    }
}

TEST(DisplayText, LinesKeepTheirLineFeedsOnly) {
    EXPECT_EQ(displayLines("12:00 listen\n12:01 guest \x1b[2Jjoined\r\n"),
              "12:00 listen\n12:01 guest " + R + "[2Jjoined" + R + "\n");
    EXPECT_EQ(displayLines(""), "");
    EXPECT_EQ(displayName(""), FSI + PDI);
}

}  // namespace
}  // namespace velvane::testing
