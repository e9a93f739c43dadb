/*
 * Pins down the value rules of the small types the protocol shares: channel masks, raw byte
 * conversions, audio sources, crowd counts and send metrics. Table cases feed raw bytes in and
 * compare the results, with an empty optional standing for a byte that has no case. Audio sources
 * compare by what they hold, but a test track's title comes from a table outside the source
 * object. The tests that fill that shared table empty it again before they end, so no title leaks
 * into another test.
 */
#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <unordered_set>

#include "protocol/audio_source.h"
#include "protocol/channel.h"
#include "protocol/channel_mask.h"
#include "protocol/dj_decision.h"
#include "protocol/host_send_metrics.h"
#include "protocol/reaction_wire.h"

namespace velvane::protocol {
namespace {

TEST(ChannelMask, Contains) {
    struct Case {
        std::uint8_t channel;
        std::uint8_t mask;
        bool expected;
    };
    // Mask bits count from zero, so channel 1 is in mask 2 but not in mask 1. A channel above 7
    // has no bit of its own: 9 must be refused by 0x7F, where a shift wrapped to 9 mod 8 = 1 would
    // find a set bit. The full mask 0xFF still contains channel 9.
    const Case cases[] = {
        {1, 0xFF, true}, {1, 2, true}, {1, 1, false}, {9, 0x7F, false}, {9, 0xFF, true},
        {7, 0x80, true}, {8, 0xFE, false}, {0, 0, false}, {2, 5, true},
    };
    for (const auto& c : cases) {
        // The casts to int matter because a std::uint8_t streams as a character, not a number.
        EXPECT_EQ(channelMaskContains(c.channel, c.mask), c.expected) << int(c.channel) << "/" << int(c.mask);
    }
}

TEST(ChannelMask, TextAndFlags) {
    EXPECT_EQ(channelMaskText(5), "RED,BLUE");
    EXPECT_EQ(channelMaskText(7), "RED,GREEN,BLUE");
    EXPECT_EQ(channelMaskText(0), "none");
    // Bits above the three channels add no text: 0x08 reads as none, and 0xFA, binary 11111010,
    // leaves just bit 1, GREEN. 0xFF breaks that rule and reads as unknown instead of listing all
    // three names.
    EXPECT_EQ(channelMaskText(0x08), "none");
    EXPECT_EQ(channelMaskText(0xFA), "GREEN");
    EXPECT_EQ(channelMaskText(0xFF), "unknown");
    // Red is bit 0 and blue is bit 2, so the true flags add up to 1 + 4 = 5, and green's false
    // flag adds nothing.
    EXPECT_EQ(channelMaskFromFlags({{VelvaneChannel::red, true}, {VelvaneChannel::green, false},
                                    {VelvaneChannel::blue, true}}),
              5);
    EXPECT_EQ(channelMaskFromFlags({}), 0);
}

TEST(ChannelAndCodec, RawValues) {
    EXPECT_EQ(channelFromRaw(0), VelvaneChannel::red);
    EXPECT_EQ(channelFromRaw(2), VelvaneChannel::blue);
    EXPECT_FALSE(channelFromRaw(3));
    EXPECT_FALSE(channelFromRaw(255));
    // No channel is written as 255, which channelFromRaw above turns back into no channel.
    EXPECT_EQ(channelByte(std::nullopt), 255);
    EXPECT_EQ(channelTitle(VelvaneChannel::green), "Green");
    EXPECT_EQ(channelWord(VelvaneChannel::green), "GREEN");
    EXPECT_EQ(codecFromRaw(1), VelvaneCodec::opus);
    EXPECT_FALSE(codecFromRaw(2));
}

// The djDecision bytes both roles agree on: every raw value maps to its case or to none.
TEST(DJDecisionBytes, StatusAndReasonFromRaw) {
    struct Case {
        std::uint8_t raw;
        std::optional<DJDecisionStatus> status;
        std::optional<DJDecisionReason> reason;
        std::string_view reasonText;  // empty for none
    };
    // Status and reason have different ranges, so one byte can be valid for one and not the other:
    // 0 and 5 have a reason but no status, and 6 is past the end of both.
    const Case cases[] = {
        {0, std::nullopt, DJDecisionReason::ok, "ok"},
        {1, DJDecisionStatus::approved, DJDecisionReason::noFreeChannel, "noFreeChannel"},
        {2, DJDecisionStatus::denied, DJDecisionReason::partyEnded, "partyEnded"},
        {3, DJDecisionStatus::seatEnded, DJDecisionReason::hostDenied, "hostDenied"},
        {4, DJDecisionStatus::reassigned, DJDecisionReason::takenBack, "takenBack"},
        {5, std::nullopt, DJDecisionReason::replaced, "replaced"},
        {6, std::nullopt, std::nullopt, ""},
        {255, std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decisionStatusFromRaw(c.raw), c.status) << int(c.raw);
        if (c.status) {
            EXPECT_EQ(rawValue(*c.status), c.raw);
        }
        ASSERT_EQ(decisionReasonFromRaw(c.raw), c.reason) << int(c.raw);
        // A byte without a reason has nothing more to compare, and dereferencing the empty
        // optional below would be undefined.
        if (!c.reason) continue;
        EXPECT_EQ(rawValue(*c.reason), c.raw);
        EXPECT_EQ(text(*c.reason), c.reasonText);
    }
}

TEST(AudioSource, TitlesAndIds) {
    EXPECT_EQ(VelvaneAudioSource::off().title(), "Off");
    EXPECT_EQ(VelvaneAudioSource::system().title(), "This computer's audio");
    EXPECT_EQ(VelvaneAudioSource::chosenFile().title(), "Choose file\u2026");
    EXPECT_EQ(VelvaneAudioSource::crowdQueue().title(), "Crowd Queue");
    EXPECT_EQ(VelvaneAudioSource::syncCheck().title(), "Sync Check");
    EXPECT_EQ(VelvaneAudioSource::syncCheck().id(), "syncCheck");
    const auto id = *Uuid::parse("abcdef01-2345-6789-abcd-ef0123456789");
    // Parsing takes lower-case digits, while the id writes them in upper case after the kind's
    // prefix.
    EXPECT_EQ(VelvaneAudioSource::testTrack(id).id(), "testTrack-ABCDEF01-2345-6789-ABCD-EF0123456789");
}

TEST(AudioSource, TestTrackTitleComesFromTheTable) {
    const Uuid track = Uuid::random();
    // Made before the table knows the track and never rebuilt, so the changing titles below show
    // that title() looks the track up at call time and falls back to the plain text when there is
    // no entry.
    const auto source = VelvaneAudioSource::testTrack(track);
    EXPECT_EQ(source.title(), "Test track");
    replaceTestTrackTitles({{track, "Warm-up mix"}});
    EXPECT_EQ(source.title(), "Warm-up mix");
    setTestTrackTitle(track, "Encore");
    EXPECT_EQ(source.title(), "Encore");
    removeTestTrackTitle(track);
    EXPECT_EQ(source.title(), "Test track");
    replaceTestTrackTitles({});
}

TEST(AudioSource, TableIsSafeAcrossThreads) {
    const Uuid track = Uuid::random();
    const auto source = VelvaneAudioSource::testTrack(track);
    // Swaps the whole table over and over while the main thread reads one title from it. A read
    // may land before or after any swap, so the loop below can only demand a non-empty title,
    // either the fallback or one of the seven numbered ones.
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) replaceTestTrackTitles({{track, "Title " + std::to_string(i % 7)}});
    });
    for (int i = 0; i < 2000; ++i) EXPECT_FALSE(source.title().empty());
    // The join must come before the final clearing, or a late write could refill the table, and a
    // std::thread destroyed while joinable ends the process.
    writer.join();
    replaceTestTrackTitles({});
}

