// Every row of the inbound dispatcher and the outbound sends, driven by scripted guests and
// DJs on loopback in virtual time; replies are checked byte for byte against the codec.
#include "network/helpers/core_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace velvane::network {
namespace {

using namespace testing::core_names;
using testing::StartedCoreTest;

// Host time ahead of every test's clock: frames presented then are still to be heard, so a
// replay may send them.
constexpr std::uint64_t kPresentedAt = 100'000'000'000;

class Dispatch : public StartedCoreTest {
protected:
    // The next datagram the peer gets, which must be exactly the message's encoding.
    void expectNext(const ScriptedPeer& peer, const VelvaneMessage& expected) {
        auto bytes = peer.receiveRaw(testing::kHangBound, h.pump());
        ASSERT_TRUE(bytes) << "nothing arrived, expected " << protocol::messageTypeName(expected.messageType());
        EXPECT_EQ(*bytes, expected.encode().value()) << "expected " << protocol::messageTypeName(expected.messageType());
    }
    void expectNothing(const ScriptedPeer& peer, std::chrono::milliseconds window = 100ms) {
        EXPECT_TRUE(peer.collect(window, h.pump()).empty());
    }
    std::size_t audioCount(const ScriptedPeer& peer, std::chrono::milliseconds window = 150ms) {
        std::size_t n = 0;
        for (auto& bytes : peer.collect(window, h.pump())) {
            for (auto& m : VelvaneMessage::decodeAll(bytes)) n += m.as<M::Audio>() ? 1 : 0;
        }
        return n;
    }
    M::HelloAck ack(std::uint32_t epoch = 0, protocol::ChannelMask live = 0) const {
        return M::HelloAck{h.core->sessionID(), epoch, live, protocol::defaultStreamConfig(), 1};
    }
    std::unique_ptr<ScriptedPeer> joined(std::optional<std::uint8_t> channel = std::nullopt) {
        auto guest = h.peer();
        guest->hello();
        EXPECT_TRUE(guest->receiveKind<M::HelloAck>(h.pump()));
        if (channel) {
            guest->subscribe(*channel);
            EXPECT_TRUE(h.waitUntil([&] { return h.guest(guest->id())->channel.has_value(); }));
            (void)guest->collect(50ms, h.pump());  // any replay
        }
        return guest;
    }
    std::unique_ptr<ScriptedPeer> dj(std::optional<VelvaneChannel> seat = std::nullopt) {
        auto peer = h.peer();
        peer->djHello();
        EXPECT_TRUE(peer->receiveKind<M::DJHelloAck>(h.pump()));
        if (seat) events.seat(peer->id(), *seat);
        return peer;
    }
    void sendFrame(VelvaneChannel channel, std::uint32_t sequence, std::size_t bytes = 300) {
        h.core->sendAudio(channel, sequence, kPresentedAt + sequence,
                          std::vector<std::uint8_t>(bytes, std::uint8_t(sequence)), 1);
        h.runPending();
    }
    // The sequences of the audio the peer gets within the window, in arrival order.
    std::vector<std::uint32_t> audioSequences(const ScriptedPeer& peer, std::chrono::milliseconds window = 150ms) {
        std::vector<std::uint32_t> sequences;
        for (const auto& audio : testing::messagesOf<M::Audio>(peer.collect(window, h.pump()))) {
            sequences.push_back(audio.packet.sequence);
        }
        return sequences;
    }
    void settle() { h.waitUntil([] { return false; }, 30ms); }

};

// --- Guest rows ---

TEST_F(Dispatch, HelloCreatesTheRecordAndIsAnsweredWithHelloAckThenPlay) {
    events.setLive(5);
    h.core->setPlayState(7, HostPlayState{111, 60, 240, 7});
    h.runPending();
    auto guest = h.peer();
    guest->hello("Ana");
    expectNext(*guest, ack(7, 5));
    expectNext(*guest, M::Play{111, 60, 240, 7});
    auto record = h.guest(guest->id());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->name, "Ana");
    EXPECT_EQ(record->appVersion, "2.1");
    EXPECT_FALSE(record->channel);
    EXPECT_EQ(h.countLogs("hello/join guest=" + guest->id().upperText() + " name=Ana protocol=1 endpoint=" +
                          guest->endpointText() + " via=" + guest->endpointText()),
              1u);
    EXPECT_EQ(h.countLogs("helloAck sent guest=" + guest->id().upperText() + " endpoint=" + guest->endpointText() +
                          " via=nwconnection"),
              1u);

    // A second hello updates name and protocol and keeps the stored app version.
    guest->send(M::Hello{guest->id(), "Bea", 2, "", ""});
    expectNext(*guest, ack(7, 5));
    record = h.guest(guest->id());
    EXPECT_EQ(record->name, "Bea");
    EXPECT_EQ(record->protocolVersion, 2);
    EXPECT_EQ(record->appVersion, "2.1");
    EXPECT_EQ(record->appBuild, "77");

    // What the hello says reaches the published guest list, not only the table.
    h.loop().advance(250ms);
    const auto deliveries = h.guestDeliveries();
    ASSERT_FALSE(deliveries.empty());
    ASSERT_EQ(deliveries.back().guests.size(), 1u);
    const auto& published = deliveries.back().guests.front();
    EXPECT_EQ(published.name, "Bea");
    EXPECT_EQ(published.protocolVersion, 2);
    EXPECT_EQ(published.appVersion, "2.1");
}

