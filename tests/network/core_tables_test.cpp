// Guest table, heartbeat prune, coalesced snapshots, mute and kick, in virtual time.
#include "network/helpers/core_harness.h"

#include <gtest/gtest.h>

namespace velvane::network {
namespace {

using namespace std::chrono_literals;
using protocol::VelvaneChannel;
using protocol::VelvaneMessage;
using testing::CoreHarness;
using testing::ScriptedPeer;
using testing::Timing;

// Each test gets its own started core and reads its results from the guest table, the deliveries
// recorded by the harness, the log or a scripted guest's socket. Guests are locals of the test
// bodies, so they are destroyed before the harness member they came from.
class CoreTables : public ::testing::Test {
protected:
    // A failed start is recorded with EXPECT because the ASSERT macros return from the function,
    // which a constructor does not allow. The test body still runs after such a failure.
    CoreTables() : h(Timing::virtualTime) { EXPECT_TRUE(h.start().ok()); }

    // A guest that said hello and subscribed, with every reply read and the snapshot flushed.
    std::unique_ptr<ScriptedPeer> joinedGuest(std::uint8_t channel) {
        auto guest = h.peer();
        guest->hello();
        EXPECT_TRUE(guest->receiveKind<VelvaneMessage::HelloAck>(h.pump()));
        guest->subscribe(channel);
        // The subscription is confirmed through the table. The order of the conditions matters:
        // record and channel may both be empty and must be tested before they are dereferenced.
        EXPECT_TRUE(h.waitUntil([&] {
            auto record = h.guest(guest->id());
            return record && record->channel && protocol::rawValue(*record->channel) == channel;
        }));
        // One second outlasts the 250 ms delivery period, so the join's own delivery is out before
        // a test takes its baseline, and the next change opens a new period.
        h.loop().advance(1s);
        return guest;
    }

    // The pending work is run before returning, so a test can look for the frame, or for its
    // absence, straight away.
    void sendFrame(VelvaneChannel channel, std::uint32_t sequence) {
        const std::vector<std::uint8_t> payload(300, 0x5A);
        h.core->sendAudio(channel, sequence, 123456789, payload, 1);
        h.runPending();
    }

    // `within`: kHangBound where the audio must come, a short window where it must not.
    bool receivesAudio(const ScriptedPeer& guest, std::chrono::milliseconds within = testing::kHangBound) {
        return guest.receiveKind<VelvaneMessage::Audio>(within, h.pump()).has_value();
    }

