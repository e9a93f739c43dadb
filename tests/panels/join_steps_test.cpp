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

// The last step sends guests to the join code only where the panel shows one: not in the setup
// preview, nor at a party without a private address (no code is made then).
TEST(JoinSteps, TheLastStepOffersTheJoinCodeOnlyWhenOneIsShown) {
    const auto withCode = hostJoinSteps(true);
    const auto withoutCode = hostJoinSteps(false);
    ASSERT_EQ(withCode.size(), 4u);
    ASSERT_EQ(withoutCode.size(), 4u);
    EXPECT_EQ(withCode[3].detail,
              "The Bonjour name you set here is what guests tap on the join screen. If it doesn\u2019t show up, "
              "they can type the join code next to the QR.");
    EXPECT_EQ(withoutCode[3].detail, "The Bonjour name you set here is what guests tap on the join screen.");
    EXPECT_EQ(withoutCode[3].title, withCode[3].title);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(withoutCode[i], withCode[i]);
    for (const auto& step : withoutCode) EXPECT_EQ(std::string(step.detail).find("join code"), std::string::npos);
}

// The network step speaks of this computer, not of another platform's machine.
TEST(JoinSteps, TheNetworkStepNamesThisComputer) {
    EXPECT_EQ(hostJoinSteps()[1].detail,
              "Same network as this computer. Cellular and isolated guest Wi-Fi cannot find the DJ.");
}

}  // namespace
}  // namespace velvane::panels
