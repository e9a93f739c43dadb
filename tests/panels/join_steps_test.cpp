#include "panels/join_steps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velvane::panels {
namespace {

// Guests follow the steps by their numbers: 1 to 4, in the order shown, each title once.
TEST(JoinSteps, AreNumberedOneToFourInTheOrderGuestsFollowThem) {
    std::vector<std::string> titles;
    int expected = 1;
    for (const HostJoinStep& step : hostJoinSteps()) {
        EXPECT_EQ(step.id, expected++);
        EXPECT_FALSE(step.detail.empty()) << step.title;
        titles.emplace_back(step.title);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Get Velvane", "Join this Wi-Fi", "Allow Local Network",
                                                "Tap the party name"}));
}

// The network step speaks of this computer, not of another platform's machine.
TEST(JoinSteps, TheNetworkStepNamesThisComputer) {
    EXPECT_EQ(hostJoinSteps()[1].detail,
              "Same network as this computer. Cellular and isolated guest Wi-Fi cannot find the DJ.");
}

}  // namespace
}  // namespace velvane::panels
