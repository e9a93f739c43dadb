/*
 * Checks the connection log as plain value state, with no network or running clock: every event
 * gets a hand-made time, and expected strings are compared whole. Appends build up lines with ids,
 * and the text is rendered from those lines through a converter from wall time to calendar fields,
 * which the tests pass in so that results don't depend on the machine's zone. The later tests
 * cover the free functions around the log: clock formatting, stage names and the captions built
 * from them. One test changes the process-wide zone and locale and has to put both back.
 */
#include "network/connection_log.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <locale>
#include <string>
#include <utility>
#include <vector>

namespace velvane::network {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// Stands in for the system zone converter wherever text() or formatLogClock() takes one. The
// result has whole seconds only, so the milliseconds in the expected strings must come from the
// formatter itself.
std::tm utc(platform::WallTime at) {
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm fields{};
    gmtime_r(&t, &fields);
    return fields;
}

// 2030-01-01T00:00:00Z, a whole day, so hours of the day read directly in UTC.
const platform::WallTime kMidnight{seconds{1'893'456'000}};

TEST(ConnectionLog, EmptyLogAndFirstAppend) {
    ConnectionLogState log;
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(log.nextID, 1u);
    // An empty log renders as a sentence, not as an empty string.
    EXPECT_EQ(log.text(utc), "No connection events yet.");

    log.append(ConnectionLogStage::browse, "published party=\"Friday\"", kMidnight);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].id, 1u);
    EXPECT_EQ(log.lines[0].at, kMidnight);
    EXPECT_EQ(log.nextID, 2u);
}

// The cap drops lines from the front while ids keep counting: after 200 appends the lines left are
// 121 to 200 (200 - 80 + 1 = 121), and the next id is 201.
TEST(ConnectionLog, KeepsTheNewestEightyAndNeverReusesIds) {
    struct Case {
        int appends;
        std::uint64_t firstId;
        std::uint64_t lastId;
    };
    for (const Case c : {Case{80, 1, 80}, Case{81, 2, 81}, Case{200, 121, 200}}) {
        ConnectionLogState log;
        // The number makes each detail different. Equal details of one stage would fold into a
        // single line and the cap would never be reached.
        for (int i = 0; i < c.appends; ++i) log.append(ConnectionLogStage::retry, std::to_string(i), kMidnight);
        ASSERT_EQ(log.lines.size(), 80u) << c.appends;
        EXPECT_EQ(log.lines.front().id, c.firstId);
        EXPECT_EQ(log.lines.back().id, c.lastId);
        EXPECT_EQ(log.nextID, c.lastId + 1);
        for (std::size_t i = 1; i < log.lines.size(); ++i) EXPECT_EQ(log.lines[i].id, log.lines[i - 1].id + 1);
    }
}

TEST(ConnectionLog, CopiesAreIndependentValues) {
    ConnectionLogState a;
    a.append(ConnectionLogStage::error, "x", kMidnight);
    ConnectionLogState b = a;
    EXPECT_EQ(a, b);
    b.append(ConnectionLogStage::error, "y", kMidnight);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.lines.size(), 1u);
}

// Lines come out in append order, not time order (12:00 follows 23:59), joined by newlines with
// none at the end. A newline inside a detail passes through unchanged, and an empty detail still
// leaves the two separating spaces.
TEST(ConnectionLog, TextLines) {
    ConnectionLogState log;
    log.append(ConnectionLogStage::browse, "published party=\"Friday\"",
               kMidnight + hours(9) + minutes(5) + seconds(3) + milliseconds(7));
    log.append(ConnectionLogStage::firstAudio, "two\nlines", kMidnight + hours(23) + minutes(59) + seconds(59) + milliseconds(999));
    log.append(ConnectionLogStage::error, "", kMidnight + hours(12));
    EXPECT_EQ(log.text(utc),
              "09:05:03.007  Bonjour  published party=\"Friday\"\n"
              "23:59:59.999  First audio  two\nlines\n"
              "12:00:00.000  Error  ");
}