TEST_F(Dispatch, SyncRequestIsAnsweredWithItsReceiveAndSendTimes) {
    events.setLive(2);
    auto guest = h.peer();
    const auto now = h.loop().clock().nowNs();  // virtual time stands still while it is answered
    guest->syncRequest(42);
    expectNext(*guest, M::SyncReply{guest->id(), 42, now, now, 2});
    EXPECT_EQ(events.count("djSync "), 0u);
    // A first-time sender gets a placeholder record.
    auto record = h.guest(guest->id());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->name, "Guest");
    EXPECT_EQ(record->protocolVersion, 1);
}

TEST_F(Dispatch, SubscribeReplaysTheChannelsRecentFramesOnceAndReportsIt) {
    events.setLive(1);
    for (std::uint32_t s = 1; s <= 3; ++s) sendFrame(VelvaneChannel::red, s, 100 + s);
    auto guest = joined();
    guest->subscribe(0);
    for (std::uint32_t s = 1; s <= 3; ++s) {
        expectNext(*guest, M::Audio{protocol::VelvaneAudioPacket{0, 1, s, kPresentedAt + s, 0, 1,
                                                                 std::vector<std::uint8_t>(100 + s, std::uint8_t(s))}});
    }
    EXPECT_EQ(events.count("subscribe " + guest->id().upperText() + " 0"), 1u);
    EXPECT_EQ(h.countLogs("subscribe guest=" + guest->id().upperText() + " channel=RED endpoint=" +
                          guest->endpointText()),
              1u);
    h.loop().advance(3s);
    guest->subscribe(0);  // the same channel again: no replay
    EXPECT_EQ(audioCount(*guest), 0u);

    guest->subscribe(7);
    ASSERT_TRUE(h.waitUntil([&] { return events.count("subscribe " + guest->id().upperText() + " 255") == 1; }));
    EXPECT_EQ(h.countLogs("subscribe guest=" + guest->id().upperText() + " channel=7 endpoint="), 1u);
    EXPECT_FALSE(h.guest(guest->id())->channel);
    EXPECT_EQ(audioCount(*guest), 0u);
}

TEST_F(Dispatch, RecordsTakeWhatStatusStreamStatusAndGuestStatsReport) {
    auto guest = joined();
    M::StreamStatus report;
    report.guestID = guest->id();
    report.offsetNs = -7;
    report.channel = 5;
    report.packetsLost = 3;
    report.headphoneDelayTenths = -25;
    report.headphoneRoute = "Buds";
    report.maxAbsErrorTenths = 17;
    guest->send(report);
    guest->send(M::Status{guest->id(), 99, 1000, 4});
    protocol::MiniGameStatsWire stats;
    stats.name = "Cleo";
    stats.summary.games[protocol::MiniGameID::djSays].plays = 3;
    guest->send(M::GuestStats{guest->id(), stats});
    ASSERT_TRUE(h.waitUntil([&] { return h.guest(guest->id())->gameStats.has_value(); }));
    const auto record = *h.guest(guest->id());
    EXPECT_EQ(record.offsetNs, 99);
    EXPECT_EQ(record.sampleCount, 4u);
    EXPECT_EQ(record.packetsLost, 3u);
    EXPECT_FALSE(record.channel);
    EXPECT_DOUBLE_EQ(record.headphoneDelayMs, -2.5);
    EXPECT_DOUBLE_EQ(record.maxAbsErrorMs, 1.7);
    EXPECT_EQ(record.headphoneRoute, "Buds");
    EXPECT_EQ(record.name, "Cleo");
    EXPECT_EQ(record.gameStats->stats(protocol::MiniGameID::djSays).plays, 3);

    guest->send(M::Goodbye{guest->id()});
    EXPECT_TRUE(h.waitUntil([&] { return !h.guest(guest->id()); }));
    EXPECT_EQ(h.sizes().connectionsByGuest, 1u);  // goodbye leaves the connection entry
}

TEST_F(Dispatch, CrowdKindsReachTheirCallbacks) {
    auto guest = joined();
    const Uuid id = guest->id();
    guest->send(M::Reaction{id, 9, "\xF0\x9F\x94\xA5"});
    guest->send(M::QueueSearch{id, 1, 5, "abba"});
    guest->send(M::QueueVote{id, 1, Uuid::random(), 1});
    protocol::SongRequestWire request;
    request.guestID = id;
    request.title = "Song";
    guest->send(M::SongRequest{request});
    guest->send(M::GuestHardResync{protocol::GuestHardResyncWire{id, 2, 0}});
    ASSERT_TRUE(h.waitUntil([&] { return events.lines().size() >= 5; }));
    const std::vector<std::string> expected{
        "reaction " + id.upperText() + " \xF0\x9F\x94\xA5 9", "queue queueSearch " + id.upperText() + " Phone",
        "queue queueVote " + id.upperText() + " Phone", "songRequest " + id.upperText() + " action=0",
        "guestResync " + id.upperText() + " reason=2"};
    EXPECT_EQ(events.lines(), expected);

    // An unknown sender's queue message names it "Guest".
    auto stranger = h.peer();
    stranger->send(M::QueueAdd{stranger->id(), 0, Uuid::random()});
    EXPECT_TRUE(h.waitUntil([&] { return events.count("queue queueAdd " + stranger->id().upperText() + " Guest") == 1; }));
}