TEST(AudioSource, EqualityAndHash) {
    const Uuid a = Uuid::random();
    const Uuid b = Uuid::random();
    EXPECT_NE(VelvaneAudioSource::testTrack(a), VelvaneAudioSource::testTrack(b));
    EXPECT_EQ(VelvaneAudioSource::testTrack(a), VelvaneAudioSource::testTrack(a));
    // The kind takes part in equality, so a test track with an all-zero ID is not mistaken for a
    // source that carries no ID.
    EXPECT_NE(VelvaneAudioSource::testTrack(Uuid{}), VelvaneAudioSource::chosenFile());
    EXPECT_NE(VelvaneAudioSource::off(), VelvaneAudioSource::system());
    std::hash<VelvaneAudioSource> hash;
    EXPECT_NE(hash(VelvaneAudioSource::testTrack(a)), hash(VelvaneAudioSource::testTrack(b)));
    std::unordered_set<VelvaneAudioSource> set = {VelvaneAudioSource::off(), VelvaneAudioSource::system(),
                                                  VelvaneAudioSource::testTrack(a), VelvaneAudioSource::testTrack(b),
                                                  VelvaneAudioSource::chosenFile(), VelvaneAudioSource::crowdQueue(),
                                                  VelvaneAudioSource::syncCheck(), VelvaneAudioSource::testTrack(a)};
    // Eight sources go in, but the track a appears twice and equal sources collapse, which leaves
    // seven.
    EXPECT_EQ(set.size(), 7u);
}

