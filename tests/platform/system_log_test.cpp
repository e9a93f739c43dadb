/*
 * Tests two parts of the logging code: systemLog, which hands a finished line either to a sink or
 * to standard error, and RateLimiter, which decides how many events pass. The sink test installs a
 * function pointer and must put it back to null, because the threaded test after it reads what
 * reaches descriptor 2. That test points descriptor 2 at a file, joins its writers, restores the
 * descriptor and only then reads the file. The limiter tests run on a ManualClock, so time moves
 * only when they advance it and the expected counts are exact.
 */
#include "platform/system_log.h"

#include "platform/helpers/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace velvane::platform {
namespace {

using namespace std::chrono_literals;

// The sink is installed as a plain function address, which can carry no captured state, so the
// lines collect in this global and the test clears it first.
std::vector<std::string> gCaptured;
void captureLine(std::string_view line) { gCaptured.emplace_back(line); }

TEST(SystemLogTest, SinkReceivesTheLineAsWritten) {
    gCaptured.clear();
    setSystemLogSink(&captureLine);
    systemLog("Velvane pacer drop backlog frames=3");
    setSystemLogSink(nullptr);
    EXPECT_EQ(gCaptured, std::vector<std::string>{"Velvane pacer drop backlog frames=3"});
}

// Lines from many threads land whole, one per line, each with its newline.
TEST(SystemLogTest, LinesFromManyThreadsNeverInterleaveOnStandardError) {
    testing::TempFolder temp;
    const auto path = temp.path() / "stderr.txt";
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    const int savedStderr = ::dup(STDERR_FILENO);
    ASSERT_GE(savedStderr, 0);
    ::dup2(file, STDERR_FILENO);

    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    const std::string longTail(3000, 'x');  // past the stack buffer: the heap path
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                const std::string tail = (i % 10 == 0) ? longTail : std::string(40, 'a' + t);
                systemLog("Velvane test thread=" + std::to_string(t) + " line=" + std::to_string(i) +
                          " " + tail);
            }
        });
    }
    for (auto& w : writers) w.join();
    ::dup2(savedStderr, STDERR_FILENO);
    ::close(savedStderr);
    ::close(file);

    std::ifstream in(path);
    std::string line;
    std::set<std::string> seen;
    std::size_t count = 0;
    while (std::getline(in, line)) {
        ++count;
        std::istringstream fields(line);
        std::string velvane, test, thread, number, tail;
        fields >> velvane >> test >> thread >> number >> tail;
        ASSERT_EQ(velvane, "Velvane") << line;
        // A short tail must be 40 copies of its own first letter. The '?' keeps an empty tail from
        // being indexed and makes it fail the comparison.
        ASSERT_TRUE(tail == longTail || tail == std::string(40, tail.empty() ? '?' : tail[0]))
            << line.substr(0, 80);
        seen.insert(thread + " " + number);
    }
    // 4 threads times 300 lines gives 1200. The line count catches split or joined lines, the set
    // catches a lost line hidden by a repeated one.
    EXPECT_EQ(count, static_cast<std::size_t>(kThreads * kLines));
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
}

TEST(RateLimiterTest, LetsOneThroughPerIntervalAndCountsTheRest) {
    ManualClock clock;
    RateLimiter limiter(1s, clock);
    struct Step {
        std::chrono::milliseconds advanceBy;
        // What admit() returns: 0 for an event held back, otherwise this event plus those held
        // back since the last admitted one.
        std::uint64_t expected;
    };
    const Step steps[] = {
        {0ms, 1},    // the first event always passes
        {0ms, 0},    // held back
        {500ms, 0},  // held back
        {499ms, 0},  // 999 ms since the last admitted one
        {1ms, 4},    // a full second: this one plus the three held back
        {3s, 1},     // quiet period: nothing was held back
        {10ms, 0},
    };
    int index = 0;
    for (const auto& step : steps) {
        clock.advance(step.advanceBy);
        EXPECT_EQ(limiter.admit(), step.expected) << "step " << index;
        ++index;
    }
}

TEST(RateLimiterTest, AdmitsOncePerIntervalAcrossThreads) {
    ManualClock clock;
    RateLimiter limiter(1s, clock);
    std::atomic<std::uint64_t> admitted{0};
    std::atomic<std::uint64_t> accounted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                if (auto n = limiter.admit()) {
                    ++admitted;
                    accounted += n;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    // The clock stands still while the threads run, so one of the 4000 events passes and 3999 are
    // held back.
    EXPECT_EQ(admitted.load(), 1u);
    clock.advance(1s);
    // This event reports itself and the 3999 held back, 4000 in all; with the 1 from the first
    // admission that makes 4001.
    accounted += limiter.admit();
    EXPECT_EQ(accounted.load(), 4001u);  // every event is either admitted or counted
}

}  // namespace
}  // namespace velvane::platform