// --- DJ rows ---

TEST_F(Dispatch, DJHelloAudioControlModerationAndLeave) {
    auto guest = joined(0);
    auto booth = h.peer();
    booth->djHello("Deck");
    expectNext(*booth, M::DJHelloAck{h.core->sessionID(), 0});
    EXPECT_EQ(events.count("djHello " + booth->id().upperText() + " Deck"), 1u);
    EXPECT_EQ(h.countLogs("conn host request djHello dj=" + booth->id().upperText() + " name=Deck endpoint=" +
                          booth->endpointText()),
              1u);
    events.seat(booth->id(), VelvaneChannel::red);

    for (std::uint32_t s = 1; s <= 2; ++s) {
        booth->send(M::DJAudio{protocol::VelvaneAudioPacket{0, 1, s, 5, 0, 1, std::vector<std::uint8_t>(50, 1)}});
    }
    ASSERT_TRUE(h.waitUntil([&] { return events.count("djAudio ") == 2; }));
    EXPECT_EQ(events.count("djAudio " + booth->id().upperText() + " seq=2 bytes=50"), 1u);
    EXPECT_EQ(h.countLogs("conn host firstAudio dj=" + booth->id().upperText() + " channel=0 seq=1"), 1u);
    EXPECT_EQ(h.countLogs("conn host firstAudio"), 1u);

    booth->send(M::DJControl{protocol::DJControlWire{booth->id(), 1, 0, 1, ""}});
    booth->send(M::GuestMute{protocol::GuestMuteWire{guest->id(), 0, 1}});
    booth->send(M::GuestHardResync{protocol::GuestHardResyncWire{guest->id(), 0, 0}});
    booth->send(M::GuestKick{protocol::GuestKickWire{guest->id(), 0}});
    ASSERT_TRUE(h.waitUntil([&] { return events.count("moderation ") == 3; }));
    EXPECT_EQ(events.count("djControl " + booth->id().upperText() + " kind=1"), 1u);
    EXPECT_EQ(events.count("moderation " + booth->id().upperText() + " guestMute"), 1u);
    EXPECT_EQ(events.count("moderation " + booth->id().upperText() + " guestHardResync"), 1u);
    EXPECT_EQ(events.count("moderation " + booth->id().upperText() + " guestKick"), 1u);

    // A DJ's guest-style messages reach the same callbacks and create no guest record.
    booth->send(M::Reaction{booth->id(), 0, "\xF0\x9F\x8E\xB5"});
    ASSERT_TRUE(h.waitUntil([&] { return events.count("reaction " + booth->id().upperText()) == 1; }));
    EXPECT_FALSE(h.guest(booth->id()));

    // sendToGuest reaches the DJ on its connection.
    h.core->sendToGuest(M::ChannelCaption{protocol::ChannelCaptionWire{0, "hi"}}, booth->id());
    expectNext(*booth, M::ChannelCaption{protocol::ChannelCaptionWire{0, "hi"}});

    booth->send(M::DJLeave{booth->id()});
    ASSERT_TRUE(h.waitUntil([&] { return events.count("djLeave ") == 1; }));
    EXPECT_EQ(h.countLogs("djLeave dj=" + booth->id().upperText()), 1u);
    EXPECT_EQ(h.sizes().djs, 0u);
}

// --- Outbound ---

// A guest's audio leaves on its connection, from the port it talks to, like every reply.
TEST_F(Dispatch, AudioLeavesFromTheListeningPort) {
    auto guest = joined(2);
    sendFrame(VelvaneChannel::blue, 4, 100);
    std::uint16_t fromPort = 0;
    const auto bytes = guest->receiveRaw(testing::kHangBound, h.pump(), &fromPort);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(VelvaneMessage::decodeAll(*bytes).size(), 1u);
    EXPECT_TRUE(VelvaneMessage::decodeAll(*bytes)[0].as<M::Audio>());
    EXPECT_EQ(fromPort, h.port());
}

TEST_F(Dispatch, AudioIsCutIntoFragmentsOfAtMost1174Bytes) {
    auto guest = joined(0);
    sendFrame(VelvaneChannel::red, 9, 3840);
    const std::size_t sizes[] = {1174, 1174, 1174, 318};
    for (std::uint8_t i = 0; i < 4; ++i) {
        expectNext(*guest, M::Audio{protocol::VelvaneAudioPacket{0, 1, 9, kPresentedAt + 9, i, 4,
                                                                 std::vector<std::uint8_t>(sizes[i], 9)}});
    }
}

TEST_F(Dispatch, BroadcastCopiesGoToTheRecipientsOfTheCall) {
    auto a = joined();
    auto booth = dj();
    h.core->broadcast(M::Stop{3}, 5);
    h.runPending();
    auto late = joined();
    for (int copy = 0; copy < 5; ++copy) {
        expectNext(*a, M::Stop{3});
        expectNext(*booth, M::Stop{3});
        h.loop().advance(50ms);
    }
    expectNothing(*a);
    EXPECT_EQ(late->collect(100ms, h.pump()).size(), 0u);
}

