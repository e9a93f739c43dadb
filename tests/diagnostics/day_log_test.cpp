/*
 * Checks the day log by writing real files and comparing their bytes, sizes and names. Each test
 * works in its own folder, which the fixture empties before the test and deletes after it. Times
 * are passed in as fixed UTC moments, so the expected stamps are literal text, while the log
 * folder and the time zone are steered through environment variables that are put back at scope
 * end. Large files are made by resizing, and the concurrent test passes its own small limits so
 * that rotation happens within a short run.
 */
#include "diagnostics/day_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <latch>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using velvane::platform::WallTime;
using namespace velvane::diagnostics;

namespace {

// Sets an environment variable for one scope and restores the earlier value.
class ScopedEnv {
public:
    // The old value is copied before setenv runs, because the pointer from getenv may not stay
    // valid once the variable changes. Only the pointer to the name is kept, so the name must
    // outlive this object, as a string literal does.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        ::setenv(name, value.c_str(), 1);
        ::tzset();
    }
    // A variable that was unset is removed again, while one that was set to an empty text gets
    // that empty text back. The optional keeps these two cases apart. tzset runs last so that
    // local time follows the restored TZ.
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
        ::tzset();
    }
    // A copy would restore the variable a second time, possibly after another scope had changed
    // it.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A UTC moment, e.g. utc(2026, 12, 15, 9, 41, 7).
WallTime utc(int year, int month, int day, int hour, int minute, int second) {
    // tm counts years from 1900 and months from 0, so December 2026 becomes tm_year 126 and tm_mon
    // 11. timegm reads the fields as UTC, where mktime would apply the TZ that some tests change.
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return std::chrono::system_clock::from_time_t(::timegm(&t));
}

// Binary mode keeps every byte as stored. A file that cannot be opened gives an empty string, just
// as an empty file does, so tests that care about the difference check existence separately.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> splitLines(const std::string& content) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // After the loop, start is one past the last line feed. For "a\nb" it is 2 while the size is
    // 3, so the check below fails and the unfinished "b" is not returned.
    for (std::size_t nl; (nl = content.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(content.substr(start, nl - start));
    }
    EXPECT_EQ(start, content.size()) << "content does not end with a whole line";
    return lines;
}

class DayLogTest : public ::testing::Test {
protected:
    // Names of parameterized tests contain slashes, which would turn into nested folders, so they
    // become underscores. Without VELVANE_TEST_TMP the process id keeps test processes running at
    // the same time apart. Removing the folder first clears what an aborted run left behind.
    void SetUp() override {
        const char* base = std::getenv("VELVANE_TEST_TMP");
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name) {
            if (c == '/') {
                c = '_';
            }
        }
        dir_ = (base ? fs::path(base) : fs::temp_directory_path() / ("day-log-" + std::to_string(::getpid()))) / name;
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // The error_code overload reports a failed cleanup through ec instead of throwing, so it
    // cannot fail a test that passed.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    fs::path dir_;
};

const WallTime kNoon = utc(2026, 12, 15, 12, 0, 0);

// --- Line format and file creation ---

struct LineCase {
    const char* label;
    std::string text;
    WallTime at;
    std::string expected;
};

