#include "panels/link_panel_text.h"

#include <gtest/gtest.h>

namespace velvane::panels {
namespace {

using network::GuestSignalQuality;

// The warning needs both: the owner's permission (the DJ page) and a far side on another subnet.
TEST(LinkPanelText, SubnetWarningNeedsTheOwnerAndADifferentSubnet) {
    struct Case {
        bool warnSubnet, differentSubnet, shown;
    };
    const Case cases[] = {
        {false, false, false},
        {false, true, false},  // the host never warns, whatever the record says
        {true, false, false},
        {true, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(showsSubnetWarning(c.warnSubnet, c.differentSubnet), c.shown)
            << "warn " << c.warnSubnet << ", different " << c.differentSubnet;
    }
    EXPECT_EQ(kSubnetWarning, "Different network than the host \u2014 join the same Wi-Fi.");
}

TEST(LinkPanelText, QualityDotColoursAndNames) {
    struct Case {
        GuestSignalQuality quality;
        const char* name;
        Rgb colour;
    };
    const Case cases[] = {
        {GuestSignalQuality::good, "good", {0.188, 0.89, 0.478}},
        {GuestSignalQuality::ok, "ok", {1.0, 0.839, 0.039}},
        {GuestSignalQuality::weak, "weak", {1.0, 0.176, 0.333}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qualityDotColour(c.quality), c.colour) << c.name;
        EXPECT_EQ(qualityName(c.quality), c.name);
        EXPECT_EQ(qualityFromName(c.name), c.quality);
    }
    EXPECT_FALSE(qualityFromName("Good"));
    EXPECT_FALSE(qualityFromName(""));
}

// What the log area shows is what Copy copies: an empty log copies the placeholder too.
TEST(LinkPanelText, EmptyLogShowsAndCopiesThePlaceholder) {
    EXPECT_EQ(connectionLogShownText(""), "No connection events yet.");
    EXPECT_EQ(connectionLogShownText("12:00:01 Bonjour published"), "12:00:01 Bonjour published");
}

}  // namespace
}  // namespace velvane::panels