// Sends the system refuses are never taken for sent: each refused datagram is counted, and a
// broadcast writes one line for all its failures. Three guest ids at an address no datagram can
// go to (port 0) have a connection; their sends on it fail.
TEST_F(Dispatch, RefusedMessageSendsAreCountedAndABroadcastLogsThemInOneLine) {
    auto listener = joined();
    const auto unreachable = *sockaddrFromHostPort(h.host(), 0);
    std::vector<Uuid> ghosts(3);
    for (auto& id : ghosts) {
        id = Uuid::random();
        ReceivedDatagram hello;
        hello.bytes = VelvaneMessage(M::Hello{id, "Ghost", 1, "", ""}).encode().value();
        hello.from = unreachable;
        hello.receivedNs = h.loop().clock().nowNs();
        h.probe().feed(hello);
        ASSERT_TRUE(h.guest(id));
    }
    // Each ghost's helloAck failed on its connection and on the unicast retry: counted once each.
    EXPECT_EQ(h.core->metricsSnapshot().messageSendErrors, 3u);

    h.loop().advance(1s);  // past the failure lines of the helloAcks
    h.core->broadcast(M::Stop{4}, 2);
    h.runPending();
    expectNext(*listener, M::Stop{4});
    EXPECT_EQ(h.core->metricsSnapshot().messageSendErrors, 6u);
    EXPECT_EQ(h.countLogs("broadcast send failed type=stop failed=3 of=4 error=" + std::string(std::strerror(EINVAL))),
              1u);
    // The second copy, within the same second: counted, its line held back by the limiter.
    h.loop().advance(50ms);
    expectNext(*listener, M::Stop{4});
    EXPECT_EQ(h.core->metricsSnapshot().messageSendErrors, 9u);
    EXPECT_EQ(h.countLogs("broadcast send failed"), 1u);

    // One message to one of them: counted once.
    h.core->sendToGuest(M::Stop{5}, ghosts[0]);
    h.runPending();
    EXPECT_EQ(h.core->metricsSnapshot().messageSendErrors, 10u);
}

TEST_F(Dispatch, StreamConfigAndLiveChannelsAreAnnouncedOnlyWhenTheyChange) {
    auto guest = joined();
    h.core->updateStreamConfig(protocol::defaultStreamConfig());
    h.runPending();
    expectNothing(*guest);
    auto changed = protocol::defaultStreamConfig();
    changed.bitrate = 96000;
    h.core->updateStreamConfig(changed);
    expectNext(*guest, M::StreamConfig{changed});

    h.core->setChannelsLive(3);
    h.core->setChannelsLive(3);
    expectNext(*guest, M::HostChannelsLive{3, 0});
    expectNothing(*guest);
    EXPECT_EQ(h.countLogs("channels live RED,GREEN (mask 3) requests=0"), 1u);
    events.setRequests(4);
    h.core->setChannelsLive(3);
    expectNext(*guest, M::HostChannelsLive{3, 4});
    EXPECT_EQ(h.countLogs("channels live RED,GREEN \u2192 RED,GREEN (mask 3\u21923) requests=4"), 1u);
    // A later hello carries the announced mask.
    auto second = h.peer();
    second->hello();
    expectNext(*second, M::HelloAck{h.core->sessionID(), 0, 3, changed, 1});
}

TEST_F(Dispatch, HardResyncWithoutAChannelCarries255) {
    auto guest = joined();
    h.core->hardResyncGuest(guest->id(), 0, std::nullopt);
    expectNext(*guest, M::GuestHardResync{protocol::GuestHardResyncWire{guest->id(), 0, 255}});
}

// --- Faults mended ---

TEST_F(Dispatch, APendingDJCannotKick) {
    auto guest = joined(0);
    auto booth = dj();  // no seat
    booth->send(M::GuestKick{protocol::GuestKickWire{guest->id(), 0}});
    ASSERT_TRUE(h.waitForLog("dj moderation refused dj=" + booth->id().upperText() + " kind=guestKick reason=no-seat"));
    EXPECT_EQ(events.count("moderation "), 0u);
    // An unknown sender's moderation is dropped too, with a line.
    auto stranger = h.peer();
    stranger->send(M::GuestMute{protocol::GuestMuteWire{guest->id(), 0, 1}});
    ASSERT_TRUE(h.waitForLog("dj moderation refused kind=guestMute reason=unknown-sender endpoint=" +
                             stranger->endpointText()));
    EXPECT_EQ(events.count("moderation "), 0u);
}

TEST_F(Dispatch, ADJOnRedCannotMuteKickOrResyncABlueGuest) {
    auto blue = joined(2);
    auto booth = dj(VelvaneChannel::red);
    booth->send(M::GuestMute{protocol::GuestMuteWire{blue->id(), 2, 1}});
    booth->send(M::GuestMute{protocol::GuestMuteWire{blue->id(), 0, 1}});  // names red, guest is on blue
    booth->send(M::GuestKick{protocol::GuestKickWire{blue->id(), 0}});
    booth->send(M::GuestHardResync{protocol::GuestHardResyncWire{blue->id(), 0, 255}});
    booth->send(M::GuestHardResync{protocol::GuestHardResyncWire{Uuid{}, 4, 2}});  // everyone on blue
    ASSERT_TRUE(h.waitUntil([&] { return h.countLogs("dj moderation refused") >= 1; }));
    settle();
    EXPECT_EQ(events.count("moderation "), 0u);
    booth->send(M::GuestHardResync{protocol::GuestHardResyncWire{Uuid{}, 4, 0}});  // everyone on red: its own
    EXPECT_TRUE(h.waitUntil([&] { return events.count("moderation ") == 1; }));
}

