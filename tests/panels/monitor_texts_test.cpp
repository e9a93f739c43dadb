/*
 * Checks the help and the name of the monitor, mute and solo buttons, which are worked out from a
 * channel and an on flag. The monitor button's help also takes an optional blocked reason: the
 * first test leaves it out to see the ordinary wording, the second passes the engine's own text
 * and expects it back unchanged.
 */
#include "panels/monitor_texts.h"

#include "engine/control_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace velvane::panels {
namespace {

using protocol::VelvaneChannel;

// Each button's help and name in each state, for every channel word.
TEST(MonitorTexts, HelpAndNamePerState) {
    struct Case {
        const char* what;
        VelvaneChannel channel;
        bool on;
        std::string monitorHelp, monitorName, muteHelp, muteName, soloHelp, soloName;
    };
    // One flag drives all three buttons of a row, so their on states are checked together. When
    // on, each text names the way back, and solo differs between its two: the help says "Stop
    // soloing", the name "Stop solo".
    const Case cases[] = {
        {"off", VelvaneChannel::red, false, "Monitor RED", "Monitor RED",
         "Mute RED in your headphones. Monitor only, guests unaffected", "Mute monitoring RED",
         "Solo RED in your headphones. Monitor only, guests unaffected", "Solo RED"},
        {"active, muted, soloed", VelvaneChannel::green, true, "Stop monitoring GREEN", "Stop monitoring GREEN",
         "Unmute GREEN in your headphones. Monitor only, guests unaffected", "Unmute monitoring GREEN",
         "Stop soloing GREEN. Monitor only, guests unaffected", "Stop solo GREEN"},
        {"blue off", VelvaneChannel::blue, false, "Monitor BLUE", "Monitor BLUE",
         "Mute BLUE in your headphones. Monitor only, guests unaffected", "Mute monitoring BLUE",
         "Solo BLUE in your headphones. Monitor only, guests unaffected", "Solo BLUE"},
    };
    for (const auto& c : cases) {
        // The reason must be nullopt here, because a given one replaces the whole help text.
        EXPECT_EQ(monitorButtonHelp(c.channel, c.on, std::nullopt), c.monitorHelp) << c.what;
        EXPECT_EQ(monitorButtonName(c.channel, c.on), c.monitorName) << c.what;
        EXPECT_EQ(monitorMuteHelp(c.channel, c.on), c.muteHelp) << c.what;
        EXPECT_EQ(monitorMuteName(c.channel, c.on), c.muteName) << c.what;
        EXPECT_EQ(monitorSoloHelp(c.channel, c.on), c.soloHelp) << c.what;
        EXPECT_EQ(monitorSoloName(c.channel, c.on), c.soloName) << c.what;
    }
}

// A blocked channel's help is the engine's reason, active or not; its name stays the action's.
TEST(MonitorTexts, BlockedReasonIsTheHelpButNotTheName) {
    for (const bool active : {false, true}) {
        EXPECT_EQ(monitorButtonHelp(VelvaneChannel::red, active, engine::kMonitorBlockedText),
                  engine::kMonitorBlockedText);
        // The name function takes no reason, so a blocked button is still named by its action.
        EXPECT_EQ(monitorButtonName(VelvaneChannel::red, active), active ? "Stop monitoring RED" : "Monitor RED");
    }
}

}  // namespace
}  // namespace velvane::panels
