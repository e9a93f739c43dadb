// The DJ relay on its own (its channel timelines following the seats, decoders, the local feed,
// the size check) and the channel information a seated DJ gets.
#include "dj/host/host_dj_seats.h"
#include "engine/dj_channel_info.h"
#include "engine/dj_relay.h"
#include "engine/helpers/seats_dj.h"
#include "platform/virtual_time_loop.h"

#include <gtest/gtest.h>

#include <functional>

namespace velvane::engine {
namespace {

using protocol::Uuid;

struct Fed {
    VelvaneChannel channel;
    std::vector<std::uint8_t> pcm;
    std::uint64_t presentationNs;
    std::uint32_t sequence;
};

// Each test starts with one DJ seated on blue and the virtual clock at 5 s. Seat changes run on
// the main queue and relay calls on the audio queue, while `fed` collects what the relay hands to
// its local feed callback, so a test can tell a relayed frame from a heard one.
class Relay : public ::testing::Test {
protected:
    Relay()
        : shared(std::make_shared<EngineShared>(loop.clock(), loop.clock(), [](const std::string&) {})),
          seats(main, loop.clock(), loop.clock(), shared->djSeatBoard, shared->djHeardAudio) {
        // The clock is set before the DJ is seated and before a frame is relayed, so expected
        // presentation times can be written as 5 s plus the delay.
        loop.clock().setNowNs(5'000'000'000);
        relay = std::make_unique<DJRelay>(audio, shared);
        onMain([&](dj::HostDJSeats& s) {
            (void)s.hello(dj, "Booth");
            EXPECT_TRUE(s.approve(dj, VelvaneChannel::blue).ok());
        });
    }
    // The sync call finishes before this returns, so `fn` may capture a test's locals by
    // reference. The helpers below rely on the same to read results back from the audio and main
    // queues.
    void onMain(const std::function<void(dj::HostDJSeats&)>& fn) {
        main.sync([&] { fn(seats); });
    }
    std::uint32_t hostSequence(VelvaneChannel c) {
        std::uint32_t out = 0;
        audio.sync([&] { out = relay->timelines().hostSequence(c); });
        return out;
    }
    std::optional<std::uint64_t> lastAudioNs(const Uuid& id) {
        std::optional<std::uint64_t> out;
        main.sync([&] { out = seats.lastAudioNs(id); });
        return out;
    }
    // A nil `from` stands for the seated DJ, so passing a nil id cannot test an unknown sender. An
    // empty result means the relay refused the frame. The feed's span is copied into `fed`,
    // because the tests look at the bytes after the call has returned.
    std::optional<DJRelayOutcome> send(std::vector<std::uint8_t> payload, std::uint8_t codec, std::uint32_t seq = 1,
                                       const Uuid& from = {}) {
        protocol::VelvaneAudioFrame frame;
        frame.codec = codec;
        frame.sequence = seq;
        frame.pcm = std::move(payload);
        std::optional<DJRelayOutcome> out;
        audio.sync([&] {
            out = relay->relay(from.isNil() ? dj : from, std::move(frame), [&](VelvaneChannel c, std::span<const std::uint8_t> pcm,
                                                                           std::uint64_t pts, std::uint32_t s) {
                fed.push_back({c, {pcm.begin(), pcm.end()}, pts, s});
            });
        });
        return out;
    }
    bool decoder(VelvaneChannel c) {
        bool has = false;
        audio.sync([&] { has = relay->hasDecoder(c); });
        return has;
    }

    // The declaration order matters: the queues are made from `loop`, `shared` takes its clock,
    // and `seats` takes `main` and parts of `shared`. Members are initialised in this order and
    // destroyed in reverse.
    platform::VirtualTimeLoop loop;
    platform::TaskQueue& audio = loop.makeQueue("audio");
    platform::TaskQueue& main = loop.makeQueue("main");
    std::shared_ptr<EngineShared> shared;
    dj::HostDJSeats seats;
    std::unique_ptr<DJRelay> relay;
    Uuid dj = Uuid::random();
    std::vector<Fed> fed;
};

TEST_F(Relay, APCMFrameIsHeardAsItIsAndMakesNoDecoder) {
    std::vector<std::uint8_t> pcm(3840);
    // The bytes count up and wrap at 256, so a shifted, cut or altered payload fails the
    // comparison below.
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::uint8_t>(i);
    const auto outcome = send(pcm, 0);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->channel, VelvaneChannel::blue);
    EXPECT_EQ(outcome->sequence, 1u);
    EXPECT_FALSE(outcome->wasLive);
    ASSERT_EQ(fed.size(), 1u);
    EXPECT_EQ(fed[0].pcm, pcm);
    // The frame arrives at 5 s and is heard 750 ms later.
    EXPECT_EQ(fed[0].presentationNs, 5'750'000'000u);
    EXPECT_FALSE(decoder(VelvaneChannel::blue));
    // The first frame found the channel not yet live; the next one reports that it already was.
    EXPECT_TRUE(send(pcm, 0, 2)->wasLive);
}

TEST_F(Relay, OpusIsDecodedByOneLazyDecoderPerChannel) {
    testing::seats::OpusFrames opus;
    EXPECT_FALSE(decoder(VelvaneChannel::blue));
    ASSERT_TRUE(send(opus.next(), 1, 1));
    ASSERT_TRUE(send(opus.next(), 1, 2));
    EXPECT_TRUE(decoder(VelvaneChannel::blue));
    ASSERT_EQ(fed.size(), 2u);
    // One 20 ms frame at 48 kHz: 960 samples x 2 channels x 2 bytes = 3840.
    EXPECT_EQ(fed[1].pcm.size(), 3840u);
    EXPECT_EQ(fed[1].sequence, 2u);
    // The virtual clock does not move between the two sends, so the 20 ms step comes from the
    // channel's timeline and not from arrival times.
    EXPECT_EQ(fed[1].presentationNs - fed[0].presentationNs, 20'000'000u);

    audio.sync([&] { relay->dropDecoder(VelvaneChannel::blue); });
    EXPECT_FALSE(decoder(VelvaneChannel::blue));
}

TEST_F(Relay, APacketThatDoesNotDecodeIsStillRelayedButNotHeard) {
    // The outcome and the feed are separate results: seven bytes that are no Opus packet still
    // give an outcome, but the feed callback is not called.
    const auto outcome = send(std::vector<std::uint8_t>(7, 0xFF), 1);
    EXPECT_TRUE(outcome);
    EXPECT_TRUE(fed.empty());
}

TEST_F(Relay, UnknownUnseatedAndPausedDJsRelayNothing) {
    EXPECT_FALSE(send(std::vector<std::uint8_t>(3840), 0, 1, Uuid::random()));
    // A hello alone leaves the DJ without a channel, so its frames have nowhere to go until it is
    // approved.
    const auto pending = Uuid::random();
    onMain([&](dj::HostDJSeats& s) { (void)s.hello(pending, "Pending"); });
    EXPECT_FALSE(send(std::vector<std::uint8_t>(3840), 0, 1, pending));
    onMain([&](dj::HostDJSeats& s) { ASSERT_TRUE(s.setSendPaused(dj, true)); });
    EXPECT_FALSE(send(std::vector<std::uint8_t>(3840), 0));
    EXPECT_TRUE(fed.empty());
    // Refused frames must not use up sequence numbers: blue still stands at 0 after all three
    // attempts.
    EXPECT_EQ(hostSequence(VelvaneChannel::blue), 0u);
}

TEST_F(Relay, APayloadAboveTheEncoderLimitIsNeverRelayed) {
    // One byte over the limit is refused before the frame leaves a trace: it is counted as
    // oversized, but takes no sequence number and does not mark the DJ as heard from. Exactly the
    // limit still passes.
    EXPECT_FALSE(send(std::vector<std::uint8_t>(DJRelay::kMaxPayloadBytes + 1), 0));
    EXPECT_EQ(relay->oversizedDrops(), 1u);
    EXPECT_EQ(hostSequence(VelvaneChannel::blue), 0u);
    EXPECT_FALSE(lastAudioNs(dj));
    EXPECT_TRUE(send(std::vector<std::uint8_t>(DJRelay::kMaxPayloadBytes), 0));
}

// --- Channel information ---

GuestInfo guest(std::string name, std::optional<VelvaneChannel> channel) {
    GuestInfo g;
    g.id = Uuid::random();
    g.name = std::move(name);
    g.channel = channel;
    return g;
}

TEST(DJChannelInfo, ItemsFollowTheTalliesAndStopAt24) {
    extras::VelvaneReactionSummary summary;
    // Ten emojis with three channel counts each, less the one zero count, make 29 candidate items,
    // so the limit of 24 cuts the list.
    for (int i = 0; i < 10; ++i) {
        const std::string emoji = i % 2 ? "🔥" + std::to_string(i) : "🎉" + std::to_string(i);
        summary.displayOrder.push_back(emoji);
        summary.windowCounts[emoji] = 3 + i;
        summary.channelCounts[emoji] = {{0, 1}, {1, 300}, {2, i}};  // blue 0 for the first
    }
    const auto info = makeDJChannelInfo(VelvaneChannel::green, true, summary, {}, {});
    ASSERT_EQ(info.items.size(), 24u);
    EXPECT_EQ(info.itemCount, 24);
    EXPECT_EQ(info.items[0], (protocol::VelvaneReactionCount{"🎉0", 0, 1}));
    // A count of 300 is capped at 255.
    EXPECT_EQ(info.items[1], (protocol::VelvaneReactionCount{"🎉0", 1, 255}));
    EXPECT_EQ(info.items[2], (protocol::VelvaneReactionCount{"🔥1", 0, 1}));  // no blue item for a count of 0
    EXPECT_EQ(info.items[4], (protocol::VelvaneReactionCount{"🔥1", 2, 1}));
    EXPECT_EQ(info.live, 1);
    EXPECT_EQ(info.channel, 1);
}

TEST(DJChannelInfo, GuestsOfTheChannelStopAt12WithPlaceholderNamesShown) {
    std::vector<GuestInfo> guests;
    for (int i = 0; i < 20; ++i) guests.push_back(guest("Guest" + std::to_string(i), VelvaneChannel::red));
    // The blue guest goes in front and shifts the red ones by one, so `guests[1]` is the first red
    // guest and becomes `info.guests[0]`.
    guests.insert(guests.begin(), guest("Elsewhere", VelvaneChannel::blue));
    // Spaces and letter case do not stop the name from being taken as a placeholder; it is shown
    // as "Guest " and the first six hex digits of the guest's id.
    guests[1].name = " iPHONE ";
    // Bit 0 is red, the channel asked about, so this guest is reported as muted.
    guests[2].mutedMask = 1;
    guests[2].framesPlayed = 1000;  // good
    guests[3].framesPlayed = 1000;
    guests[3].underruns = 9;  // poor
    const auto info = makeDJChannelInfo(VelvaneChannel::red, false, {}, guests,
                                        {{VelvaneChannel::red, 20}, {VelvaneChannel::blue, 1}});
    ASSERT_EQ(info.guests.size(), 12u);
    // The listener numbers come from the counts passed in, not from the guest list cut at 12.
    // Green is absent from them and reads 0.
    EXPECT_EQ(info.listeners, 20);
    EXPECT_EQ(info.listenersRed, 20);
    EXPECT_EQ(info.listenersGreen, 0);
    EXPECT_EQ(info.listenersBlue, 1);
    std::string hex;
    for (char c : guests[1].id.upperText()) {
        if (c != '-' && hex.size() < 6) hex.push_back(c);
    }
    EXPECT_EQ(info.guests[0].name, "Guest " + hex);
    EXPECT_EQ(info.guests[0].syncQuality, 2);  // nothing played yet
    EXPECT_EQ(info.guests[1].muted, 1);
    EXPECT_EQ(info.guests[1].syncQuality, 1);
    EXPECT_EQ(info.guests[2].syncQuality, 3);
    EXPECT_EQ(info.guests[2].muted, 0);
    EXPECT_EQ(info.live, 0);
}

}  // namespace
}  // namespace velvane::engine