TEST_F(Dispatch, AForgedDJIDFromAnotherAddressCannotLeavePauseOrCaption) {
    auto booth = dj(VelvaneChannel::green);
    auto forger = h.peer();
    const Uuid id = booth->id();
    forger->send(M::DJLeave{id});
    forger->send(M::DJControl{protocol::DJControlWire{id, 1, 1, 1, ""}});           // pause
    forger->send(M::DJControl{protocol::DJControlWire{id, 2, 1, 0, "Forged"}});     // caption
    protocol::SongRequestWire clear;
    clear.guestID = id;
    clear.action = protocol::SongRequestWire::kActionClear;
    clear.channel = 1;
    forger->send(M::SongRequest{clear});
    forger->send(M::SyncRequest{id, 1});
    ASSERT_TRUE(h.waitForLog("dj message refused dj=" + id.upperText() + " kind=djLeave reason=address endpoint=" +
                             forger->endpointText()));
    settle();
    EXPECT_EQ(events.count("djLeave "), 0u);
    EXPECT_EQ(events.count("djControl "), 0u);
    EXPECT_EQ(events.count("songRequest "), 0u);
    EXPECT_EQ(events.count("djSync "), 0u);
    expectNothing(*forger);
    // The DJ still belongs to its own address; its own sync request is reported (it keeps its
    // seat while it sends no audio).
    EXPECT_EQ(h.probe().djIDForConnectionOf(booth->address()), id);
    booth->send(M::DJControl{protocol::DJControlWire{id, 1, 1, 1, ""}});
    EXPECT_TRUE(h.waitUntil([&] { return events.count("djControl ") == 1; }));
    booth->syncRequest(7);
    ASSERT_TRUE(booth->receiveKind<M::SyncReply>(h.pump()));
    EXPECT_EQ(events.count("djSync " + id.upperText()), 1u);
}

TEST_F(Dispatch, AKnownDJIDFromAnotherAddressTakesTheSeatOnlyOnceTheFirstIsQuiet) {
    auto booth = dj(VelvaneChannel::red);
    ScriptedPeer thief(h.host(), booth->id());
    thief.target(h.port());
    thief.djHello("Thief");
    ASSERT_TRUE(h.waitForLog("dj hello refused dj=" + booth->id().upperText() + " reason=id-in-use"));
    expectNothing(thief);
    EXPECT_EQ(events.count("djHello "), 1u);

    h.loop().advance(5100ms);  // the first address has gone quiet
    thief.djHello("Thief");
    expectNext(thief, M::DJHelloAck{h.core->sessionID(), 0});
    EXPECT_EQ(h.probe().djIDForConnectionOf(thief.address()), booth->id());
}

// (A guest heard within 5 s keeps its id: see the peer-trust tests.)
TEST_F(Dispatch, ADJHelloCarryingAQuietGuestsIDRebuildsDestinationsAndPublishes) {
    auto guest = joined(0);
    h.loop().advance(5100ms);
    const auto deliveries = h.guestDeliveries().size();
    ScriptedPeer impostor(h.host(), guest->id());
    impostor.target(h.port());
    impostor.djHello();
    ASSERT_TRUE(impostor.receiveKind<M::DJHelloAck>(h.pump()));
    EXPECT_FALSE(h.guest(guest->id()));
    sendFrame(VelvaneChannel::red, 1);
    EXPECT_EQ(audioCount(*guest), 0u);
    EXPECT_EQ(h.core->metricsSnapshot().guestsByChannel.at(0), 0);
    h.loop().advance(250ms);
    ASSERT_EQ(h.guestDeliveries().size(), deliveries + 1);
    EXPECT_TRUE(h.guestDeliveries().back().guests.empty());
}

TEST_F(Dispatch, AKickedGuestStaysOutAndIsRemindedAtMostOnceASecond) {
    events.setLive(1);
    auto guest = joined(0);
    h.core->kickGuest(guest->id());
    expectNext(*guest, M::GuestKick{protocol::GuestKickWire{guest->id(), 0}});
    guest->subscribe(0);
    guest->send(M::Status{guest->id(), 1, 1, 1});
    guest->syncRequest(3);
    sendFrame(VelvaneChannel::red, 1);
    EXPECT_EQ(guest->collect(150ms, h.pump()).size(), 0u);  // no audio, no reply, no reminder yet
    EXPECT_FALSE(h.guest(guest->id()));
    EXPECT_EQ(events.count("subscribe "), 1u);  // only the first, before the kick

    h.loop().advance(1s);
    for (int i = 0; i < 5; ++i) guest->syncRequest(4);
    const auto got = guest->collect(150ms, h.pump());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], VelvaneMessage(M::GuestKick{protocol::GuestKickWire{guest->id(), 0}}).encode().value());
}

TEST_F(Dispatch, ReplaySkipsMutedChannelsAndRunsAtMostOnceEveryTwoSeconds) {
    events.setLive(7);
    for (auto channel : protocol::kAllChannels) sendFrame(channel, 1);
    auto guest = joined();
    h.core->setGuestMuted(guest->id(), VelvaneChannel::red, true);
    ASSERT_TRUE(guest->receiveKind<M::GuestMute>(h.pump()));
    guest->subscribe(0);
    EXPECT_EQ(audioCount(*guest), 0u);
    guest->subscribe(1);
    EXPECT_EQ(audioCount(*guest), 1u);
    guest->subscribe(2);  // within 2 s of the last replay
    EXPECT_EQ(audioCount(*guest), 0u);
    sendFrame(VelvaneChannel::green, 2);  // missed while on blue
    h.loop().advance(2s);
    guest->subscribe(1);
    EXPECT_EQ(audioCount(*guest), 1u);
}