// A DJ waiting for the host's word asks every half second. On the DJ's side each hello and
// each answer alternate; on the host's, two waiting DJs alternate. Each repeated event is
// counted on its line, and the text says how often and when last.
TEST(ConnectionLog, RepeatedEventsOfTheNewestRunFoldIntoTheirLine) {
    struct Case {
        const char* what;
        std::vector<std::pair<ConnectionLogStage, std::string>> cycle;  // repeated as a whole
        std::vector<std::string> details;                                // the lines left
        // Runs parallel to details: entry i is the count expected on the line holding details[i].
        std::vector<std::uint64_t> repeats;
    };
    const auto request = ConnectionLogStage::request;
    const Case cases[] = {
        {"one DJ asking", {{request, "received name=\"A\" dj=1"}}, {"received name=\"A\" dj=1"}, {100}},
        {"hello and answer", {{request, "sent name=\"A\" dj=1"}, {request, "host received request"}},
         {"sent name=\"A\" dj=1", "host received request"}, {100, 100}},
        {"two DJs asking", {{request, "received name=\"A\" dj=1"}, {request, "received name=\"B\" dj=2"}},
         {"received name=\"A\" dj=1", "received name=\"B\" dj=2"}, {100, 100}},
    };
    for (const auto& c : cases) {
        ConnectionLogState log;
        // A line of another stage ahead of the run takes id 1 and must come through the folding
        // untouched.
        log.append(ConnectionLogStage::browse, "published party=\"Friday\"", kMidnight);
        auto at = kMidnight;
        for (int round = 0; round < 100; ++round) {
            for (const auto& [stage, detail] : c.cycle) {
                // Each append gets its own time, so the first and last times of a folded line can
                // be told apart. One DJ asking ends at 25 s, the two-event cycles at 50 s.
                at += milliseconds(250);
                log.append(stage, detail, at);
            }
        }
        ASSERT_EQ(log.lines.size(), c.details.size() + 1) << c.what;
        EXPECT_EQ(log.lines[0].detail, "published party=\"Friday\"") << c.what;
        EXPECT_EQ(log.lines[0].repeats, 1u) << c.what;
        for (std::size_t i = 0; i < c.details.size(); ++i) {
            const auto& line = log.lines[i + 1];
            EXPECT_EQ(line.detail, c.details[i]) << c.what;
            EXPECT_EQ(line.repeats, c.repeats[i]) << c.what;
            // Folding uses up no ids: the browse line has 1, so the folded lines have 2 and 3
            // however many rounds ran.
            EXPECT_EQ(line.id, i + 2) << c.what;
            // A folded line keeps the time of its first event, 250 ms for the first of the cycle
            // and 500 ms for the second; only lastAt moves on.
            EXPECT_EQ(line.at, kMidnight + milliseconds(250) * static_cast<int>(i + 1)) << c.what;
        }
        EXPECT_EQ(log.lines.back().lastAt, at) << c.what;
        EXPECT_EQ(log.nextID, c.details.size() + 2) << c.what;
    }

    ConnectionLogState log;
    log.append(ConnectionLogStage::request, "received name=\"A\" dj=1", kMidnight + seconds(1));
    log.append(ConnectionLogStage::request, "received name=\"A\" dj=1", kMidnight + seconds(2));
    log.append(ConnectionLogStage::request, "received name=\"A\" dj=1", kMidnight + seconds(3) + milliseconds(5));
    // The literal is split after \x97 because a hex escape takes in every hex digit that follows,
    // and would swallow the 3.
    EXPECT_EQ(log.text(utc), "00:00:01.000  Request  received name=\"A\" dj=1 (\xC3\x97" "3, last 00:00:03.005)");
}

// Folding never reaches past a line of another stage: a request after an approval is a line
// of its own, and the log still ends after its newest 80 lines.
TEST(ConnectionLog, ALineOfAnotherStageEndsTheRun) {
    ConnectionLogState log;
    log.append(ConnectionLogStage::request, "received name=\"A\" dj=1", kMidnight);
    log.append(ConnectionLogStage::request, "received name=\"B\" dj=2", kMidnight);
    log.append(ConnectionLogStage::approval, "approved dj=1 channel=RED", kMidnight);
    log.append(ConnectionLogStage::request, "received name=\"B\" dj=2", kMidnight + seconds(1));
    log.append(ConnectionLogStage::request, "received name=\"B\" dj=2", kMidnight + seconds(2));
    ASSERT_EQ(log.lines.size(), 4u);
    // The request for dj=2 from before the approval keeps its count of 1; the two after it share
    // the new line with id 4.
    EXPECT_EQ(log.lines[1].repeats, 1u);
    EXPECT_EQ(log.lines[3].detail, "received name=\"B\" dj=2");
    EXPECT_EQ(log.lines[3].repeats, 2u);
    EXPECT_EQ(log.lines[3].id, 4u);

    // Distinct events still take a line each, up to the newest 80.
    for (int i = 0; i < 100; ++i) log.append(ConnectionLogStage::request, "received dj=" + std::to_string(i), kMidnight);
    ASSERT_EQ(log.lines.size(), 80u);
    EXPECT_EQ(log.lines.back().detail, "received dj=99");
    // Four lines so far plus 100 distinct ones use ids 1 to 104. The lines left are 25 to 104, so
    // the first four are gone.
    EXPECT_EQ(log.nextID, 105u);
}

