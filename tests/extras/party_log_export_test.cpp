#include "extras/party_log_export.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace velvane::extras {
namespace {

using namespace std::chrono_literals;

// Runs the test in a fixed time zone and puts the old one back.
class PartyLogExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        ::setenv("TZ", "America/New_York", 1);
        ::tzset();
    }
    void TearDown() override {
        if (saved_) {
            ::setenv("TZ", saved_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    std::optional<std::string> saved_;
};

// 2025-03-07 14:05:09 in New York (UTC-5).
const platform::WallTime kExport = platform::WallTime{std::chrono::seconds{1741374309}};

TEST_F(PartyLogExportTest, HeaderOnlyWithoutNameStartOrEvents) {
    EXPECT_EQ(partyLogExportText("", std::nullopt, {}, kExport),
              "Velvane party log\nparty\t\u2014\nexported\t2025-03-07 14:05:09\ntime\tkind\tdetail\n");
}

TEST_F(PartyLogExportTest, EventLinesAndDates) {
    const std::vector<HostPartyLogEvent> events{
        {protocol::Uuid{}, kExport - 3600s - 1s, "guest-join", ""},
        {protocol::Uuid{}, kExport - 11h, "channel-start", "RED plays This computer's audio"},
    };
    EXPECT_EQ(partyLogExportText("Friday", kExport - 12h, events, kExport),
              "Velvane party log\n"
              "party\tFriday\n"
              "started\t2025-03-07 02:05:09\n"
              "exported\t2025-03-07 14:05:09\n"
              "time\tkind\tdetail\n"
              "2025-03-07 13:05:08\tguest-join\n"
              "2025-03-07 03:05:09\tchannel-start\tRED plays This computer's audio\n");
}

TEST_F(PartyLogExportTest, ControlCharactersFromGuestsCannotForgeLines) {
    const std::vector<HostPartyLogEvent> events{
        {protocol::Uuid{}, kExport, "guest-join", "Ann\n2025-01-01 00:00:00\tguest-kick\tBob"},
        {protocol::Uuid{}, kExport, "guest\tleave", "a\rb\x01" "c\x1F" "d\x7F"},
    };
    const std::string text = partyLogExportText("Fri\nday\t", std::nullopt, events, kExport);
    EXPECT_EQ(text,
              "Velvane party log\n"
              "party\tFri day \n"
              "exported\t2025-03-07 14:05:09\n"
              "time\tkind\tdetail\n"
              "2025-03-07 14:05:09\tguest-join\tAnn 2025-01-01 00:00:00 guest-kick Bob\n"
              "2025-03-07 14:05:09\tguest leave\ta b c d\x7F\n");
}

// Editors and viewers break lines at U+0085, U+2028 and U+2029 too: a guest's name holding one
// must not start a line of its own either. Neighbouring characters that share their lead
// bytes stay as they are.
TEST_F(PartyLogExportTest, UnicodeLineBreaksFromGuestsAreBlanked) {
    struct Case {
        std::string detail;
        std::string written;
    };
    const Case cases[] = {
        {"Ann\u2028" "2025-01-01 00:00:00\tguest-kick\tBob", "Ann 2025-01-01 00:00:00 guest-kick Bob"},
        {"a\u2029b", "a b"},
        {"a\u0085b", "a b"},
        {"\u2028\u2029\u0085", "   "},
        {"caf\u00e9 \u2014 \u2027\u202a\u0084\u00a0", "caf\u00e9 \u2014 \u2027\u202a\u0084\u00a0"},
        {"cut \xE2\x80", "cut \xE2\x80"},  // a truncated sequence is left alone
    };
    for (const auto& c : cases) {
        const std::vector<HostPartyLogEvent> events{{protocol::Uuid{}, kExport, "guest-join", c.detail}};
        EXPECT_EQ(partyLogExportText("Fri\u2028" "day", std::nullopt, events, kExport),
                  "Velvane party log\n"
                  "party\tFri day\n"
                  "exported\t2025-03-07 14:05:09\n"
                  "time\tkind\tdetail\n"
                  "2025-03-07 14:05:09\tguest-join\t" +
                      c.written + "\n")
            << c.detail;
    }
}

TEST_F(PartyLogExportTest, FileNameUsesTheLocalDateAndTime) {
    EXPECT_EQ(partyLogFileName(kExport), "velvane-party-log-2025-03-07-140509.txt");
    // 03:30 UTC on the 8th is still 22:30 on the 7th in New York.
    EXPECT_EQ(partyLogFileName(platform::WallTime{std::chrono::seconds{1741404600}}),
              "velvane-party-log-2025-03-07-223000.txt");
    EXPECT_EQ(partyLogFileName(kExport + 24h), "velvane-party-log-2025-03-08-140509.txt");
    // A second party of the day gets a name of its own.
    EXPECT_NE(partyLogFileName(kExport + 1s), partyLogFileName(kExport));
}

}  // namespace
}  // namespace velvane::extras