// --- Every frame reaches a guest once ---

// A frame already due when a guest subscribes is of no use to it: the replay leaves it out.
TEST_F(Dispatch, AReplaySendsOnlyFramesWhosePresentationTimeIsStillAhead) {
    events.setLive(1);
    const auto now = h.loop().clock().nowNs();
    const std::int64_t aheadMs[] = {-40, -20, 0, 20, 40};
    for (std::uint32_t s = 1; s <= 5; ++s) {
        h.core->sendAudio(VelvaneChannel::red, s, static_cast<std::uint64_t>(now + aheadMs[s - 1] * 1'000'000),
                          std::vector<std::uint8_t>(100, 1), 1);
    }
    auto guest = joined();
    guest->subscribe(0);
    EXPECT_EQ(audioSequences(*guest), (std::vector<std::uint32_t>{4, 5}));
}

// The audio queue sends frames while the network queue handles a subscribe. Here one is sent at
// the moment the subscribe reads the live channels (between the guest's joining the channel's
// destinations and its replay): the guest gets it once, like every other frame.
TEST_F(Dispatch, AFrameSentWhileASubscribeIsHandledReachesTheGuestOnce) {
    sendFrame(VelvaneChannel::red, 1);
    auto guest = joined();
    std::atomic<bool> sendOnNextRead{false};
    auto callbacks = events.callbacks();
    callbacks.channelsLive = [&] {
        if (sendOnNextRead.exchange(false)) {
            h.core->sendAudio(VelvaneChannel::red, 2, kPresentedAt + 2, std::vector<std::uint8_t>(300, 2), 1);
        }
        return protocol::ChannelMask{1};
    };
    h.installCallbacks(callbacks);
    sendOnNextRead.store(true);
    guest->subscribe(0);
    EXPECT_EQ(audioSequences(*guest), (std::vector<std::uint32_t>{1, 2}));
}

// A guest back on a channel it left is replayed only what it missed while away.
TEST_F(Dispatch, AGuestBackOnAChannelIsReplayedOnlyWhatItMissedThere) {
    events.setLive(3);
    auto guest = joined(0);
    for (std::uint32_t s = 1; s <= 3; ++s) sendFrame(VelvaneChannel::red, s);
    EXPECT_EQ(audioSequences(*guest), (std::vector<std::uint32_t>{1, 2, 3}));
    guest->subscribe(1);
    EXPECT_TRUE(audioSequences(*guest).empty());
    sendFrame(VelvaneChannel::red, 4);
    h.loop().advance(2s);  // replays are at most one every 2 s
    guest->subscribe(0);
    EXPECT_EQ(audioSequences(*guest), (std::vector<std::uint32_t>{4}));
    sendFrame(VelvaneChannel::red, 5);
    EXPECT_EQ(audioSequences(*guest), (std::vector<std::uint32_t>{5}));
}

// What guests had of each channel is kept while it matters: a guest that left is forgotten once
// its leaving is older than the history, or 10 s old on a channel gone quiet.
TEST_F(Dispatch, WhatAGuestHadIsForgottenOnceItCannotMatter) {
    events.setLive(3);
    auto stays = joined(0);
    auto leaves = joined(0);
    auto quiet = joined(1);
    sendFrame(VelvaneChannel::red, 1);
    sendFrame(VelvaneChannel::green, 1);
    leaves->send(M::Goodbye{leaves->id()});
    quiet->send(M::Goodbye{quiet->id()});
    ASSERT_TRUE(h.waitUntil([&] { return h.sizes().guests == 1; }));
    const auto prune = [&] {
        h.core->pruneStaleGuests();
        h.runPending();
    };
    prune();
    EXPECT_EQ(h.sizes().replayLedger, 3u);
    for (std::uint32_t s = 2; s <= RecentFrames::kLimit + 1; ++s) sendFrame(VelvaneChannel::red, s);
    prune();
    EXPECT_EQ(h.sizes().replayLedger, 2u);  // red's history has moved past the leaving
    h.loop().advance(std::chrono::nanoseconds(ReplayLedger::kForgetAfterNs));
    stays->subscribe(0);  // heard, so the prune keeps it
    ASSERT_TRUE(h.waitUntil([&] { return events.count("subscribe " + stays->id().upperText()) == 2; }));
    prune();
    EXPECT_EQ(h.sizes().replayLedger, 1u);
}

TEST_F(Dispatch, AGarbageFloodWritesABoundedNumberOfLines) {
    auto flooder = h.peer();
    for (int i = 0; i < 2000; ++i) flooder->sendRaw(std::vector<std::uint8_t>(12, std::uint8_t(i)));
    flooder->syncRequest(1);
    ASSERT_TRUE(flooder->receiveKind<M::SyncReply>(h.pump()));
    EXPECT_EQ(h.countLogs("udp drop undecodable"), 1u);
    h.loop().advance(1s);
    flooder->sendRaw(std::vector<std::uint8_t>(12, 1));
    ASSERT_TRUE(h.waitUntil([&] { return h.countLogs("udp drop undecodable") == 2; }));
    EXPECT_EQ(h.logs().back(), "udp drop undecodable 12B endpoint=" + flooder->endpointText() + " suppressed=1999");
}

