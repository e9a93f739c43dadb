/*
 * Feeds peer text to escapedForLog and checks that control characters, backslashes and Unicode
 * line breaks come out as visible escapes while other UTF-8 text passes through unchanged.
 */
#include "diagnostics/log_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace velvane::diagnostics {
namespace {

TEST(LogEscape, PeerTextCannotBreakOrForgeALine) {
    struct Case {
        // A std::string with an explicit length can carry the zero byte that would end a C string.
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"Mia", "Mia"},
        {"Caf\xC3\xA9 \xF0\x9F\x94\xA5", "Caf\xC3\xA9 \xF0\x9F\x94\xA5"},
        {"Mia\n12:00:00 djHello dj=X", "Mia\\n12:00:00 djHello dj=X"},
        {"a\rb\tc", "a\\rb\\tc"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x1B[2J\x7F", "\\x1B[2J\\x7F"},
        {"back\\n slash", "back\\\\n slash"},
        {"nel\xC2\x85" "end", "nel\\u0085end"},
        {"ls\xE2\x80\xA8ps\xE2\x80\xA9", "ls\\u2028ps\\u2029"},
        {"\xE2\x80\x94 dash", "\xE2\x80\x94 dash"},
        {"cut\xC2", "cut\xC2"},
    };
    for (const auto& c : cases) {
        const std::string escaped = escapedForLog(c.in);
        EXPECT_EQ(escaped, c.out) << c.in;
        // Holds for every case, whatever its expected text says.
        for (char ch : escaped) EXPECT_FALSE(ch == '\n' || ch == '\r') << c.in;
    }
}

}  // namespace
}  // namespace velvane::diagnostics