TEST_F(DayLogTest, LineIsUtcStampBlankTextLineFeedWrittenUnchanged) {
    // The literals are split after \x9F because a hex escape takes in every hex digit that
    // follows, and the "e" would become part of it.
    const std::vector<LineCase> cases = {
        {"plain", "party start name=Roof", utc(2026, 12, 15, 9, 41, 7),
         "2026-12-15T09:41:07Z party start name=Roof\n"},
        {"fraction dropped", "x", utc(2026, 12, 15, 9, 41, 7) + std::chrono::milliseconds(999),
         "2026-12-15T09:41:07Z x\n"},
        {"empty text", "", utc(2027, 1, 1, 0, 0, 0), "2027-01-01T00:00:00Z \n"},
        {"line feeds kept", "a\nb\n", utc(2026, 3, 5, 23, 59, 59), "2026-03-05T23:59:59Z a\nb\n\n"},
        {"utf-8 and percent kept", "Gr\xC3\xBC\xC3\x9F" "e %s %f \xF0\x9F\x8E\xA7", kNoon,
         "2026-12-15T12:00:00Z Gr\xC3\xBC\xC3\x9F" "e %s %f \xF0\x9F\x8E\xA7\n"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A missing, nested folder is created with the file; the file holds only this line.
        const fs::path file = dir_ / std::to_string(index++) / "deep" / "velvane-20261215.log";
        // The path is used as given: the cases dated 2027 and March 2026 still land in the file
        // named for 15 December.
        appendDayLogLine(c.text, file, c.at);
        EXPECT_EQ(readAll(file), c.expected);
    }
}

TEST_F(DayLogTest, LinesAccumulateInOrderWithoutRotatedFile) {
    const fs::path file = dir_ / "velvane-20261215.log";
    appendDayLogLine("one", file, kNoon);
    appendDayLogLine("two", file, kNoon + std::chrono::seconds(1));
    EXPECT_EQ(readAll(file), "2026-12-15T12:00:00Z one\n2026-12-15T12:00:01Z two\n");
    EXPECT_FALSE(fs::exists(dir_ / "velvane-20261215.prev.log"));
}

// --- Rotation ---

TEST_F(DayLogTest, RotatesOnlyPastTwentyMillionBytes) {
    // 26 bytes: 20 for the stamp, one blank, four letters and the line feed.
    const std::string line = "2026-12-15T12:00:00Z next\n";
    struct Case {
        std::uintmax_t sizeBefore;
        bool rotates;
    };
    for (const Case c : {Case{19'999'999, false}, Case{20'000'000, false}, Case{20'000'001, true}}) {
        SCOPED_TRACE(c.sizeBefore);
        const fs::path folder = dir_ / std::to_string(c.sizeBefore);
        fs::create_directories(folder);
        const fs::path file = folder / "velvane-20261215.log";
        const fs::path prev = folder / "velvane-20261215.prev.log";
        { std::ofstream(file, std::ios::binary) << "first\n"; }
        fs::resize_file(file, c.sizeBefore);  // sparse: no 20 MB actually written

        appendDayLogLine("next", file, kNoon);

        if (c.rotates) {
            ASSERT_TRUE(fs::exists(prev));
            EXPECT_EQ(fs::file_size(prev), c.sizeBefore);
            EXPECT_EQ(readAll(file), line) << "the line starts a fresh file";
        } else {
            EXPECT_FALSE(fs::exists(prev));
            // The size is compared before the line is added, so a file of exactly 20,000,000 bytes
            // takes the line and ends at 20,000,026.
            EXPECT_EQ(fs::file_size(file), c.sizeBefore + line.size());
        }
    }
}

TEST_F(DayLogTest, FileGrowsAtMostOneLinePastLimitThenSecondRotationReplacesPrev) {
    const fs::path file = dir_ / "velvane-20261215.log";
    const fs::path prev = dir_ / "velvane-20261215.prev.log";
    const std::string line = "2026-12-15T12:00:00Z next\n";

    { std::ofstream(file, std::ios::binary) << "old"; }
    fs::resize_file(file, kDayLogRotateAboveBytes);
    appendDayLogLine("next", file, kNoon);  // exactly at the limit: appended
    EXPECT_EQ(fs::file_size(file), kDayLogRotateAboveBytes + line.size());
    appendDayLogLine("next", file, kNoon);  // now past it: rotated first
    EXPECT_EQ(fs::file_size(prev), kDayLogRotateAboveBytes + line.size());
    EXPECT_EQ(readAll(file), line);

    // One byte past the limit differs from the 26 bytes past it that the first rotated file has,
    // so the size below tells the new .prev.log from the old one.
    fs::resize_file(file, kDayLogRotateAboveBytes + 1);
    appendDayLogLine("next", file, kNoon);
    EXPECT_EQ(fs::file_size(prev), kDayLogRotateAboveBytes + 1) << "earlier .prev.log replaced";
    EXPECT_EQ(readAll(file), line);
}

TEST_F(DayLogTest, RotateDayLogIfNeededLeavesMissingAndSmallFilesAlone) {
    const fs::path file = dir_ / "velvane-20261215.log";
    rotateDayLogIfNeeded(file);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(dir_ / "velvane-20261215.prev.log"));

    { std::ofstream(file, std::ios::binary) << "small\n"; }
    rotateDayLogIfNeeded(file);
    EXPECT_EQ(readAll(file), "small\n");

    fs::resize_file(file, kDayLogRotateAboveBytes + 1);
    rotateDayLogIfNeeded(file);
    // Rotation alone only moves the file away; a new one appears with the next appended line.
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(fs::file_size(dir_ / "velvane-20261215.prev.log"), kDayLogRotateAboveBytes + 1);
}