// --- Lines that peers' own datagrams drive ---

// The suppressed count a line carries (0 when it carries none).
std::uint64_t suppressedOf(const std::string& line) {
    const auto at = line.rfind(" suppressed=");
    return at == std::string::npos ? 0 : std::stoull(line.substr(at + 12));
}

class DispatchPeerLines : public Dispatch {
protected:
    std::vector<std::string> linesStartingWith(const std::string& prefix) {
        std::vector<std::string> found;
        for (auto& line : h.logs()) {
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        }
        return found;
    }
    // The log without the listener's own lines.
    std::vector<std::string> peerLog() {
        std::vector<std::string> found;
        for (auto& line : h.logs()) {
            for (const char* prefix : {"hello/join ", "helloAck sent ", "subscribe ", "conn host request djHello "}) {
                if (line.rfind(prefix, 0) == 0) found.push_back(line);
            }
        }
        return found;
    }
    std::string joinLine(const ScriptedPeer& guest) {
        return "hello/join guest=" + guest.id().upperText() + " name=Phone protocol=1 endpoint=" + guest.endpointText() +
               " via=" + guest.endpointText();
    }
    std::string ackLine(const ScriptedPeer& guest) {
        return "helloAck sent guest=" + guest.id().upperText() + " endpoint=" + guest.endpointText() + " via=nwconnection";
    }
    std::string subscribeLine(const ScriptedPeer& guest, const std::string& word) {
        return "subscribe guest=" + guest.id().upperText() + " channel=" + word + " endpoint=" + guest.endpointText();
    }
    // Sends `hellos` hellos in batches the sockets' buffers hold, and counts the helloAcks.
    std::size_t helloAndCountAcks(const ScriptedPeer& guest, int hellos) {
        std::size_t acks = 0;
        for (int sent = 0; sent < hellos;) {
            const int batch = std::min(50, hellos - sent);
            for (int i = 0; i < batch; ++i) guest.hello();
            sent += batch;
            for (int i = 0; i < batch; ++i) acks += guest.receiveKind<M::HelloAck>(h.pump()) ? 1 : 0;
        }
        return acks;
    }
    // Sends subscribes in batches and waits until the core has handled them all.
    void subscribeTimes(const ScriptedPeer& guest, std::uint8_t channel, int times) {
        const auto tag = "subscribe " + guest.id().upperText() + " " + std::to_string(channel);
        const auto before = events.count(tag);
        for (int sent = 0; sent < times;) {
            const int batch = std::min(50, times - sent);
            for (int i = 0; i < batch; ++i) guest.subscribe(channel);
            sent += batch;
            ASSERT_TRUE(h.waitUntil([&] { return events.count(tag) == before + static_cast<std::size_t>(sent); }));
        }
    }
    void prune() {
        h.core->pruneStaleGuests();
        h.runPending();
    }
};

TEST_F(DispatchPeerLines, OneGuestRepeatingHelloAndSubscribeIsLoggedOnceASecondWithTheCount) {
    auto guest = h.peer();
    EXPECT_EQ(helloAndCountAcks(*guest, 5000), 5000u);  // every hello is still answered
    subscribeTimes(*guest, 0, 5000);
    EXPECT_EQ(peerLog(), (std::vector<std::string>{joinLine(*guest), ackLine(*guest), subscribeLine(*guest, "RED")}));

    // Another channel is another line at once; the same channel again within the second is not.
    subscribeTimes(*guest, 2, 1);
    subscribeTimes(*guest, 0, 1);
    EXPECT_EQ(peerLog().size(), 4u);
    EXPECT_EQ(peerLog().back(), subscribeLine(*guest, "BLUE"));

    // The limits holding counts outlive the prune until the guest's next lines carry them.
    h.loop().advance(1s);
    prune();
    EXPECT_EQ(h.sizes().perIDLimiters, 3u);
    EXPECT_EQ(helloAndCountAcks(*guest, 1), 1u);
    subscribeTimes(*guest, 0, 1);
    const std::vector<std::string> expected{joinLine(*guest) + " suppressed=4999", ackLine(*guest) + " suppressed=4999",
                                            subscribeLine(*guest, "RED") + " suppressed=5000"};
    const auto logs = peerLog();
    ASSERT_EQ(logs.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(logs.begin() + 4, logs.end()), expected);

    // With nothing held back they are swept once their second has run out.
    h.loop().advance(1s);
    prune();
    EXPECT_EQ(h.sizes().perIDLimiters, 0u);
    EXPECT_EQ(helloAndCountAcks(*guest, 1), 1u);
    EXPECT_EQ(peerLog().back(), ackLine(*guest));
}

