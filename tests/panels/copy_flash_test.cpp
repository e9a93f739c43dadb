#include "panels/copy_flash.h"

#include <gtest/gtest.h>

#include <vector>

namespace velvane::panels {
namespace {

// Each click schedules its own reset 1.6 s later and none is cancelled: the first reset turns
// the state off even when a later click is still "running".
TEST(CopyFlash, EveryClickHasItsOwnResetAndNoneIsCancelled) {
    struct Probe {
        std::int64_t atMs;
        bool copied;
    };
    struct Case {
        const char* what;
        std::vector<std::int64_t> clicksMs;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"one click", {0}, {{0, true}, {1599, true}, {1600, false}, {5000, false}}},
        {"two clicks 1 s apart reset 1.6 s after the first",
         {0, 1000},
         {{1000, true}, {1599, true}, {1600, false}, {2599, false}, {2600, false}}},
        {"a click after the reset starts over", {0, 2000}, {{1600, false}, {2000, true}, {3599, true}, {3600, false}}},
        {"a click just as a reset comes due", {0, 1600}, {{1600, true}, {3199, true}, {3200, false}}},
    };
    for (const auto& c : cases) {
        CopyFlash flash;
        EXPECT_FALSE(flash.copied()) << c.what;
        std::size_t next = 0;
        for (const Probe& probe : c.probes) {
            // Clicks at or before the probe's time come first, each after the resets due by then.
            while (next < c.clicksMs.size() && c.clicksMs[next] <= probe.atMs) {
                flash.advanceTo(c.clicksMs[next]);
                flash.click(c.clicksMs[next]);
                ++next;
            }
            flash.advanceTo(probe.atMs);
            EXPECT_EQ(flash.copied(), probe.copied) << c.what << " at " << probe.atMs << " ms";
        }
    }
}

TEST(CopyFlash, NextResetFollowsTheClicks) {
    CopyFlash flash;
    EXPECT_FALSE(flash.nextResetMs());
    EXPECT_EQ(flash.click(100), 1700);
    EXPECT_EQ(flash.click(1100), 2700);
    EXPECT_EQ(flash.nextResetMs(), 1700);
    flash.advanceTo(1700);
    EXPECT_EQ(flash.nextResetMs(), 2700);
    flash.advanceTo(2700);
    EXPECT_FALSE(flash.nextResetMs());
}

}  // namespace
}  // namespace velvane::panels
