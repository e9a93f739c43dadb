/*
 * Pins the byte layout of the guest mute, kick and hard-resync records, and the 180-second
 * cooldown that follows a kick. The record tests write a value, compare the bytes with the raw id
 * plus a short tail, then read full and shortened copies back. The cooldown tests pass in both the
 * kick time and the current time, so their fixed-date checks do not wait on a real clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "protocol/guest_kick_cooldown.h"
#include "protocol/moderation_records.h"

namespace velvane::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

const Uuid kGuest = *Uuid::parse("0f0e0d0c-0b0a-0908-0706-050403020100");

// The 16 id bytes come first, with no tag or length ahead of them, so withID({2, 1}) is an 18-byte
// record.
Bytes withID(std::initializer_list<std::uint8_t> tail) {
    Bytes b;
    b.reserve(16 + tail.size());
    for (auto byte : kGuest.bytes()) b.push_back(byte);
    for (auto byte : tail) b.push_back(byte);
    return b;
}

TEST(ModerationRecords, MuteNeedsBothBytes) {
    WireWriter w;
    GuestMuteWire{kGuest, 2, 1}.write(w);
    EXPECT_EQ(w.bytes(), withID({2, 1}));
    const Bytes seventeen = withID({2});
    WireReader r17(seventeen);
    EXPECT_FALSE(GuestMuteWire::read(r17));
    const Bytes eighteen = withID({2, 1});
    WireReader r18(eighteen);
    EXPECT_EQ(GuestMuteWire::read(r18), (GuestMuteWire{kGuest, 2, 1}));
}

TEST(ModerationRecords, KickNeedsItsReason) {
    WireWriter w;
    GuestKickWire{kGuest, 0}.write(w);
    EXPECT_EQ(w.bytes(), withID({0}));
    const Bytes sixteen = withID({});
    WireReader r16(sixteen);
    EXPECT_FALSE(GuestKickWire::read(r16));
    WireReader r17(w.bytes());
    EXPECT_EQ(GuestKickWire::read(r17), (GuestKickWire{kGuest, 0}));
}

TEST(ModerationRecords, HardResyncChannelIsOptional) {
    WireWriter w;
    GuestHardResyncWire{kGuest, 4, 1}.write(w);
    EXPECT_EQ(w.bytes(), withID({4, 1}));
    const Bytes seventeen = withID({1});
    WireReader r17(seventeen);
    EXPECT_EQ(GuestHardResyncWire::read(r17), (GuestHardResyncWire{kGuest, 1, 0xFF}));
    const Bytes sixteen = withID({});
    WireReader r16(sixteen);
    EXPECT_FALSE(GuestHardResyncWire::read(r16));
    const Bytes seven = withID({7, 0});
    WireReader r7(seven);
    auto odd = GuestHardResyncWire::read(r7);
    ASSERT_TRUE(odd);
    // An unknown reason is not a read failure. The raw 7 stays in the field and only reasonCode()
    // maps it to 0, while 0 to 4 map to themselves.
    EXPECT_EQ(odd->reason, 7);
    EXPECT_EQ(odd->reasonCode(), 0);
    for (std::uint8_t reason = 0; reason < 5; ++reason) {
        EXPECT_EQ((GuestHardResyncWire{kGuest, reason, 0}.reasonCode()), reason);
    }
}

TEST(KickCooldown, Boundaries) {
    const GuestKickCooldown::Date kickedAt{std::chrono::seconds{1'800'000'000}};
    struct Case {
        const char* name;
        std::chrono::nanoseconds after;
        bool coolingDown;
    };
    const Case cases[] = {
        {"at once", 0s, true},
        {"179.9 s", 179'900ms, true},
        {"a nanosecond short", 180s - 1ns, true},
        {"exactly 180 s", 180s, false},
        {"an hour", 3600s, false},
        {"clock moved back", -30s, true},
    };
    for (const auto& c : cases) {
        GuestKickCooldown cooldown;
        cooldown.recordKick(kGuest, kickedAt);
        // The cast is needed where the clock ticks coarser than a nanosecond. It rounds toward
        // zero, so 180 s less 1 ns still lands below the limit.
        const auto now = kickedAt + std::chrono::duration_cast<GuestKickCooldown::Date::duration>(c.after);
        EXPECT_EQ(cooldown.isCoolingDown(kGuest, now), c.coolingDown) << c.name;
        // Pruning must agree with isCoolingDown: the entry goes at exactly 180 s and stays when
        // the clock has moved back.
        cooldown.pruneExpired(now);
        EXPECT_EQ(cooldown.kickedAt().contains(kGuest), c.coolingDown) << c.name;
    }
}

TEST(KickCooldown, UnknownGuestAndRepeatedKicks) {
    GuestKickCooldown cooldown;
    const GuestKickCooldown::Date t0{std::chrono::seconds{1'800'000'000}};
    EXPECT_FALSE(cooldown.isCoolingDown(kGuest, t0));
    cooldown.recordKick(kGuest, t0);
    cooldown.recordKick(kGuest, t0 + 100s);  // a later kick replaces the date
    // Counted from the first kick, 200 s would be past the limit; counted from the second, only
    // 100 s have gone by. The cooldown then ends at 100 + 180 = 280 s.
    EXPECT_TRUE(cooldown.isCoolingDown(kGuest, t0 + 200s));
    EXPECT_FALSE(cooldown.isCoolingDown(kGuest, t0 + 280s));
    EXPECT_FALSE(cooldown.isCoolingDown(Uuid::random(), t0 + 100s));
}

}  // namespace
}  // namespace velvane::protocol
