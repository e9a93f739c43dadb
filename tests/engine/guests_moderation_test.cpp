// The host's and DJs' moderation on the real engine (roster fed as the core would feed it),
// the resync pause, the party log's cap and export, and the superlatives' input.
#include "engine/helpers/engine_fixture.h"
#include "engine/helpers/engine_test_access.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velvane::engine {
namespace {

using namespace std::chrono_literals;
using network::HostGuestRecord;
using protocol::Uuid;
using protocol::VelvaneMessage;
using testing::EngineFixture;

// Calls the moderation code directly on a real engine and checks the roster, the resync pause, the
// party log and the awards. Guest records go in as whole snapshots and DJ orders go straight to
// their handler, so no peers or sockets are needed. Orders change the published state and add
// party events, which the tests compare as kind and detail in the order written. Time is virtual
// and moves only when a test advances it. Records built here carry just an id, a name and a
// channel.
HostGuestRecord record(const std::string& name, const Uuid& id, std::optional<VelvaneChannel> channel) {
    HostGuestRecord r;
    r.id = id;
    r.name = name;
    r.channel = channel;
    return r;
}

// Joins and sync-quality lines come from feeding the roster and from time passing, so they are
// left out and a test can compare the full list of moderation events.
std::vector<std::pair<std::string, std::string>> events(const HostPublishedState& s) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : s.logs.partyEvents) {
        if (e.kind != "guest-join" && e.kind != "sync-quality") out.emplace_back(e.kind, e.detail);
    }
    return out;
}

class Moderation : public ::testing::Test {
protected:
    void SetUp() override {
        f.prepare();
        f.startParty("Roof");
        // One guest on red, two on blue and none on green; the counts in the "everyone" events
        // rest on this. The padded " iPhone " is a placeholder name, so its events must show
        // "Guest 3F2A9C" instead.
        roster = {record("Anna", anna, VelvaneChannel::red), record(" iPhone ", phone, VelvaneChannel::blue),
                  record("Ben", ben, VelvaneChannel::blue)};
        apply(roster);
    }
    // Each call hands over a complete roster, so a guest is removed by leaving the record out.
    void apply(const std::vector<HostGuestRecord>& records) {
        f.onMain([&](HostEngine& e) { EngineTestAccess::guestEvents(e).applyGuestRecords(records); });
    }
    // The guest must be in the roster, as the search result is used directly; ask inRoster about
    // someone who may be gone.
    GuestInfo info(const Uuid& id) {
        return f.read([&](HostEngine& e) {
            const auto& g = e.state().guests.guests;
            return *std::find_if(g.begin(), g.end(), [&](const GuestInfo& x) { return x.id == id; });
        });
    }
    bool inRoster(const Uuid& id) {
        const auto s = f.state();
        return std::any_of(s.guests.guests.begin(), s.guests.guests.end(), [&](const GuestInfo& g) { return g.id == id; });
    }
    // A DJ in the hub, seated on `channel` (none: pending).
    Uuid dj(std::optional<VelvaneChannel> channel) {
        // The hello comes first even for a seated DJ, because approval works on a DJ the hub
        // already knows.
        const auto id = Uuid::random();
        f.onMain([&](HostEngine& e) {
            (void)e.seats().djSeats().hello(id, "Booth");
            if (channel) {
                ASSERT_TRUE(e.seats().djSeats().approve(id, channel).ok());
            }
        });
        return id;
    }
    // The sender's id is passed beside the message, so a test can speak as a pending, seated or
    // unknown DJ.
    void fromDJ(const Uuid& id, const VelvaneMessage& message) {
        f.onMain([&](HostEngine& e) { EngineTestAccess::guestEvents(e).handleDJGuestModeration(id, message); });
    }
    bool resyncEveryone(VelvaneChannel channel) {
        return f.read([&](HostEngine& e) { return e.guests().resyncEveryone(channel); });
    }
    // Gives the host time at which the channel's pause ends, or nothing when no pause is running.
    std::optional<platform::HostNanos> pausedUntil(VelvaneChannel channel) {
        return f.read([&](HostEngine& e) { return e.guests().resyncEveryonePausedUntil(channel); });
    }
    // Reads the engine's host clock, the one the pause is measured on, so expected ends can be
    // written as a start plus a duration.
    platform::HostNanos now() {
        return f.read([](HostEngine& e) { return e.environment().hostClock.nowNs(); });
    }
    static platform::HostNanos ns(std::chrono::nanoseconds d) { return static_cast<platform::HostNanos>(d.count()); }

