/*
 * Checks the decisions taken at startup: which process to wait for, how long to wait, and whether
 * to reduce motion. The rules take the arguments, settings text, process check and sleep as
 * inputs, so the tables run without real waiting; one test looks at a real process, its own.
 */
#include "app/startup_rules.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace velvane::app {
namespace {

using std::chrono::milliseconds;

TEST(WaitForPidOption, Table) {
    struct Case {
        std::vector<std::string> arguments;
        std::optional<pid_t> pid;
    };
    // Only the = form counts, with a positive whole number that fits pid_t; the other forms read
    // as if no option were given.
    const Case cases[] = {
        {{}, std::nullopt},
        {{"--wait-for-pid=4242"}, 4242},
        {{"-platform", "offscreen", "--wait-for-pid=7"}, 7},
        {{"--wait-for-pid="}, std::nullopt},
        {{"--wait-for-pid=0"}, std::nullopt},
        {{"--wait-for-pid=-3"}, std::nullopt},
        {{"--wait-for-pid=12x"}, std::nullopt},
        {{"--wait-for-pid=99999999999999"}, std::nullopt},
        {{"--wait-for-pid", "12"}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(waitForPidOption(c.arguments), c.pid) << ::testing::PrintToString(c.arguments);
}

TEST(WaitForProcessEnd, StopsWhenTheProcessEndsOrAtTheLimit) {
    struct Case {
        const char* name;
        int runningChecks;  // how many times the process is still there
        bool ended;
        milliseconds slept;
    };
    // Each step sleeps 50 ms, so finding the process three times costs 150 ms, and the 5000 ms
    // limit is 100 steps. A process that is gone at the check after the last sleep still counts as
    // ended.
    const Case cases[] = {
        {"already gone", 0, true, milliseconds(0)},
        {"ends after three steps", 3, true, milliseconds(150)},
        {"ends on the last step", 100, true, milliseconds(5000)},
        {"never ends", 1000000, false, milliseconds(5000)},
    };
    for (const Case& c : cases) {
        int checks = 0;
        milliseconds slept{0};
        const bool ended = waitForProcessEnd(
            4242, [&](pid_t pid) { return pid == 4242 && checks++ < c.runningChecks; },
            [&](milliseconds step) { slept += step; });
        EXPECT_EQ(ended, c.ended) << c.name;
        EXPECT_EQ(slept, c.slept) << c.name;
    }
}

TEST(WaitForProcessEnd, SeesThisProcess) { EXPECT_TRUE(processIsRunning(::getpid())); }

TEST(ReduceMotion, Table) {
    struct Case {
        std::optional<std::string> overrideValue;
        std::optional<std::string> gtk;
        bool reduce;
    };
    // A readable override wins over GTK, so "0" keeps motion even with animations off; "maybe" is
    // ignored and GTK decides. With no override and no GTK key, motion is kept.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false},
        {"1", std::nullopt, true},
        {"true", "[Settings]\ngtk-enable-animations=true\n", true},
        {"0", "[Settings]\ngtk-enable-animations=false\n", false},
        {"maybe", "[Settings]\ngtk-enable-animations = false\n", true},
        {std::nullopt, "[Settings]\ngtk-enable-animations=0\n", true},
        {std::nullopt, "[Settings]\ngtk-enable-animations=1\n", false},
        {std::nullopt, "[Settings]\ngtk-theme-name=Adwaita\n", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reduceMotionSetting(c.overrideValue, c.gtk), c.reduce)
            << c.overrideValue.value_or("-") << " / " << c.gtk.value_or("-");
    }
}

}  // namespace
}  // namespace velvane::app