// --- Folder, file name and local midnight ---

TEST_F(DayLogTest, FolderIsCreatedWithMissingParentsUnderConfiguredLogDirectory) {
    const fs::path logs = dir_ / "state" / "velvane" / "logs";
    ScopedEnv env("VELVANE_LOG_DIR", logs.string());
    EXPECT_EQ(dayLogFolderURL(), logs);
    EXPECT_TRUE(fs::is_directory(logs));
}

struct MidnightCase {
    const char* tz;
    WallTime at;
    const char* fileName;
    const char* stamp;
};

TEST_F(DayLogTest, FileFollowsLocalDateWhileStampStaysUtc) {
    // POSIX zone strings, so no zone database is needed: "XST-02" is two hours east of UTC.
    const std::vector<MidnightCase> cases = {
        // 00:00:30 local on the 16th is still the 15th in UTC.
        {"XST-02", utc(2026, 12, 15, 22, 0, 30), "velvane-20261216.log", "2026-12-15T22:00:30Z"},
        {"XST-02", utc(2026, 12, 15, 21, 59, 59), "velvane-20261215.log", "2026-12-15T21:59:59Z"},
        // West of UTC the local date lags instead.
        {"EST5", utc(2026, 12, 16, 5, 0, 30), "velvane-20261216.log", "2026-12-16T05:00:30Z"},
        {"EST5", utc(2027, 1, 1, 4, 59, 59), "velvane-20261231.log", "2027-01-01T04:59:59Z"},
        {"UTC0", utc(2027, 1, 1, 0, 0, 0), "velvane-20270101.log", "2027-01-01T00:00:00Z"},
    };
    ScopedEnv logDir("VELVANE_LOG_DIR", (dir_ / "logs").string());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tz) + " " + c.fileName);
        // Declared inside the loop so that each case's zone is undone before the next one is set.
        ScopedEnv tz("TZ", c.tz);
        const fs::path file = dayLogFileURL(c.at);
        EXPECT_EQ(file, dir_ / "logs" / c.fileName);
        EXPECT_EQ(std::string("velvane-") + dayStamp(c.at) + ".log", c.fileName);
        appendDayLogLine("tick", file, c.at);
        EXPECT_EQ(readAll(file), std::string(c.stamp) + " tick\n");
        // Two cases share the name velvane-20261216.log, and the comparison above expects the file
        // to hold a single line.
        fs::remove(file);
    }
}

TEST_F(DayLogTest, UnwritableFolderDropsLinesSilently) {
    // A folder under a regular file can never be created, even by root.
    const fs::path blocker = dir_ / "blocker";
    { std::ofstream(blocker, std::ios::binary) << "not a folder"; }
    ScopedEnv env("VELVANE_LOG_DIR", (blocker / "logs").string());

    // The path is still returned when the folder cannot be made, so callers get a usable name and
    // the failure stays inside the log. An exception from any call here would fail the test.
    EXPECT_EQ(dayLogFolderURL(), blocker / "logs");
    const fs::path file = dayLogFileURL(kNoon);
    EXPECT_EQ(file.parent_path(), blocker / "logs");
    appendDayLogLine("dropped", file, kNoon);
    appendDayLogLine("dropped", file);
    rotateDayLogIfNeeded(file);

    EXPECT_TRUE(fs::is_regular_file(blocker));
    EXPECT_EQ(readAll(blocker), "not a folder");
}

TEST_F(DayLogTest, RotationThatCannotMoveStillKeepsTheLine) {
    // The rotated name is taken by a non-empty folder: delete and move both fail, and the
    // line is appended to the oversized file rather than lost.
    const fs::path file = dir_ / "velvane-20261215.log";
    fs::create_directories(dir_ / "velvane-20261215.prev.log" / "occupied");
    { std::ofstream(file, std::ios::binary) << "x"; }
    fs::resize_file(file, kDayLogRotateAboveBytes + 1);
    appendDayLogLine("kept", file, kNoon);
    // The line is 26 bytes long, so the file ends 27 bytes past the limit.
    EXPECT_EQ(fs::file_size(file), kDayLogRotateAboveBytes + 1 + std::string("2026-12-15T12:00:00Z kept\n").size());
}

// --- Concurrent writers ---

constexpr int kWriters = 8;
constexpr int kLinesPerWriter = 500;
constexpr std::size_t kTextLength = 40;
// Stamp, blank, text and line feed: 62 bytes.
constexpr std::size_t kLineLength = 20 + 1 + kTextLength + 1;