    EngineFixture f;
    const Uuid anna = Uuid::random();
    // Fixed because its first six hex digits appear in expected names; the other ids are never
    // printed and can be random.
    const Uuid phone = *Uuid::parse("3f2a9c11-2222-4333-8444-555566667777");
    const Uuid ben = Uuid::random();
    std::vector<HostGuestRecord> roster;
};

TEST_F(Moderation, MuteToggleKickAndResyncLogUnderDisplayNames) {
    // Anna listens on red, yet the host may mute her on green: the host's mute is not tied to the
    // guest's current channel. Green is bit 1, hence 0b010.
    f.onMain([&](HostEngine& e) { e.guests().toggleGuestMute(e.state().guests.guests[0], VelvaneChannel::green); });
    EXPECT_EQ(info(anna).mutedMask, 0b010);  // the card shows it before the next snapshot
    // The guest is read from the state again, so the call sees the bit set a moment ago and clears
    // it.
    f.onMain([&](HostEngine& e) { e.guests().toggleGuestMute(e.state().guests.guests[0], VelvaneChannel::green); });
    EXPECT_EQ(info(anna).mutedMask, 0);

    // A copy taken while the guest is present. It serves again after the kick, and its mask is
    // still 0, so that late toggle is logged as a mute.
    const auto phoneInfo = info(phone);
    f.onMain([&](HostEngine& e) { e.guests().resyncGuest(phoneInfo, VelvaneChannel::blue); });
    f.onMain([&](HostEngine& e) { e.guests().kickGuest(phoneInfo); });
    EXPECT_FALSE(inRoster(phone));
    // The next snapshot without the kicked guest logs no leave.
    apply({roster[0], roster[2]});
    // A guest who already left: nothing changes, the line is still written.
    f.onMain([&](HostEngine& e) { e.guests().toggleGuestMute(phoneInfo, VelvaneChannel::red); });

    EXPECT_EQ(events(f.state()), (std::vector<std::pair<std::string, std::string>>{
                                     {"guest-mute", "Anna GREEN"},
                                     {"guest-unmute", "Anna GREEN"},
                                     {"hard-resync-host", "Guest 3F2A9C BLUE"},
                                     {"guest-kick", "Guest 3F2A9C"},
                                     {"guest-mute", "Guest 3F2A9C RED"},
                                 }));
}

TEST_F(Moderation, ResyncEveryonePausesTenSecondsPerChannel) {
    const auto t0 = now();
    EXPECT_EQ(pausedUntil(VelvaneChannel::blue), std::nullopt);
    EXPECT_TRUE(resyncEveryone(VelvaneChannel::blue));
    f.advance(9900ms);
    EXPECT_FALSE(resyncEveryone(VelvaneChannel::blue));  // refused, and not logged
    // The refused call did not extend the pause: it still ends ten seconds after the first one.
    EXPECT_EQ(pausedUntil(VelvaneChannel::blue), t0 + ns(10s));
    EXPECT_TRUE(resyncEveryone(VelvaneChannel::green));  // an empty channel still counts
    f.advance(100ms);
    // At exactly 10.0 s the pause is over; the end itself no longer counts as paused.
    EXPECT_EQ(pausedUntil(VelvaneChannel::blue), std::nullopt);
    // Green was resynced at 9.9 s, so its own pause runs to 19.9 s, untouched by blue's.
    EXPECT_EQ(pausedUntil(VelvaneChannel::green), t0 + ns(19900ms));
    EXPECT_TRUE(resyncEveryone(VelvaneChannel::blue));
    EXPECT_EQ(pausedUntil(VelvaneChannel::blue), t0 + ns(20s));
    // Five calls were made so far but only those carried out are logged, with the number of guests
    // on the channel in brackets.
    EXPECT_EQ(events(f.state()), (std::vector<std::pair<std::string, std::string>>{
                                     {"hard-resync-host", "everyone BLUE (2)"},
                                     {"hard-resync-host", "everyone GREEN (0)"},
                                     {"hard-resync-host", "everyone BLUE (2)"},
                                 }));
    // The next party starts without a pause.
    f.onMain([](HostEngine& e) { e.newParty(); });
    f.advance(1s);
    f.startParty("Roof");
    EXPECT_EQ(pausedUntil(VelvaneChannel::blue), std::nullopt);
    EXPECT_TRUE(resyncEveryone(VelvaneChannel::blue));
}

