// Guest grades and lists: the link grade at its boundaries (sync quality: the roster's tests), the drifting
// and weak lists, the room's sync quality and the mute test.
#include "engine/guest_grades.h"
#include "engine/support_values.h"

#include <gtest/gtest.h>

namespace velvane::engine {
namespace {

// Fills guest records by hand and checks the functions that grade a link, pick drifting and weak
// guests, rate the whole room, read the mute bits and choose a display name. No engine or clock
// takes part; each test sets a few fields, leaves the rest at their defaults and compares the
// result. Round trips are given in milliseconds and stored as whole nanoseconds, so 25.0 becomes
// 25,000,000.
GuestInfo link(std::uint32_t lost, std::uint32_t expected, double rttMs) {
    GuestInfo g;
    g.packetsLost = lost;
    g.packetsExpected = expected;
    g.rttNs = static_cast<std::uint64_t>(rttMs * 1'000'000.0);
    return g;
}

// The worse of loss and round trip decides: 4 of 1000 lost is grade 1 at 24.9 ms but 2 at 25.0 ms,
// and 5 of 1000 is 2 even at 24.9 ms. A slow link alone stops at 3 (300 ms), while 8 % lost gives
// 4 at 1 ms. With nothing expected the grade is 0, whatever the round trip.
TEST(GuestGrades, LinkGradeBoundaries) {
    struct Case {
        std::uint32_t lost, expected;
        double rttMs;
        int grade;
    };
    const Case cases[] = {
        {0, 0, 500, 0},      {4, 1000, 24.9, 1},  {5, 1000, 24.9, 2},  {4, 1000, 25.0, 2},  {19, 1000, 59.9, 2},
        {20, 1000, 10, 3},   {4, 1000, 60.0, 3},  {79, 1000, 300, 3},  {80, 1000, 1, 4},    {1000, 1000, 1, 4},
        {0, 1, 0, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(linkGrade(link(c.lost, c.expected, c.rttMs)), c.grade)
            << c.lost << "/" << c.expected << " at " << c.rttMs << " ms";
    }
    EXPECT_EQ(linkGradeLabel(0), "Joining");
    EXPECT_EQ(linkGradeLabel(1), "Excellent");
    EXPECT_EQ(linkGradeLabel(2), "Good");
    EXPECT_EQ(linkGradeLabel(3), "Spotty");
    EXPECT_EQ(linkGradeLabel(4), "Poor");
}

TEST(GuestGrades, DriftingAndWeakListsKeepRosterOrder) {
    std::vector<GuestInfo> guests(6);
    // Each name is the guest's index, so a joined string shows both who was picked and in what
    // order.
    for (std::size_t i = 0; i < guests.size(); ++i) guests[i].name = std::to_string(i);
    guests[0].late = 7;              // not drifting
    guests[1].late = 8;              // drifting
    guests[2].renderStalls = 1;      // drifting
    guests[3] = link(5, 1000, 1);    // weak: 0.5 % lost
    // link() returns a new record, so the name set above is lost and must be given again.
    guests[3].name = "3";
    guests[4] = link(4, 1000, 1);    // not weak
    guests[4].name = "4";
    guests[4].dropped = 1;           // weak after all
    guests[5].underruns = 3;         // nothing expected: not weak
    auto names = [](const std::vector<GuestInfo>& list) {
        std::string out;
        for (const auto& g : list) out += g.name;
        return out;
    };
    EXPECT_EQ(names(driftingGuests(guests)), "12");
    EXPECT_EQ(names(weakConnectionGuests(guests)), "34");

    guests[1].channel = VelvaneChannel::blue;
    guests[4].channel = VelvaneChannel::blue;
    guests[0].channel = VelvaneChannel::red;
    EXPECT_EQ(names(guestsOn(guests, VelvaneChannel::blue)), "14");
    EXPECT_TRUE(guestsOn(guests, VelvaneChannel::green).empty());
}

// Two limits apply: three drifting guests are poor even at 15 % (3 of 20), and fewer are poor from
// a quarter of the subscribed guests up.
TEST(GuestGrades, RoomSyncQuality) {
    struct Case {
        int drifting, seatedCalm;
        bool driftersSeated;
        GuestSyncQuality quality;
    };
    using Q = GuestSyncQuality;
    const Case cases[] = {
        {0, 10, true, Q::good},  {2, 8, true, Q::fair},    // 2 of 10
        {3, 17, true, Q::poor},  {1, 1, true, Q::poor},    // 3 of 20; 1 of 2
        {2, 0, false, Q::fair},  {3, 0, false, Q::poor},   // nobody subscribed
        {1, 3, true, Q::poor},   {1, 4, true, Q::fair},    // exactly a quarter; below
    };
    for (const auto& c : cases) {
        std::vector<GuestInfo> guests;
        for (int i = 0; i < c.drifting; ++i) {
            GuestInfo g;
            g.driftCorrections = 1;
            // Drifters sit on red and calm guests on green, so the share must be taken over the
            // room: 1 of 5 is fair, though red alone would be 1 of 1.
            if (c.driftersSeated) g.channel = VelvaneChannel::red;
            guests.push_back(g);
        }
        for (int i = 0; i < c.seatedCalm; ++i) {
            GuestInfo g;
            g.channel = VelvaneChannel::green;
            guests.push_back(g);
        }
        EXPECT_EQ(overallSyncQuality(guests), c.quality) << c.drifting << " drifting, " << c.seatedCalm << " calm";
    }
}

TEST(GuestGrades, MuteTestAndPlaceholderNames) {
    GuestInfo g;
    g.mutedMask = 0xFF;
    EXPECT_TRUE(isMuted(g, VelvaneChannel::blue));
    EXPECT_TRUE(isMuted(g, std::uint8_t{7}));
    // The mask has eight bits, so channel numbers from 8 up must read as not muted.
    EXPECT_FALSE(isMuted(g, std::uint8_t{8}));
    EXPECT_FALSE(isMuted(g, std::uint8_t{255}));
    g.mutedMask = 0b010;
    EXPECT_FALSE(isMuted(g, VelvaneChannel::red));
    EXPECT_TRUE(isMuted(g, VelvaneChannel::green));

    const auto id = *protocol::Uuid::parse("3f2a9c1d-0000-4000-8000-000000000000");
    // Placeholder names match whatever their case or outer spaces, and give way to the id's first
    // six hex digits in capitals.
    for (const std::string name : {"iPhone", "  IPHONE \n", "", "guest", " Anonymous"}) {
        EXPECT_EQ(guestDisplayName(name, id), "Guest 3F2A9C") << name;
    }
    EXPECT_EQ(guestDisplayName("  Mia ", id), "Mia");
}

}  // namespace
}  // namespace velvane::engine