// Each channel's own chosen file is a source of its own: the same kind, title and id as the
// chosen file, equal only to the same channel's.
TEST(AudioSource, AChannelsChosenFileIsItsOwn) {
    using C = VelvaneChannel;
    const auto red = VelvaneAudioSource::chosenFileOf(C::red);
    EXPECT_EQ(red, VelvaneAudioSource::chosenFileOf(C::red));
    EXPECT_NE(red, VelvaneAudioSource::chosenFileOf(C::green));
    EXPECT_NE(red, VelvaneAudioSource::chosenFile());
    EXPECT_EQ(red.kind(), VelvaneAudioSource::Kind::chosenFile);
    EXPECT_EQ(red.title(), "Choose file\u2026");
    EXPECT_EQ(red.id(), "chosenFile");
    EXPECT_EQ(red.fileChannel(), C::red);
    EXPECT_EQ(VelvaneAudioSource::chosenFileOf(C::blue).fileChannel(), C::blue);
    EXPECT_EQ(VelvaneAudioSource::chosenFile().fileChannel(), std::nullopt);
    EXPECT_EQ(VelvaneAudioSource::testTrack(Uuid::random()).fileChannel(), std::nullopt);
    std::unordered_set<VelvaneAudioSource> set = {VelvaneAudioSource::chosenFile(), red,
                                                  VelvaneAudioSource::chosenFileOf(C::green),
                                                  VelvaneAudioSource::chosenFileOf(C::blue), red};
    // Five go in and red is there twice, so four remain: the plain chosen file and one for each
    // channel. Sharing an id does not merge them.
    EXPECT_EQ(set.size(), 4u);
}

TEST(SharedValues, CrowdSnapshotClampsCounts) {
    // Counts are clamped to 16 bits: 70000 becomes 65535, -3 becomes 0, and blue, absent from the
    // input, counts as 0.
    auto crowd = VelvaneCrowdSnapshot::fromCounts({{VelvaneChannel::red, 70000}, {VelvaneChannel::green, -3}});
    EXPECT_EQ(crowd, (VelvaneCrowdSnapshot{65535, 0, 0}));
}

TEST(SharedValues, SendMetricsEquality) {
    HostSendMetrics a;
    a.guestsByChannel = {{0, 2}};
    HostSendMetrics b = a;
    EXPECT_EQ(a, b);
    b.guestsByChannel[1] = 0;
    EXPECT_NE(a, b);
    HostSendMetrics nan = a;
    nan.bitsPerSecond = std::numeric_limits<double>::quiet_NaN();
    // NaN is unequal to itself, so metrics holding one never equal even the same object; code that
    // uses equality to detect a change would see one each time.
    EXPECT_NE(nan, nan);
}

}  // namespace
}  // namespace velvane::protocol