// Fault: the pause was measured on wall-clock dates, so setting the clock back held "Resync
// everyone" for as long as the jump, and setting it forward ended the pause at once.
TEST_F(Moderation, TheResyncPauseIsHostTimeWhateverTheWallClockDoes) {
    struct Jump {
        const char* name;
        std::chrono::hours by;
        VelvaneChannel channel;
    };
    // Each jump has its own channel, so the pause that the first round leaves running cannot
    // affect the second.
    for (const auto& jump : {Jump{"back", -2h, VelvaneChannel::red}, Jump{"forward", 2h, VelvaneChannel::blue}}) {
        SCOPED_TRACE(jump.name);
        const auto t0 = now();
        ASSERT_TRUE(resyncEveryone(jump.channel));
        auto& clock = f.loop().clock();
        // Two hours is far beyond the ten-second pause, so any use of wall time would show: the
        // pause would last for hours or end at once.
        clock.setWall(clock.now() + jump.by);
        f.advance(5s);
        EXPECT_FALSE(resyncEveryone(jump.channel));
        EXPECT_EQ(pausedUntil(jump.channel), t0 + ns(10s));
        // 5 s and 5 s make the full ten on host time, which the jump did not move.
        f.advance(5s);
        EXPECT_EQ(pausedUntil(jump.channel), std::nullopt);
        EXPECT_TRUE(resyncEveryone(jump.channel));
    }
    EXPECT_EQ(events(f.state()), (std::vector<std::pair<std::string, std::string>>{
                                     {"hard-resync-host", "everyone RED (1)"},
                                     {"hard-resync-host", "everyone RED (1)"},
                                     {"hard-resync-host", "everyone BLUE (2)"},
                                     {"hard-resync-host", "everyone BLUE (2)"},
                                 }));
}

// Fault: a DJ's moderation must be carried out only for a seated DJ, on its own channel's guests.
TEST_F(Moderation, DJModerationOnlyFromASeatedDJOnItsOwnChannel) {
    // Two DJs, one without a seat and one on red. The first block of orders must change nothing;
    // the second must be carried out, save for the repeated resync.
    const auto pending = dj(std::nullopt);
    const auto red = dj(VelvaneChannel::red);
    const auto mute = [](const Uuid& g, std::uint8_t channel, std::uint8_t muted) {
        return VelvaneMessage(VelvaneMessage::GuestMute{{g, channel, muted}});
    };
    const auto kick = [](const Uuid& g) { return VelvaneMessage(VelvaneMessage::GuestKick{{g, 0}}); };
    const auto resync = [](const Uuid& g, std::uint8_t reason, std::uint8_t channel) {
        return VelvaneMessage(VelvaneMessage::GuestHardResync{{g, reason, channel}});
    };

    fromDJ(pending, kick(anna));                    // no seat
    fromDJ(pending, mute(anna, 0, 1));
    fromDJ(Uuid::random(), kick(anna));             // unknown DJ
    fromDJ(red, mute(ben, 2, 1));                   // a blue guest
    fromDJ(red, mute(anna, 2, 1));                  // a red guest, but on blue
    fromDJ(red, kick(ben));
    fromDJ(red, resync(ben, 0, 255));
    // Reason 4 addresses the whole channel, so the channel number decides: Anna is on red, but the
    // order is for blue and is refused.
    fromDJ(red, resync(anna, 4, 2));                // everyone on blue
    EXPECT_TRUE(inRoster(anna));
    EXPECT_TRUE(inRoster(ben));
    // Refused orders leave no party event; they show up only in the engine's log, counted at the
    // end.
    EXPECT_TRUE(events(f.state()).empty());

    fromDJ(red, mute(anna, 0, 1));
    fromDJ(red, mute(anna, 0, 0));
    fromDJ(red, mute(Uuid::random(), 0, 1));        // never seen: "Guest"
    fromDJ(red, resync(anna, 0, 255));              // the guest's channel
    fromDJ(red, resync(anna, 4, 0));
    fromDJ(red, resync(anna, 4, 0));                // within 10 s: not again
    // Comes last because the orders before it need Anna in the roster.
    fromDJ(red, kick(anna));
    EXPECT_FALSE(inRoster(anna));
    apply({roster[1], roster[2]});
    // Seven orders give six lines, as the second "everyone" falls within the pause. The snapshot
    // without Anna adds no line after her kick.
    EXPECT_EQ(events(f.state()), (std::vector<std::pair<std::string, std::string>>{
                                     {"guest-mute", "Anna RED"},
                                     {"guest-unmute", "Anna RED"},
                                     {"guest-mute", "Guest RED"},
                                     {"hard-resync-host", "Anna RED"},
                                     {"hard-resync-host", "everyone RED (1)"},
                                     {"guest-kick", "Anna"},
                                 }));
    EXPECT_GE(f.countLog("dj moderation refused"), 6u);
}