TEST_F(DispatchPeerLines, ARepeatedDJHelloIsLoggedOnceASecond) {
    auto booth = h.peer();
    std::size_t acks = 0;
    for (int i = 0; i < 100; ++i) {
        booth->djHello("Deck");
        acks += booth->receiveKind<M::DJHelloAck>(h.pump()) ? 1 : 0;
    }
    EXPECT_EQ(acks, 100u);
    EXPECT_EQ(events.count("djHello " + booth->id().upperText()), 100u);
    const auto request = "conn host request djHello dj=" + booth->id().upperText() + " name=Deck endpoint=" +
                         booth->endpointText();
    EXPECT_EQ(peerLog(), std::vector<std::string>{request});
    h.loop().advance(1s);
    booth->djHello("Deck");
    ASSERT_TRUE(booth->receiveKind<M::DJHelloAck>(h.pump()));
    EXPECT_EQ(peerLog().back(), request + " suppressed=99");
}

// One address making up DJ ids, each said hello to and left: three request and leave lines at
// once, then one a second, each counting those held back. The limits go with the sweep once
// nothing is held and the address's burst is whole again.
TEST_F(DispatchPeerLines, OneAddressMakingUpDJIdsIsLoggedAFewTimesASecondWithTheCount) {
    auto flooder = h.peer();
    const auto pairs = [&](int n) {
        for (int i = 0; i < n; ++i) {
            const auto id = protocol::Uuid::random();
            flooder->send(M::DJHello{id, "Deck"});
            flooder->send(M::DJLeave{id});
            ASSERT_TRUE(h.waitUntil([&] { return events.count("djLeave " + id.upperText()) == 1; }));
        }
    };
    pairs(100);
    EXPECT_EQ(linesStartingWith("conn host request djHello ").size(), 3u);
    EXPECT_EQ(linesStartingWith("djLeave ").size(), 3u);
    h.loop().advance(1s);
    pairs(1);
    const auto requests = linesStartingWith("conn host request djHello ");
    const auto leaves = linesStartingWith("djLeave ");
    ASSERT_EQ(requests.size(), 4u);
    ASSERT_EQ(leaves.size(), 4u);
    EXPECT_EQ(suppressedOf(requests.back()), 97u);
    EXPECT_EQ(suppressedOf(leaves.back()), 97u);

    h.loop().advance(3s);
    prune();
    EXPECT_EQ(h.sizes().perIDLimiters, 0u);
}

TEST_F(DispatchPeerLines, ManyGuestsAreEachLoggedAtOnceButTogetherWithinTheBudgetAndNoCountIsLost) {
    constexpr int kGuests = 200;
    std::vector<std::unique_ptr<ScriptedPeer>> guests;
    for (int i = 0; i < kGuests; ++i) guests.push_back(h.peer());
    for (auto& guest : guests) {
        EXPECT_EQ(helloAndCountAcks(*guest, 3), 3u);
        // Each new guest's join is logged as it arrives, its repeats are not.
        EXPECT_EQ(linesStartingWith("hello/join guest=" + guest->id().upperText()),
                  std::vector<std::string>{joinLine(*guest)});
    }
    EXPECT_EQ(peerLog().size(), 2u * kGuests);

    // Three subscribes each within the same second: more lines than the budget allows.
    for (auto& guest : guests) {
        for (std::uint8_t channel = 0; channel < 3; ++channel) subscribeTimes(*guest, channel, 1);
    }
    EXPECT_EQ(peerLog().size(), HostNetworkLimits::kPeerLogLinesPerSecond);

    // Later seconds within the budget report what the budget held back.
    h.loop().advance(1s);
    for (auto& guest : guests) {
        subscribeTimes(*guest, 0, 1);
        subscribeTimes(*guest, 1, 1);
    }
    h.loop().advance(1s);
    for (auto& guest : guests) subscribeTimes(*guest, 2, 1);
    std::uint64_t accounted = 0;
    const auto subscribes = linesStartingWith("subscribe guest=");
    for (const auto& line : subscribes) accounted += 1 + suppressedOf(line);
    EXPECT_EQ(accounted, 6u * kGuests);
    EXPECT_EQ(subscribes.size(), HostNetworkLimits::kPeerLogLinesPerSecond - 2u * kGuests + 3u * kGuests);

    // The repeated hellos are still held for each guest's next hello; the rest is swept.
    h.loop().advance(1s);
    prune();
    EXPECT_EQ(h.sizes().perIDLimiters, 2u * kGuests);
    h.loop().advance(std::chrono::nanoseconds(HostNetworkLimits::kConnectionIdleNs));
    prune();
    EXPECT_EQ(h.sizes().perIDLimiters, 0u);
}

}  // namespace
}  // namespace velvane::network

namespace velvane::network {
namespace {

// The dispatcher works without any socket: a core that never started takes a fed hello into
// its table and reports the helloAck it could not send.
TEST(DispatchWithoutSocket, AFedHelloMakesTheRecordAndItsUnsendableReplyIsLogged) {
    testing::CoreHarness h(testing::Timing::virtualTime);
    const auto id = protocol::Uuid::random();
    ReceivedDatagram datagram;
    datagram.bytes = protocol::VelvaneMessage(protocol::VelvaneMessage::Hello{id, "Phone", 1, "", ""}).encode().value();
    datagram.from = *sockaddrFromHostPort("127.0.0.1", 40000);
    datagram.receivedNs = 1;
    h.probe().feed(datagram);
    const auto record = h.guest(id);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->name, "Phone");
    EXPECT_EQ(h.sizes().connections, 1u);
    EXPECT_EQ(h.countLogs("nw send failed type=helloAck error=" + std::string(std::strerror(EBADF))), 1u);
}

}  // namespace
}  // namespace velvane::network
