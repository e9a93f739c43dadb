// What a peer can and cannot do to other peers' standing, and what time and names cannot do to
// the tables: goodbyes and DJ hellos carrying someone else's id, one address returning with the
// same id again and again, a wall-clock step, a channel change reported in a stream status,
// DJ audio from a DJ without a seat, names that hold line breaks, and the engine's own DJ
// registrations. Scripted peers on loopback in virtual time.
#include "network/helpers/core_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace velvane::network {
namespace {

using namespace testing::core_names;
using testing::StartedCoreTest;

class PeerTrust : public StartedCoreTest {
protected:
    PeerTrust() { events.setLive(0x7); }

    std::unique_ptr<ScriptedPeer> joined(std::optional<std::uint8_t> channel = std::nullopt) {
        auto guest = h.peer();
        guest->hello();
        EXPECT_TRUE(guest->receiveKind<M::HelloAck>(h.pump()));
        if (channel) subscribe(*guest, *channel);
        return guest;
    }
    void subscribe(const ScriptedPeer& guest, std::uint8_t channel) {
        guest.subscribe(channel);
        EXPECT_TRUE(h.waitUntil([&] {
            auto record = h.guest(guest.id());
            return record && record->channel && protocol::rawValue(*record->channel) == channel;
        }));
        (void)guest.collect(50ms, h.pump());  // any replay
    }
    // Waits until everything the peer sent before has been handled: a sync request of a fresh
    // id from the same socket is answered only after them. Returns what came before the answer.
    std::vector<VelvaneMessage> handled(const ScriptedPeer& peer) {
        const Uuid probe = Uuid::random();
        peer.send(M::SyncRequest{probe, 1});
        std::vector<VelvaneMessage> before;
        const auto deadline = std::chrono::steady_clock::now() + testing::kHangBound;
        while (std::chrono::steady_clock::now() < deadline) {
            auto bytes = peer.receiveRaw(100ms, h.pump());
            if (!bytes) continue;
            for (auto& message : VelvaneMessage::decodeAll(*bytes)) {
                const auto* reply = message.as<M::SyncReply>();
                if (reply && reply->guestID == probe) return before;
                before.push_back(std::move(message));
            }
        }
        ADD_FAILURE() << "the peer's messages were not handled";
        return before;
    }
    std::size_t audioCount(const ScriptedPeer& peer, std::chrono::milliseconds window = 150ms) {
        std::size_t n = 0;
        for (auto& bytes : peer.collect(window, h.pump())) {
            for (auto& m : VelvaneMessage::decodeAll(bytes)) n += m.as<M::Audio>() ? 1 : 0;
        }
        return n;
    }
    void sendFrame(VelvaneChannel channel, std::uint32_t sequence) {
        h.core->sendAudio(channel, sequence, 1'000 + sequence, std::vector<std::uint8_t>(300, 1), 1);
        h.runPending();
    }
    void prune() {
        h.core->pruneStaleGuests();
        h.runPending();
    }

};

// --- Goodbye and DJ hello carrying another peer's id ---

TEST_F(PeerTrust, AGoodbyeCountsOnlyFromTheGuestsOwnAddress) {
    auto guest = joined(0);
    ScriptedPeer forger(h.host());
    forger.target(h.port());
    forger.send(M::Goodbye{guest->id()});
    handled(forger);
    EXPECT_TRUE(h.guest(guest->id()));
    sendFrame(VelvaneChannel::red, 1);
    EXPECT_EQ(audioCount(*guest), 1u);

    guest->send(M::Goodbye{guest->id()});
    EXPECT_TRUE(h.waitUntil([&] { return !h.guest(guest->id()); }));
}

TEST_F(PeerTrust, ADJHelloWithTheIDOfAGuestHeardWithinFiveSecondsFromElsewhereIsRefused) {
    auto guest = joined(0);
    ScriptedPeer impostor(h.host(), guest->id());
    impostor.target(h.port());
    for (int i = 0; i < 5; ++i) impostor.djHello("Thief");
    handled(impostor);
    EXPECT_FALSE(impostor.receiveKind<M::DJHelloAck>(100ms, h.pump()));
    EXPECT_TRUE(h.guest(guest->id()));
    EXPECT_EQ(events.count("djHello "), 0u);
    sendFrame(VelvaneChannel::red, 1);
    EXPECT_EQ(audioCount(*guest), 1u);
    // Logged, at most once a second.
    EXPECT_EQ(h.countLogs("dj hello refused dj=" + guest->id().upperText() + " reason=guest-id-in-use"), 1u);

    // A guest quiet for more than 5 s no longer holds its id against a DJ.
    h.loop().advance(5100ms);
    impostor.djHello("Booth");
    EXPECT_TRUE(impostor.receiveKind<M::DJHelloAck>(h.pump()));
    EXPECT_FALSE(h.guest(guest->id()));
}

// --- Messages about a guest from another address ---

// What a second socket may try with a live guest's id: silence it, move it, take it over, or
// speak for it. None of it counts; each kind is logged at most once a second.
TEST_F(PeerTrust, MessagesAboutALiveGuestCountOnlyFromItsOwnAddress) {
    M::StreamStatus report;
    report.channel = 1;
    const std::vector<std::pair<std::string, std::function<VelvaneMessage(const Uuid&)>>> intrusions{
        {"unsubscribe", [](const Uuid& id) { return VelvaneMessage(M::Unsubscribe{id}); }},
        {"subscribe", [](const Uuid& id) { return VelvaneMessage(M::Subscribe{id, 2}); }},
        {"hello", [](const Uuid& id) { return VelvaneMessage(M::Hello{id, "Thief", 1, "", ""}); }},
        {"streamStatus",
         [report](const Uuid& id) mutable {
             report.guestID = id;
             return VelvaneMessage(report);
         }},
        {"syncRequest", [](const Uuid& id) { return VelvaneMessage(M::SyncRequest{id, 5}); }},
    };
    std::uint32_t sequence = 0;
    for (const auto& [kind, make] : intrusions) {
        SCOPED_TRACE(kind);
        auto guest = joined(0);
        ScriptedPeer intruder(h.host());
        intruder.target(h.port());
        for (int i = 0; i < 3; ++i) intruder.send(make(guest->id()));
        EXPECT_TRUE(handled(intruder).empty()) << "the intruder was answered";

        const auto record = h.guest(guest->id());
        ASSERT_TRUE(record);
        EXPECT_EQ(PeerKey::of(record->address), PeerKey::of(guest->address()));
        EXPECT_EQ(record->channel, VelvaneChannel::red);
        sendFrame(VelvaneChannel::red, ++sequence);
        EXPECT_EQ(audioCount(*guest), 1u);
        EXPECT_EQ(audioCount(intruder), 0u);
        const std::string line = kind == "hello"
                                     ? "hello refused guest=" + guest->id().upperText() + " reason=id-in-use endpoint="
                                     : "guest message refused guest=" + guest->id().upperText() + " kind=" + kind +
                                           " reason=address endpoint=";
        EXPECT_EQ(h.countLogs(line + intruder.endpointText()), 1u);
    }
}

// A phone that changed network says hello from its new address: once the old address has been
// quiet for more than 5 s, the guest is its own again there, and its audio follows.
TEST_F(PeerTrust, AHelloFromANewAddressTakesTheGuestOverOnceTheOldOneIsQuiet) {
    auto guest = joined(0);
    ScriptedPeer moved(h.host(), guest->id());
    moved.target(h.port());
    h.loop().advance(5s);
    moved.hello();
    EXPECT_TRUE(handled(moved).empty()) << "taken over while the old address was heard 5 s ago";

    h.loop().advance(100ms);
    moved.hello();
    ASSERT_TRUE(moved.receiveKind<M::HelloAck>(h.pump()));
    const auto record = h.guest(guest->id());
    ASSERT_TRUE(record);
    EXPECT_EQ(PeerKey::of(record->address), PeerKey::of(moved.address()));
    EXPECT_EQ(record->channel, VelvaneChannel::red);
    sendFrame(VelvaneChannel::red, 1);
    EXPECT_EQ(audioCount(moved), 1u);
    EXPECT_EQ(audioCount(*guest), 0u);

    // The old address is now the stranger.
    guest->send(M::Unsubscribe{guest->id()});
    (void)handled(*guest);
    EXPECT_EQ(h.guest(guest->id())->channel, VelvaneChannel::red);
}

// --- One address, one id, again and again ---

TEST_F(PeerTrust, AGuestThatLeavesAndReturnsFromItsSocketIsAnsweredEveryTime) {
    auto guest = h.peer();
    for (int round = 0; round < 12; ++round) {
        guest->hello();
        EXPECT_TRUE(guest->receiveKind<M::HelloAck>(h.pump())) << "round " << round;
        guest->send(M::Goodbye{guest->id()});
        EXPECT_TRUE(h.waitUntil([&] { return !h.guest(guest->id()); }));
    }
    // A phone asleep past the prune, nine times over, is answered when it wakes.
    for (int round = 0; round < 9; ++round) {
        guest->hello();
        EXPECT_TRUE(guest->receiveKind<M::HelloAck>(h.pump())) << "wake " << round;
        h.loop().advance(6500ms);
        prune();
        EXPECT_FALSE(h.guest(guest->id()));
    }
    EXPECT_EQ(h.countLogs("guest refused"), 0u);
}

TEST_F(PeerTrust, OneAddressIntroducesAtMostEightDistinctIDsAndTheRefusalSaysSo) {
    ScriptedPeer spoofer(h.host());
    spoofer.target(h.port());
    std::vector<Uuid> ids;
    for (std::uint32_t i = 0; i < HostNetworkLimits::kMaxGuestIDsPerPeer; ++i) {
        ids.push_back(Uuid::random());
        spoofer.send(M::Hello{ids.back(), "Phone", 1, "", ""});
        EXPECT_TRUE(spoofer.receiveKind<M::HelloAck>(h.pump()));
    }
    const Uuid ninth = Uuid::random();
    spoofer.send(M::Hello{ninth, "Phone", 1, "", ""});
    EXPECT_FALSE(spoofer.receiveKind<M::HelloAck>(200ms, h.pump()));
    EXPECT_EQ(h.countLogs("guest refused ids-per-address guest=" + ninth.upperText()), 1u);
    EXPECT_EQ(h.countLogs("guest refused table-full"), 0u);
    // The ids it introduced may come back.
    spoofer.send(M::Goodbye{ids.front()});
    spoofer.send(M::Hello{ids.front(), "Phone", 1, "", ""});
    EXPECT_TRUE(spoofer.receiveKind<M::HelloAck>(h.pump()));
}

// --- Time and channels ---

TEST_F(PeerTrust, AForwardWallClockStepKeepsThePartyAndStalenessFollowsHostTime) {
    auto guest = joined(0);
    h.loop().clock().setWall(h.loop().clock().now() + 1h);
    prune();
    ASSERT_TRUE(h.guest(guest->id()));
    sendFrame(VelvaneChannel::red, 1);
    EXPECT_EQ(audioCount(*guest), 1u);
    // The record's date is still the wall clock's, for the roster.
    guest->subscribe(0);
    EXPECT_TRUE(h.waitUntil([&] { return h.guest(guest->id())->lastHeard >= h.loop().clock().now() - 1s; }));

    h.loop().advance(5100ms);
    prune();
    EXPECT_FALSE(h.guest(guest->id()));
}

TEST_F(PeerTrust, AStreamStatusThatChangesTheChannelMovesTheGuestsAudio) {
    auto guest = joined(0);
    M::StreamStatus report;
    report.guestID = guest->id();
    report.channel = 1;
    guest->send(report);
    ASSERT_TRUE(h.waitUntil([&] { return h.guest(guest->id())->channel == VelvaneChannel::green; }));
    sendFrame(VelvaneChannel::red, 1);
    EXPECT_EQ(audioCount(*guest), 0u);
    sendFrame(VelvaneChannel::green, 2);
    EXPECT_EQ(audioCount(*guest), 1u);
    EXPECT_EQ(h.core->metricsSnapshot().guestsByChannel.at(1), 1);
}

// --- DJs ---

TEST_F(PeerTrust, DJAudioCountsOnlyFromADJHoldingASeat) {
    auto booth = h.peer();
    booth->djHello();
    ASSERT_TRUE(booth->receiveKind<M::DJHelloAck>(h.pump()));
    const auto frame = [&](std::uint32_t sequence, std::uint8_t index = 0, std::uint8_t count = 1) {
        booth->send(M::DJAudio{protocol::VelvaneAudioPacket{0, 1, sequence, 5, index, count,
                                                             std::vector<std::uint8_t>(300, 7)}});
    };
    frame(1);
    frame(2, 0, 2);
    handled(*booth);
    EXPECT_EQ(events.count("djAudio "), 0u);
    EXPECT_EQ(h.sizes().reassemblers, 0u);

    events.seat(booth->id(), VelvaneChannel::red);
    frame(3);
    frame(4, 0, 2);
    // Both datagrams handled: the whole frame 3 and the first half of frame 4.
    ASSERT_TRUE(h.waitUntil([&] { return events.count("djAudio ") == 1 && h.sizes().partialFrames == 1; }));
    EXPECT_EQ(events.count("djAudio " + booth->id().upperText() + " seq=3"), 1u);
    // The 1 s sweep gives up the stale partial without waiting for the DJ's next packet.
    h.loop().advance(500ms);
    prune();
    EXPECT_EQ(h.sizes().partialFrames, 0u);
}

// Fault: a DJ seated by an earlier session of the host (restarted on the same port) streamed
// on into a session that had never seen it; its audio was dropped and nothing told it. Now
// that audio is answered with this session's id (a djHelloAck, where a DJ reads the session
// from), at most once a second per address; a DJ this session knows is not told.
TEST_F(PeerTrust, AudioFromAnUnknownSenderIsAnsweredWithTheSessionAtMostOnceASecond) {
    const auto acksIn = [](const std::vector<VelvaneMessage>& messages) {
        std::vector<M::DJHelloAck> acks;
        for (const auto& m : messages) {
            if (const auto* ack = m.as<M::DJHelloAck>()) acks.push_back(*ack);
        }
        return acks;
    };
    const auto frame = [](const ScriptedPeer& peer, std::uint32_t sequence) {
        peer.send(M::DJAudio{protocol::VelvaneAudioPacket{1, 0, sequence, 5, 0, 1, std::vector<std::uint8_t>(300, 7)}});
    };
    ScriptedPeer stranger(h.host());
    stranger.target(h.port());
    for (std::uint32_t s = 1; s <= 5; ++s) frame(stranger, s);
    auto acks = acksIn(handled(stranger));
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].sessionID, h.core->sessionID());
    EXPECT_EQ(acks[0].status, 0);
    EXPECT_EQ(events.count("djAudio "), 0u);
    EXPECT_EQ(h.sizes().reassemblers, 0u);
    h.loop().advance(900ms);
    frame(stranger, 6);
    EXPECT_TRUE(acksIn(handled(stranger)).empty());
    h.loop().advance(100ms);
    frame(stranger, 7);
    frame(stranger, 8);
    EXPECT_EQ(acksIn(handled(stranger)).size(), 1u);

