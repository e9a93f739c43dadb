// The guest roster: order, display names, sync quality, peak, and the party-log events of a
// change. GuestRoster alone, then through the engine's phase rule; and which guest each id
// counts as.
#include "engine/guest_roster.h"
#include "engine/guest_address_book.h"
#include "engine/helpers/engine_fixture.h"
#include "engine/helpers/engine_test_access.h"
#include "network/socket_address.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velvane::engine {
namespace {

using network::HostGuestRecord;
using protocol::Uuid;

// Without an id each record gets a random one, so two records count as different guests even under
// the same name.
HostGuestRecord rosterRecord(const std::string& name, const Uuid& id = Uuid::random(),
                       std::optional<VelvaneChannel> channel = std::nullopt) {
    HostGuestRecord r;
    r.id = id;
    r.name = name;
    r.channel = channel;
    return r;
}

// 1000 frames with an error of 3 ms grade as Good. A record left as rosterRecord() makes it has
// played nothing and grades as Fair, so wrapping it here is what brings about a quality change.
HostGuestRecord good(HostGuestRecord r) {
    r.framesPlayed = 1000;
    r.maxAbsErrorMs = 3;
    return r;
}

std::vector<std::string> names(const std::vector<GuestInfo>& guests) {
    std::vector<std::string> out;
    for (const auto& g : guests) out.push_back(g.name);
    return out;
}

class Roster : public ::testing::Test {
protected:
    platform::VirtualTimeLoop loop;
    // Order matters in this list: main comes from loop, and roster is built from main and
    // collator, so each must be declared before what uses it.
    platform::TaskQueue& main = loop.makeQueue("main");
    RosterCollator collator{"en_US"};
    GuestRoster roster{main, collator};
    std::vector<GuestInfo> guests;
    std::int64_t peak = 0;