// Adding 10000 keeps the number at five digits, so "writer=3 line=10007 " is 20 characters and 20
// more are filled with x. Equal lengths let the test spot a torn line by its size and work out the
// file bounds exactly.
std::string writerText(int writer, int n) {
    std::string text = "writer=" + std::to_string(writer) + " line=" + std::to_string(10000 + n) + " ";
    text.resize(kTextLength, 'x');
    return text;
}

struct ConcurrencyCase {
    const char* label;
    std::uintmax_t rotateAbove;
    bool keepsEveryLine;  // true when the limit allows exactly one rotation during the run
};

// GoogleTest finds this by argument lookup and prints the label instead of the raw bytes of the
// struct.
void PrintTo(const ConcurrencyCase& c, std::ostream* os) {
    *os << c.label;
}

class DayLogConcurrencyTest : public DayLogTest,
                              public ::testing::WithParamInterface<ConcurrencyCase> {};

TEST_P(DayLogConcurrencyTest, EightWritersKeepWholeLinesAcrossRotation) {
    const ConcurrencyCase c = GetParam();
    const fs::path file = dir_ / "velvane-20261215.log";
    const fs::path prev = dir_ / "velvane-20261215.prev.log";

    // Holds every writer until all eight have started, so that their appends overlap instead of
    // running one thread after another.
    std::latch start(kWriters);
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        // w is copied because the loop goes on changing it; the rest may be captured by reference
        // because the threads are joined before those variables go away.
        threads.emplace_back([&, w] {
            start.arrive_and_wait();
            for (int n = 0; n < kLinesPerWriter; ++n) {
                detail::appendDayLogLine(writerText(w, n), file, kNoon, c.rotateAbove);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }

    ASSERT_TRUE(fs::exists(prev)) << "the run must rotate";
    // The size check before every line bounds both files to one line past the limit.
    EXPECT_LE(fs::file_size(prev), c.rotateAbove + kLineLength);
    // A file is moved only once it is past the limit. At 150,000 bytes that takes 2,420 lines, or
    // 150,040 bytes; the 1,580 lines left make 97,960 bytes and cause no second rotation.
    EXPECT_GT(fs::file_size(prev), c.rotateAbove);
    EXPECT_LE(fs::file_size(file), c.rotateAbove + kLineLength);

    std::set<std::pair<int, int>> seen;
    std::vector<int> lastPerWriter(kWriters, -1);
    for (const fs::path& path : {prev, file}) {  // older file first: per-writer order holds
        for (const std::string& line : splitLines(readAll(path))) {
            // splitLines has taken off the line feed, which leaves 61 characters.
            ASSERT_EQ(line.size(), kLineLength - 1) << line;
            ASSERT_EQ(line.substr(0, 21), "2026-12-15T12:00:00Z ") << line;
            int w = -1;
            int n = -1;
            ASSERT_EQ(std::sscanf(line.c_str() + 21, "writer=%d line=%d", &w, &n), 2) << line;
            n -= 10000;
            // Must come before lastPerWriter is indexed with w; ASSERT leaves the test on a bad
            // value.
            ASSERT_TRUE(w >= 0 && w < kWriters && n >= 0 && n < kLinesPerWriter) << line;
            ASSERT_EQ(line.substr(21), writerText(w, n)) << "interleaved or torn line";
            EXPECT_TRUE(seen.emplace(w, n).second) << "duplicated line " << line;
            // Only rising numbers are required, not consecutive ones, since later rotations
            // replace the file that held the lines between.
            EXPECT_GT(n, lastPerWriter[w]) << "writer's lines out of order: " << line;
            lastPerWriter[w] = n;
        }
    }
    // With the 3,000-byte limit each file holds at most 49 lines, so no more than 98 of the 4,000
    // survive.
    if (c.keepsEveryLine) {
        EXPECT_EQ(seen.size(), std::size_t{kWriters} * kLinesPerWriter);
    }
}

// 4000 lines of 62 bytes are 248,000 bytes: a 150,000-byte limit rotates exactly once, so
// the two files must hold every line; a 3,000-byte limit rotates about eighty times.
INSTANTIATE_TEST_SUITE_P(Limits, DayLogConcurrencyTest,
                         ::testing::Values(ConcurrencyCase{"one_rotation", 150'000, true},
                                           ConcurrencyCase{"many_rotations", 3'000, false}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