    auto booth = h.peer();
    booth->djHello();
    ASSERT_TRUE(booth->receiveKind<M::DJHelloAck>(h.pump()));
    frame(*booth, 1);
    EXPECT_TRUE(acksIn(handled(*booth)).empty());
}

TEST_F(PeerTrust, TheEngineRegistersAndRemovesDJsAndCanListThemFromAnyThread) {
    const Uuid dj = Uuid::random();
    h.core->registerDJ(dj);
    h.runPending();
    EXPECT_EQ(h.core->registeredDJs(), std::vector<Uuid>{dj});
    // Its id is a DJ's: a hello carrying it is not a guest's.
    ScriptedPeer guestClaim(h.host(), dj);
    guestClaim.target(h.port());
    guestClaim.hello();
    EXPECT_FALSE(guestClaim.receiveKind<M::HelloAck>(200ms, h.pump()));

    auto booth = h.peer();
    booth->djHello();
    ASSERT_TRUE(booth->receiveKind<M::DJHelloAck>(h.pump()));
    auto listed = h.core->registeredDJs();
    std::sort(listed.begin(), listed.end());
    auto expected = std::vector<Uuid>{dj, booth->id()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);

    h.core->removeDJ(dj);
    h.runPending();
    EXPECT_EQ(h.core->registeredDJs(), std::vector<Uuid>{booth->id()});
    guestClaim.hello();
    EXPECT_TRUE(guestClaim.receiveKind<M::HelloAck>(h.pump()));
}

// --- Names in log lines ---

TEST_F(PeerTrust, NamesFromPeersCannotBreakALogLine) {
    auto guest = h.peer();
    guest->hello("Mia\nheartbeat timeout guest=X");
    ASSERT_TRUE(guest->receiveKind<M::HelloAck>(h.pump()));
    auto booth = h.peer();
    booth->djHello("Booth\r\nforged");
    ASSERT_TRUE(booth->receiveKind<M::DJHelloAck>(h.pump()));
    for (const auto& line : h.logs()) {
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    }
    EXPECT_EQ(h.countLogs("hello/join guest=" + guest->id().upperText() +
                          " name=Mia\\nheartbeat timeout guest=X "), 1u);
    EXPECT_EQ(h.countLogs("conn host request djHello dj=" + booth->id().upperText() + " name=Booth\\r\\nforged "), 1u);
}

}  // namespace
}  // namespace velvane::network