    CoreHarness h;
};

// The limit is inclusive. The first prune comes at t + 1 s + 4 s = 5 s of silence and keeps the
// guest; the second, one second later at 6 s, drops it.
TEST_F(CoreTables, PruneKeepsAGuestHeardExactlyFiveSecondsAgoAndDropsOneHeardLonger) {
    auto guest = joinedGuest(0);  // last heard at t, clock now t + 1 s
    sendFrame(VelvaneChannel::red, 1);
    EXPECT_TRUE(receivesAudio(*guest));

    h.loop().advance(4s);  // exactly 5.0 s since the guest was heard
    const auto deliveries = h.guestDeliveries().size();
    h.core->pruneStaleGuests();
    h.runPending();
    EXPECT_TRUE(h.guest(guest->id()));
    // This second does two jobs: it gives a delivery wrongly scheduled by the first prune time to
    // appear, and it takes the guest past the limit for the second.
    h.loop().advance(1s);
    EXPECT_EQ(h.guestDeliveries().size(), deliveries) << "a prune that removes nobody publishes nothing";

    h.core->pruneStaleGuests();
    h.runPending();
    EXPECT_FALSE(h.guest(guest->id()));
    EXPECT_EQ(h.countLogs("heartbeat timeout guest=" + guest->id().upperText() + " endpoint=" + guest->endpointText()),
              1u);
    // Dropping the record is not enough: the guest must also leave the red channel's destinations,
    // or audio would still be sent to it.
    sendFrame(VelvaneChannel::red, 2);
    EXPECT_FALSE(receivesAudio(*guest, 500ms));
    h.loop().advance(1s);
    // An emptied table is still published, as one delivery with an empty list. ASSERT guards the
    // back() call below, which is undefined on an empty vector.
    ASSERT_EQ(h.guestDeliveries().size(), deliveries + 1);
    EXPECT_TRUE(h.guestDeliveries().back().guests.empty());
}

TEST_F(CoreTables, ABurstOfChangesReachesTheEngineOnceAQuarterSecondAfterItsFirst) {
    auto guest = joinedGuest(0);
    const auto before = h.guestDeliveries().size();
    // Read before the first report is sent, since the delivery is timed from the first change of
    // the burst.
    const auto burstStart = h.loop().clock().nowNs();
    for (int i = 1; i <= 10; ++i) guest->send(VelvaneMessage::Status{guest->id(), i, 1000, 3});
    // The reports carry offsets 1 to 10, so seeing 10 means the last one is in the table before
    // the clock moves.
    ASSERT_TRUE(h.waitUntil([&] { return h.guest(guest->id())->offsetNs == 10; }));
    h.loop().advance(249ms);
    EXPECT_EQ(h.guestDeliveries().size(), before);
    h.loop().advance(1ms);
    const auto deliveries = h.guestDeliveries();
    ASSERT_EQ(deliveries.size(), before + 1);
    EXPECT_EQ(deliveries.back().atNs, burstStart + 250'000'000);
    ASSERT_EQ(deliveries.back().guests.size(), 1u);
    EXPECT_EQ(deliveries.back().guests[0].offsetNs, 10);
    // A further second shows that the burst left no second delivery behind.
    h.loop().advance(1s);
    EXPECT_EQ(h.guestDeliveries().size(), before + 1);
}

// The figures every guest reports each second (status, playback report) are copied with the
// next delivery, once, not once per report: until then readers share the list they had, which
// never changes. A guest joining is seen at once.
TEST_F(CoreTables, ReportedFiguresAreCopiedOncePerDeliveryAndAJoinAtOnce) {
    auto guest = joinedGuest(0);
    const auto delivered = h.core->guestsSnapshot();
    ASSERT_EQ(delivered->size(), 1u);
    // This compares pointers, not contents: two reads with no change between them must return the
    // very same list.
    EXPECT_EQ(h.core->guestsSnapshot(), delivered) << "readers share one list";
    const auto before = h.guestDeliveries().size();

    for (int i = 1; i <= 50; ++i) {
        guest->send(VelvaneMessage::Status{guest->id(), i, 1000, 3});
        VelvaneMessage::StreamStatus report;
        report.guestID = guest->id();
        report.offsetNs = i;
        report.channel = 0;
        report.framesPlayed = static_cast<std::uint32_t>(i);
        guest->send(report);
    }
    // The playback report is sent last in each round, so 50 frames played means the final round
    // was handled. The table is already current here while the shared list still shows offset 0.
    ASSERT_TRUE(h.waitUntil([&] { return h.guest(guest->id())->framesPlayed == 50; }));
    EXPECT_EQ(h.core->guestsSnapshot(), delivered) << "no copy before the delivery";
    EXPECT_EQ(delivered->at(0).offsetNs, 0) << "a list once handed out never changes";

    h.loop().advance(250ms);
    ASSERT_EQ(h.guestDeliveries().size(), before + 1);
    const auto next = h.core->guestsSnapshot();
    EXPECT_NE(next, delivered);
    ASSERT_EQ(next->size(), 1u);
    EXPECT_EQ(next->at(0).offsetNs, 50);
    EXPECT_EQ(next->at(0).framesPlayed, 50u);
    EXPECT_EQ(h.guestDeliveries().back().guests[0].framesPlayed, 50u);
    // Checked again after the delivery: the new figures went into a new list, and a reader holding
    // the old one still sees offset 0.
    EXPECT_EQ(delivered->at(0).offsetNs, 0);

    auto second = h.peer();
    second->hello("Second");
    ASSERT_TRUE(second->receiveKind<VelvaneMessage::HelloAck>(h.pump()));
    ASSERT_EQ(h.core->guestsSnapshot()->size(), 2u);
    EXPECT_EQ(h.core->guestsSnapshot()->at(1).name, "Second");
    EXPECT_EQ(h.guestDeliveries().size(), before + 1) << "the engine hears of it with the next delivery";
}

// A storm of joins copies the table once per delivery period, not once per join, while every
// guest that joined is in the list readers get at once (the engine counts a guest's messages
// by it).
TEST_F(CoreTables, AJoinStormCopiesTheTableOncePerDeliveryPeriodAndReadersSeeEveryJoin) {
    // joinedGuest is not used here, because its one-second advance would end the delivery period
    // that this join opens and the storm has to fall into.
    auto first = h.peer();
    first->hello("First");
    ASSERT_TRUE(first->receiveKind<VelvaneMessage::HelloAck>(h.pump()));
    ASSERT_EQ(h.core->guestsSnapshot()->size(), 1u) << "a join in a quiet period is seen at once";
    // Taken after the first join has been copied, so the counts below cover the storm alone.
    const auto copies = h.probe().guestTableCopies();
    const auto before = h.guestDeliveries().size();

    std::vector<std::unique_ptr<ScriptedPeer>> storm;
    for (int i = 0; i < 8; ++i) {
        storm.push_back(h.peer());
        storm.back()->hello("Storm " + std::to_string(i));
        storm.back()->subscribe(static_cast<std::uint8_t>(i % 3));
    }
    for (const auto& guest : storm) {
        ASSERT_TRUE(guest->receiveKind<VelvaneMessage::HelloAck>(h.pump()));
        ASSERT_TRUE(h.waitUntil([&] { return h.guest(guest->id()) && h.guest(guest->id())->channel; }));
    }
    EXPECT_EQ(h.probe().guestTableCopies(), copies) << "no copy of the table per join";

    const auto seen = h.core->guestsSnapshot();
    // The first guest plus eight from the storm. The first holds index 0, so storm guest i is
    // expected at i + 1.
    ASSERT_EQ(seen->size(), 9u);
    for (std::size_t i = 0; i < storm.size(); ++i) {
        EXPECT_EQ(seen->at(i + 1).id, storm[i]->id()) << "in the order they joined";
        EXPECT_EQ(seen->at(i + 1).name, "Storm " + std::to_string(i));
    }
    EXPECT_EQ(h.core->guestsSnapshot(), seen) << "made once for every reader";
    EXPECT_EQ(h.guestDeliveries().size(), before);

    h.loop().advance(250ms);
    EXPECT_EQ(h.probe().guestTableCopies(), copies + 1);
    ASSERT_EQ(h.guestDeliveries().size(), before + 1);
    const auto delivered = h.core->guestsSnapshot();
    ASSERT_EQ(delivered->size(), 9u);
    EXPECT_EQ(h.guestDeliveries().back().guests.size(), 9u);
    for (const auto& record : *delivered) {
        // The first guest never subscribed, so only the storm guests must have a channel.
        if (record.name.starts_with("Storm")) {
            EXPECT_TRUE(record.channel) << record.name;
        }
    }

    // Quiet again: one change is copied at once, and its delivery hands out that same list.
    h.core->setGuestMuted(storm[0]->id(), VelvaneChannel::red, true);
    ASSERT_TRUE(storm[0]->receiveKind<VelvaneMessage::GuestMute>(h.pump()));
    const auto muted = h.core->guestsSnapshot();
    // Red is channel 0, so its bit is 1 << 0 = 1; storm[0] sits at index 1.
    EXPECT_EQ(muted->at(1).mutedMask, 1);
    h.loop().advance(250ms);
    ASSERT_EQ(h.guestDeliveries().size(), before + 2);
    EXPECT_EQ(h.core->guestsSnapshot(), muted) << "nothing changed since: no second copy";
}

TEST_F(CoreTables, MuteRemovesTheGuestFromItsChannelsDestinationsAndTellsIt) {
    auto guest = joinedGuest(1);
    h.core->setGuestMuted(guest->id(), VelvaneChannel::green, true);
    const auto mute = guest->receiveKind<VelvaneMessage::GuestMute>(h.pump());
    ASSERT_TRUE(mute);
    EXPECT_EQ(mute->record, (protocol::GuestMuteWire{guest->id(), 1, 1}));
    // Green is channel 1, so its bit is 1 << 1 = 2.
    EXPECT_EQ(h.guest(guest->id())->mutedMask, 2);
    EXPECT_EQ(h.core->metricsSnapshot().guestsByChannel.at(1), 1);  // still counted as a listener
    sendFrame(VelvaneChannel::green, 1);
    EXPECT_FALSE(receivesAudio(*guest, 500ms));

    h.core->setGuestMuted(guest->id(), VelvaneChannel::green, false);
    const auto unmute = guest->receiveKind<VelvaneMessage::GuestMute>(h.pump());
    ASSERT_TRUE(unmute);
    EXPECT_EQ(unmute->record.muted, 0);
    EXPECT_EQ(h.guest(guest->id())->mutedMask, 0);
    // Audio returns without a new subscribe: muting left the guest's channel in place.
    sendFrame(VelvaneChannel::green, 2);
    EXPECT_TRUE(receivesAudio(*guest));

    // An unknown guest: nothing happens, nothing is sent.
    h.core->setGuestMuted(protocol::Uuid::random(), VelvaneChannel::green, true);
    h.runPending();
    EXPECT_TRUE(guest->collect(100ms, h.pump()).empty());
}

TEST_F(CoreTables, KickTellsTheGuestForgetsItAndRefusesItsHelloForTheCooldown) {
    auto guest = joinedGuest(0);
    h.core->kickGuest(guest->id());
    const auto kick = guest->receiveKind<VelvaneMessage::GuestKick>(h.pump());
    ASSERT_TRUE(kick);
    EXPECT_EQ(kick->record, (protocol::GuestKickWire{guest->id(), 0}));
    EXPECT_FALSE(h.guest(guest->id()));
    EXPECT_EQ(h.sizes().connectionsByGuest, 0u);

    // The refused hello is answered with another kick and does not restart the cooldown: refused
    // at 179 s, the same guest is accepted at exactly 180 s after the original kick.
    h.loop().advance(179s);
    guest->hello();
    EXPECT_TRUE(guest->receiveKind<VelvaneMessage::GuestKick>(h.pump()));
    EXPECT_EQ(h.countLogs("hello rejected kicked guest=" + guest->id().upperText()), 1u);
    EXPECT_FALSE(h.guest(guest->id()));

    h.loop().advance(1s);  // 180 s after the kick
    guest->hello();
    EXPECT_TRUE(guest->receiveKind<VelvaneMessage::HelloAck>(h.pump()));
    EXPECT_TRUE(h.guest(guest->id()));
}

}  // namespace
}  // namespace velvane::network