TEST(ConnectionLog, ClockIsTwentyFourHourAndLocaleFreeInTheCurrentZone) {
    // Whatever locale the process runs under (Qt sets it from the user's), digits stay ASCII and
    // the hour stays 24-hour; the system converter follows TZ.
    const char* oldTz = std::getenv("TZ");
    // Copied before setenv, which may invalidate the pointer getenv returned. The pointer itself
    // is used later only to tell an unset TZ from an empty one.
    const std::string savedTz = oldTz ? oldTz : "";
    setenv("TZ", "XYZ-2", 1);  // two hours east of UTC, no daylight saving
    tzset();
    // Copied as well, since the next setlocale call may overwrite the returned string.
    const std::string savedLocale = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C.UTF-8");

    const auto at = kMidnight + hours(13) + minutes(4) + seconds(5) + milliseconds(60);
    // 13:04:05.060 in UTC is 15:04:05.060 two hours east; the converter passed on the next line
    // overrides the zone.
    EXPECT_EQ(formatLogClock(at), "15:04:05.060");
    EXPECT_EQ(formatLogClock(at, utc), "13:04:05.060");

    // Zone and locale belong to the whole process, so later tests would inherit them. The checks
    // above are EXPECT, not ASSERT, so a failed one still gets here.
    std::setlocale(LC_ALL, savedLocale.c_str());
    if (oldTz) setenv("TZ", savedTz.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

// One millisecond before the epoch must round down to second -1 with 999 ms left over; rounding
// toward zero would give second 0 and -1 ms.
TEST(ConnectionLog, TimesBeforeTheEpochKeepPositiveMilliseconds) {
    const platform::WallTime before{milliseconds{-1}};
    EXPECT_EQ(formatLogClock(before, utc), "23:59:59.999");
}

TEST(ConnectionLog, StagesRawValuesAndLabels) {
    struct Case {
        ConnectionLogStage stage;
        const char* raw;
        const char* label;
    };
    const Case cases[] = {
        {ConnectionLogStage::browse, "browse", "Bonjour"},
        {ConnectionLogStage::resolve, "resolve", "Resolve"},
        {ConnectionLogStage::request, "request", "Request"},
        {ConnectionLogStage::approval, "approval", "Approval"},
        {ConnectionLogStage::firstAudio, "firstAudio", "First audio"},
        {ConnectionLogStage::retry, "retry", "Retry"},
        {ConnectionLogStage::timeout, "timeout", "Timeout"},
        {ConnectionLogStage::error, "error", "Error"},
    };
    // Walks allConnectionLogStages in step with the table, so the rows must stay in that array's
    // order.
    std::size_t index = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(allConnectionLogStages[index++], c.stage);
        EXPECT_EQ(rawValue(c.stage), c.raw);
        EXPECT_EQ(label(c.stage), c.label);
        EXPECT_EQ(connectionLogStageFromRaw(c.raw), c.stage);
    }
    // Only the exact raw value parses: a label, a different case and an empty string each give no
    // stage.
    EXPECT_FALSE(connectionLogStageFromRaw("Bonjour").has_value());
    EXPECT_FALSE(connectionLogStageFromRaw("firstaudio").has_value());
    EXPECT_FALSE(connectionLogStageFromRaw("").has_value());
}

// The day log line uses the stage's raw value where text() uses its label, and keeps the space
// before an empty detail. Captions count from 1, so attempts 0 and -3 both read as attempt 1.
TEST(ConnectionLog, DayLogTextAndRetryingCaption) {
    EXPECT_EQ(connectionEventLogText("host", ConnectionLogStage::firstAudio, "guest=A"), "conn host firstAudio guest=A");
    EXPECT_EQ(connectionEventLogText("dj", ConnectionLogStage::browse, ""), "conn dj browse ");

    const std::pair<long long, const char*> captions[] = {
        {0, "Retrying\xE2\x80\xA6 (attempt 1)"},  {1, "Retrying\xE2\x80\xA6 (attempt 1)"},
        {-3, "Retrying\xE2\x80\xA6 (attempt 1)"}, {2, "Retrying\xE2\x80\xA6 (attempt 2)"},
        {12, "Retrying\xE2\x80\xA6 (attempt 12)"},
    };
    for (const auto& [attempt, text] : captions) EXPECT_EQ(retryingCaption(attempt), text) << attempt;
}

}  // namespace
}  // namespace velvane::network
