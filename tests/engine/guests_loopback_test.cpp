// Guests, a DJ and reactions over loopback on the real engine and core, on virtual time.
#include "engine/helpers/engine_fixture.h"
#include "engine/helpers/engine_test_access.h"

#include <gtest/gtest.h>

namespace velvane::engine {
namespace {

using namespace std::chrono_literals;
using protocol::Uuid;
using protocol::VelvaneMessage;
using T = protocol::VelvaneMessageType;
using testing::EngineFixture;

// Runs the engine with two guests and a DJ as scripted peers over loopback, and checks what
// reaches their sockets, the roster and the party log. Setup leaves one guest on red, one on blue
// and the DJ waiting for approval, so a test must seat the DJ before its orders count. An expected
// message is awaited; an absent one is shown by letting virtual time run and counting all that was
// collected. Counting goes by message, not by datagram, since one datagram can hold several.
std::size_t count(const std::vector<std::vector<std::uint8_t>>& datagrams, T type) {
    std::size_t n = 0;
    for (const auto& bytes : datagrams) {
        for (const auto& message : VelvaneMessage::decodeAll(bytes)) n += message.messageType() == type ? 1 : 0;
    }
    return n;
}

class GuestsLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        f.prepare();
        f.startParty("Roof");
        f.confirmPublished();
        red = f.guest();
        blue = f.guest();
        red->hello("Rita");
        blue->hello("Bo");
        red->subscribe(0);
        blue->subscribe(2);
        dj = f.guest();
        dj->djHello("Booth");
        // Hello and subscribe are separate messages, so two roster entries are not enough: both
        // must have a channel too, and the DJ must be pending.
        ASSERT_TRUE(f.waitUntil([&] {
            const auto s = f.state();
            return s.guests.guests.size() == 2 && s.guests.guests[0].channel && s.guests.guests[1].channel &&
                   s.djs.pendingDJs.size() == 1;
        }));
        // Traffic from joining is thrown away here, so later counts see only what the test itself
        // caused.
        drain();
    }
    // Empties every peer's socket.
    void drain() {
        for (auto* peer : {red.get(), blue.get(), dj.get()}) (void)peer->collect(50ms, f.pump());
    }
    // Approves the DJ that setup left pending; its hello must have arrived first.
    void seatDJ(VelvaneChannel channel) {
        f.onMain([&](HostEngine& e) { ASSERT_TRUE(e.seats().djSeats().approve(dj->id(), channel).ok()); });
    }
    // Takes a fresh state on each call, so it can be polled inside waitUntil.
    bool inRoster(const Uuid& id) {
        const auto s = f.state();
        return std::any_of(s.guests.guests.begin(), s.guests.guests.end(), [&](const GuestInfo& g) { return g.id == id; });
    }
    std::size_t partyEvents(const std::string& kind) {
        const auto s = f.state();
        return static_cast<std::size_t>(std::count_if(s.logs.partyEvents.begin(), s.logs.partyEvents.end(),
                                                      [&](const auto& e) { return e.kind == kind; }));
    }

    EngineFixture f;
    // Declared after the fixture, so the peers are destroyed before the engine they talk to.
    std::unique_ptr<network::testing::ScriptedPeer> red, blue, dj;
};

TEST_F(GuestsLoopback, AReactionReachesEveryPeerInABatchWithinAQuarterSecondFlush) {
    red->send(VelvaneMessage::Reaction{red->id(), 0, "\U0001F525"});
    // Virtual time stands still until the engine has the reaction, then runs 0.3 s.
    ASSERT_TRUE(f.waitUntil([&] { return f.read([](HostEngine& e) { return EngineTestAccess::reactionIntake(e)->acceptedCount(); }) == 1; },
                            network::testing::kHangBound, 0ms));
    // Just longer than the quarter-second flush, so the batch must have gone out by now.
    f.advance(300ms);
    for (auto* peer : {red.get(), blue.get(), dj.get()}) {
        auto batch = peer->receiveKind<VelvaneMessage::ReactionBatch>(f.pump());
        ASSERT_TRUE(batch) << (peer == dj.get() ? "dj" : peer == red.get() ? "red" : "blue");
        ASSERT_EQ(batch->items.size(), 1u);
        EXPECT_EQ(batch->items[0].emoji, "\U0001F525");
        EXPECT_EQ(batch->items[0].count, 1);
        // One listener each on red and blue; the pending DJ adds to neither.
        EXPECT_EQ(batch->crowd.red, 1);
        EXPECT_EQ(batch->crowd.blue, 1);
    }
    // Nothing pending: the flush sends nothing more; the crowd tick still counts listeners.
    f.advance(1s);
    const auto after = blue->collect(100ms, f.pump());
    EXPECT_EQ(count(after, T::reactionBatch), 0u);
    EXPECT_GE(count(after, T::crowdSnapshot), 1u);
}