    // Passes in the guests and peak of the previous call and stores the new ones, so successive
    // calls in a test act as successive rosters. The work runs on main, the queue the roster was
    // built with, and sync() has finished before events is returned.
    std::vector<RosterEvent> apply(const std::vector<HostGuestRecord>& records) {
        std::vector<RosterEvent> events;
        main.sync([&] {
            auto change = roster.apply(records, guests, peak);
            guests = change.guests;
            peak = change.peakListeners;
            events = change.events;
        });
        return events;
    }
};

TEST(SyncQuality, Boundaries) {
    using Q = GuestSyncQuality;
    struct Case {
        std::uint32_t frames, late, underruns;
        double error;
        Q quality;
    };
    // Late frames count as a share of those played: 4 of 1000 is 0.4 % and good, 5 is fair, 20 is
    // 2 % and poor. One bad reading is enough: 5 underruns are poor even with an error of 5. With
    // no frames played the result is fair whatever the rest says, and an error that is not a
    // number is poor.
    const Case cases[] = {
        {0, 0, 50, 500, Q::fair},      // nothing played yet
        {1000, 0, 0, 19.9, Q::good},   {1000, 0, 0, 20, Q::fair},     // error 20 is not good
        {1000, 4, 0, 5, Q::good},      {1000, 5, 0, 5, Q::fair},      // late 0.5 %
        {1000, 0, 1, 5, Q::fair},      {1000, 0, 4, 49.9, Q::fair},   {1000, 0, 5, 5, Q::poor},
        {1000, 19, 0, 5, Q::fair},     {1000, 20, 0, 5, Q::poor},     // late 2 %
        {1000, 0, 0, 50, Q::poor},     {1000, 0, 0, std::nan(""), Q::poor},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(syncQuality(c.frames, c.late, c.underruns, c.error), c.quality)
            << c.frames << " " << c.late << " " << c.underruns << " " << c.error;
    }
    EXPECT_EQ(syncGrade(Q::good), 1);
    EXPECT_EQ(syncGrade(Q::poor), 3);
}

TEST_F(Roster, SortsCaseInsensitivelyAndKeepsTheCoreOrderForEqualNames) {
    // A fixed id, because the replacement name is made from its first six hex digits in capitals.
    const auto placeholder = *Uuid::parse("3f2a9c11-2222-4333-8444-555566667777");
    apply({rosterRecord("bob"), rosterRecord("Émile"), rosterRecord("Bob"), rosterRecord("alice"), rosterRecord(" iPhone ", placeholder)});
    // É sorts as an e, between b and i, and the leading space of " iPhone " is ignored; a plain
    // byte order would put the space first and É last.
    EXPECT_EQ(names(guests), (std::vector<std::string>{"alice", "bob", "Bob", "Émile", " iPhone "}));
    // The published list keeps the device name as it was sent; the map of names by id is where the
    // replacement appears.
    main.sync([&] { EXPECT_EQ(roster.guestNamesByID().at(placeholder), "Guest 3F2A9C"); });
    // The same two names the other way round: the result follows the order given, so capitals do
    // not decide between equal names.
    apply({rosterRecord("Bob"), rosterRecord("bob")});
    EXPECT_EQ(names(guests), (std::vector<std::string>{"Bob", "bob"}));
}

TEST_F(Roster, JoinLeaveReconnectAndQualityEventsInOrder) {
    const auto a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
    EXPECT_EQ(apply({rosterRecord("Anna", a, VelvaneChannel::green), rosterRecord("Cleo", c)}),
              (std::vector<RosterEvent>{{"guest-join", "Anna GREEN"}, {"guest-join", "Cleo picking a channel"}}));
    // B joins, A leaves, C's quality changes: B's event first, then A's, then C's.
    EXPECT_EQ(apply({good(rosterRecord("Cleo", c)), rosterRecord("Ben", b, VelvaneChannel::blue)}),
              (std::vector<RosterEvent>{{"guest-join", "Ben BLUE"},
                                        {"guest-leave", "Anna"},
                                        {"sync-quality", "Cleo Fair \u2192 Good"}}));
    // A comes back: a reconnect, never a second join.
    EXPECT_EQ(apply({good(rosterRecord("Cleo", c)), rosterRecord("Ben", b), rosterRecord("Anna", a)}),
              (std::vector<RosterEvent>{{"reconnect", "Anna"}}));
    // The last roster held three guests and the two before it two each. Ben also went from blue to
    // no channel in it, which gave no event.
    EXPECT_EQ(peak, 3);
    apply({});
    EXPECT_EQ(peak, 3);  // the peak never falls during a party
}

TEST_F(Roster, KickedGuestLeavesWithoutALeaveAndReturnsAsAReconnect) {
    const auto a = Uuid::random();
    apply({rosterRecord("Anna", a)});
    // Marks the id before the roster without it arrives, so that departure gives no guest-leave.
    main.sync([&] { roster.noteKicked(a); });
    EXPECT_TRUE(apply({}).empty());
    EXPECT_EQ(apply({rosterRecord("Anna", a)}), (std::vector<RosterEvent>{{"reconnect", "Anna"}}));
    // Only one departure is forgiven: the next one is a leave again.
    EXPECT_EQ(apply({}), (std::vector<RosterEvent>{{"guest-leave", "Anna"}}));
}

TEST_F(Roster, PartyStartForgetsEveryBook) {
    const auto a = Uuid::random();
    apply({rosterRecord("Anna", a)});
    // Anna has left by now, so without the reset below her return would be a reconnect and not a
    // join.
    apply({});
    main.sync([&] { roster.resetForParty(); });
    EXPECT_EQ(apply({rosterRecord("Anna", a)}), (std::vector<RosterEvent>{{"guest-join", "Anna picking a channel"}}));
}

TEST(GuestAddressBookTest, EveryIdCountsAsTheFirstGuestAtItsAddress) {
    auto at = [](HostGuestRecord r, const char* host, std::uint16_t port) {
        r.address = *network::sockaddrFromHostPort(host, port);
        return r;
    };
    const auto a = Uuid::random(), b = Uuid::random(), c = Uuid::random(), d = Uuid::random();
    // A and C share both host and port, so C counts as A, who comes first in the list. D has the
    // same host but another port and is a guest of its own.
    const GuestAddressBook book({at(rosterRecord("A", a), "10.0.0.2", 5000), at(rosterRecord("B", b), "10.0.0.3", 5000),
                                 at(rosterRecord("C", c), "10.0.0.2", 5000), at(rosterRecord("D", d), "10.0.0.2", 5001)});
    struct Case {
        Uuid id;
        std::optional<Uuid> countedAs;
        bool counts;
    };
    const Uuid stranger = Uuid::random();
    // countedAs() leads c to a, but counts() is true only for the id that stands for the address,
    // so c is not counted twice. An id not in the book has no guest and does not count.
    const Case cases[] = {{a, a, true}, {b, b, true}, {c, a, false}, {d, d, true}, {stranger, std::nullopt, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(book.countedAs(c.id), c.countedAs) << c.id.upperText();
        EXPECT_EQ(book.counts(c.id), c.counts) << c.id.upperText();
    }
}

TEST(EngineRoster, RecordsOutsideALivePartyChangeNothing) {
    testing::EngineFixture f;
    // prepare() and startParty() were not called, so the record arrives with no party on and must
    // leave roster, peak and log as they were.
    f.onMain([](HostEngine& e) { EngineTestAccess::guestEvents(e).applyGuestRecords({rosterRecord("Anna")}); });
    const auto s = f.state();
    EXPECT_TRUE(s.guests.guests.empty());
    EXPECT_EQ(s.party.peakListeners, 0);
    EXPECT_TRUE(s.logs.partyEvents.empty());
}

// The engine takes a kicked guest off the published roster at once, so the core's next
// roster without it is its departure even though the published one no longer listed it. A
// guest that comes back after its cooldown and leaves again is logged as leaving.
TEST(EngineRoster, AKickedGuestThatReturnsAndLeavesLaterIsLoggedAsLeaving) {
    testing::EngineFixture f;
    f.prepare();
    f.startParty("Roof");
    const auto a = Uuid::random();
    const auto b = Uuid::random();
    // Reads the whole party log each time, so the result holds all the leaves since the start, not
    // just those since the last call.
    auto leaves = [&] {
        std::vector<std::string> out;
        for (const auto& event : f.state().logs.partyEvents) {
            if (event.kind == "guest-leave") out.push_back(event.detail);
        }
        return out;
    };
    auto apply = [&](const std::vector<HostGuestRecord>& records) {
        f.onMain([&](HostEngine& e) { EngineTestAccess::guestEvents(e).applyGuestRecords(records); });
    };
    apply({rosterRecord("Anna", a), rosterRecord("Ben", b)});
    f.onMain([&](HostEngine& e) {
        // A copy, because kickGuest() takes the guest off the published list, which must not
        // change under the loop.
        const auto roster = e.state().guests.guests;
        for (const auto& guest : roster) e.guests().kickGuest(guest);
    });
    EXPECT_TRUE(f.state().guests.guests.empty());
    apply({rosterRecord("Ben", b)});  // Ben's kick crossed a roster that still listed him
    apply({});
    EXPECT_TRUE(leaves().empty()) << "a kick is no leave";
    apply({rosterRecord("Anna", a), rosterRecord("Ben", b)});
    apply({});
    // The kicks were used up by the first departure, so leaving after a return is logged as usual,
    // once for each guest.
    EXPECT_EQ(leaves(), (std::vector<std::string>{"Anna", "Ben"}));
}

}  // namespace
}  // namespace velvane::engine