TEST_F(Moderation, SuperlativesFromGuestsWithLobbyStatistics) {
    protocol::MiniGameStatsSummary stats;
    stats.games[protocol::MiniGameID::danceRun].plays = 9;
    stats.games[protocol::MiniGameID::danceRun].best = 1200;
    // Works on a copy, and only the guest at index 1 gets statistics, so the winner can be no one
    // else.
    auto withStats = roster;
    withStats[1].gameStats = stats;
    apply(withStats);
    const auto awards = f.read([](HostEngine& e) { return e.guests().partySuperlatives(); });
    ASSERT_FALSE(awards.highScoreHeroes.empty());
    // Awards use the display name, so the placeholder "iPhone" does not appear here either.
    EXPECT_EQ(awards.highScoreHeroes[0].winner, "Guest 3F2A9C");
    EXPECT_EQ(awards.highScoreHeroes[0].score, 1200);
}

TEST(PartyLog, KeepsTheNewest2000AndExportsUnderThePartyName) {
    EngineFixture f;
    f.prepare();
    f.startParty("Roof");
    f.onMain([](HostEngine& e) {
        // One more than the log holds: 2001 events leave 2 to 2001, and whatever was logged when
        // the party started is pushed out as well.
        for (int i = 1; i <= 2001; ++i) e.logPartyEvent("test", std::to_string(i));
    });
    auto s = f.state();
    ASSERT_EQ(s.logs.partyEvents.size(), 2000u);
    EXPECT_EQ(s.logs.partyEvents.front().detail, "2");
    f.onMain([](HostEngine& e) {
        for (int i = 2002; i <= 2500; ++i) e.logPartyEvent("test", std::to_string(i));
    });
    s = f.state();
    ASSERT_EQ(s.logs.partyEvents.size(), 2000u);
    // After 2500 events the oldest one kept is 2500 - 2000 + 1 = 501.
    EXPECT_EQ(s.logs.partyEvents.front().detail, "501");
    EXPECT_EQ(s.logs.partyEvents.back().detail, "2500");

    f.onMain([](HostEngine& e) {
        e.edit(StateGroup::party, [](HostPublishedState& st) {
            // With the advertised name empty, the export has to take the party name for its
            // heading.
            st.party.advertisedName.clear();
            st.party.partyName = "Attic";
        });
    });
    const auto text = f.read([](HostEngine& e) { return e.tools().partyLogExportText(); });
    EXPECT_NE(text.find("party\tAttic\n"), std::string::npos);
    EXPECT_NE(text.find("\ttest\t2500\n"), std::string::npos);
    // Event 500 is the newest one dropped. The tab before the number keeps the search from
    // matching 1500 or 2500, which are still there.
    EXPECT_EQ(text.find("\ttest\t500\n"), std::string::npos);
}

}  // namespace
}  // namespace velvane::engine