TEST_F(GuestsLoopback, APendingDJCannotKick) {
    dj->send(VelvaneMessage::GuestKick{{red->id(), 0}});
    f.advance(1s);
    // A refused kick must leave no trace in three places: on the wire, in the roster and in the
    // party log.
    EXPECT_EQ(count(red->collect(100ms, f.pump()), T::guestKick), 0u);
    EXPECT_TRUE(inRoster(red->id()));
    EXPECT_EQ(partyEvents("guest-kick"), 0u);

    seatDJ(VelvaneChannel::red);
    // The same order as before, so only the seat can explain the different outcome.
    dj->send(VelvaneMessage::GuestKick{{red->id(), 0}});
    ASSERT_TRUE(red->receiveKind<VelvaneMessage::GuestKick>(f.pump()));
    ASSERT_TRUE(f.waitUntil([&] { return !inRoster(red->id()); }));
    EXPECT_EQ(partyEvents("guest-kick"), 1u);
}

TEST_F(GuestsLoopback, ADJOnRedCannotMuteABlueGuest) {
    seatDJ(VelvaneChannel::red);
    dj->send(VelvaneMessage::GuestMute{{blue->id(), 2, 1}});
    // Naming the DJ's own channel does not help: the guest listens on blue, so this order is
    // refused like the one before it.
    dj->send(VelvaneMessage::GuestMute{{blue->id(), 0, 1}});
    f.advance(500ms);
    EXPECT_EQ(count(blue->collect(100ms, f.pump()), T::guestMute), 0u);
    EXPECT_EQ(partyEvents("guest-mute"), 0u);

    dj->send(VelvaneMessage::GuestMute{{red->id(), 0, 1}});
    auto mute = red->receiveKind<VelvaneMessage::GuestMute>(f.pump());
    ASSERT_TRUE(mute);
    EXPECT_EQ(mute->record.muted, 1);
    // The guest can have the message before the event shows in the published state, so the log is
    // polled.
    ASSERT_TRUE(f.waitUntil([&] { return partyEvents("guest-mute") == 1; }));
    EXPECT_EQ(f.state().logs.partyEvents.back().detail, "Rita RED");
}

TEST_F(GuestsLoopback, ResyncEveryoneReachesTheChannelsGuestsAndARefusalSendsNothing) {
    ASSERT_TRUE(f.read([](HostEngine& e) { return e.guests().resyncEveryone(VelvaneChannel::blue); }));
    auto resync = blue->receiveKind<VelvaneMessage::GuestHardResync>(f.pump());
    ASSERT_TRUE(resync);
    // "Everyone" goes out as a message addressed to the guest by id, with reason 4 and the channel
    // number, 2 for blue.
    EXPECT_EQ(resync->record.guestID, blue->id());
    EXPECT_EQ(resync->record.reason, 4);
    EXPECT_EQ(resync->record.channel, 2);
    EXPECT_EQ(count(red->collect(100ms, f.pump()), T::guestHardResync), 0u);

    f.advance(1s);
    EXPECT_FALSE(f.read([](HostEngine& e) { return e.guests().resyncEveryone(VelvaneChannel::blue); }));
    EXPECT_EQ(count(blue->collect(100ms, f.pump()), T::guestHardResync), 0u);
    // Still one event after two calls: the refused one is neither sent nor logged.
    EXPECT_EQ(partyEvents("hard-resync-host"), 1u);
}

TEST_F(GuestsLoopback, ReannouncingTheLiveChannelsTwiceSendsAtMostOnce) {
    // Both calls run in one main-queue task, so no virtual time passes between them.
    f.onMain([](HostEngine& e) {
        e.channels().reannounceChannelsLive();
        e.channels().reannounceChannelsLive();
    });
    f.advance(200ms);
    EXPECT_LE(count(red->collect(100ms, f.pump()), T::hostChannelsLive), 1u);
}

}  // namespace
}  // namespace velvane::engine
