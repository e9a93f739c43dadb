/*
 * Pins the wire format of VelvaneMessage: the 8-byte envelope, the payload layouts and the rules
 * for short or odd input. Most tests encode a message, then cut or patch the bytes and decode them
 * again through decodeOne or decodeAll. The envelope carries no payload length that the decoder
 * relies on, so a reader finds the end of a message from its fields alone; that is why the tests
 * check bytesUsed as well as the decoded value. Optional fields sit at the end of a payload and
 * take defaults when the bytes run out, while a missing required field makes the whole message
 * fail.
 */
#include "protocol/velvane_message.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "protocol/helpers/sample_messages.h"
#include "protocol/text_rules.h"
#include "protocol/wire_writer.h"

namespace velvane::protocol {
namespace {

using M = VelvaneMessage;
using Bytes = std::vector<std::uint8_t>;
using testing::sampleID;

// The first argument is taken by value, so the caller's bytes are left unchanged and can be used
// again in the next case.
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Only for messages that fit on the wire, since value() needs a successful result. The tests for
// refused payloads call encode() directly and look at the error.
Bytes encode(const VelvaneMessage& m) { return m.encode().value(); }

// ---- Every kind ----

TEST(MessageCodec, EveryKindSurvivesEncodeThenDecodeOne) {
    const auto samples = testing::sampleMessagesOfEveryKind();
    // A set ignores repeats, so a size of 37 with lowest code 1 and highest 37 proves that the
    // samples cover each code in that range. A new message kind needs a sample and new numbers
    // here.
    std::set<std::uint8_t> kinds;
    for (const auto& message : samples) {
        const Bytes bytes = message.encode().value();
        ASSERT_FALSE(bytes.empty()) << messageTypeName(message.messageType());
        EXPECT_EQ(bytes[5], rawValue(message.messageType()));
        auto decoded = VelvaneMessage::decodeOne(bytes);
        ASSERT_TRUE(decoded.has_value()) << messageTypeName(message.messageType());
        EXPECT_EQ(decoded->bytesUsed, bytes.size()) << messageTypeName(message.messageType());
        EXPECT_EQ(decoded->message, message) << messageTypeName(message.messageType());
        EXPECT_EQ(decoded->message.messageType(), message.messageType());
        kinds.insert(rawValue(message.messageType()));
    }
    EXPECT_EQ(kinds.size(), 37u);
    EXPECT_EQ(*kinds.begin(), 1);
    EXPECT_EQ(*kinds.rbegin(), 37);
}

// Decoding a run of messages works only if each reader stops exactly at its own last byte. One
// byte too many or too few would put the next magic out of place and end the list early.
TEST(MessageCodec, AllKindsBackToBackDecodeInOrder) {
    const auto samples = testing::sampleMessagesOfEveryKind();
    Bytes datagram;
    for (const auto& message : samples) datagram = concat(datagram, message.encode().value());
    EXPECT_EQ(VelvaneMessage::decodeAll(datagram), samples);
}

// ---- Envelope ----

TEST(MessageEnvelope, StopWithEpochSevenIsByteExact) {
    // Four magic bytes, version 1, type 6 and two reserved bytes come first, then the epoch as 32
    // bits with the low byte first. Exact bytes are compared because a round trip would not notice
    // the writer and reader changing together.
    const Bytes expected = {'V', 'L', 'V', 'N', 0x01, 0x06, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00};
    const Bytes bytes = encode(M::Stop{7});
    EXPECT_EQ(bytes, expected);
    auto decoded = VelvaneMessage::decodeOne(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->bytesUsed, 12u);
    EXPECT_EQ(decoded->message, VelvaneMessage(M::Stop{7}));
}

TEST(MessageEnvelope, BadHeadersDecodeToNothing) {
    const Bytes good = encode(M::Stop{7});
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // Patches one byte in a fresh copy of a valid message, so a failure can be due only to that
    // byte. Offsets 0 to 3 are the magic, 4 the version and 5 the type.
    auto with = [&](std::size_t offset, std::uint8_t value) {
        Bytes b = good;
        b[offset] = value;
        return b;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"seven bytes", Bytes(good.begin(), good.begin() + 7)},
        {"bad magic", with(0, 'X')},
        {"lower-case magic", with(3, 'n')},
        {"version 2", with(4, 2)},
        {"version 0", with(4, 0)},
        {"type 0", with(5, 0)},
        {"type 38", with(5, 38)},
        {"type 255", with(5, 255)},
        {"header only", Bytes(good.begin(), good.begin() + 8)},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(VelvaneMessage::decodeAll(c.bytes).empty()) << c.name;
        EXPECT_FALSE(VelvaneMessage::decodeOne(c.bytes).has_value()) << c.name;
    }
}

TEST(MessageEnvelope, ReservedFieldIsIgnored) {
    Bytes bytes = encode(M::Stop{7});
    // Both reserved bytes are set, so a reader that took them for a length or a flag would fail
    // here.
    bytes[6] = 0xFF;
    bytes[7] = 0xFF;
    auto decoded = VelvaneMessage::decodeOne(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->message, VelvaneMessage(M::Stop{7}));
}

TEST(MessageEnvelope, TypeCodesMapBothWays) {
    EXPECT_FALSE(messageTypeFromRaw(0));
    EXPECT_FALSE(messageTypeFromRaw(38));
    for (std::uint8_t code = 1; code <= 37; ++code) {
        auto type = messageTypeFromRaw(code);
        ASSERT_TRUE(type);
        EXPECT_EQ(rawValue(*type), code);
        EXPECT_NE(messageTypeName(*type), "unknown");
    }
}

TEST(MessageDatagram, DecodeAllStopsAtTheFirstBadMessage) {
    const Bytes a = encode(M::Stop{1});
    const Bytes b = encode(M::Goodbye{sampleID(3)});
    const Bytes garbage = {1, 2, 3, 4, 5};

    auto both = VelvaneMessage::decodeAll(concat(a, b));
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0], VelvaneMessage(M::Stop{1}));
    EXPECT_EQ(both[1], VelvaneMessage(M::Goodbye{sampleID(3)}));

    auto one = VelvaneMessage::decodeAll(concat(a, garbage));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], VelvaneMessage(M::Stop{1}));

    // The decoder does not search ahead for the next magic, so a valid message behind garbage is
    // lost. In the case above, the message ahead of the garbage is kept.
    EXPECT_TRUE(VelvaneMessage::decodeAll(concat(garbage, a)).empty());
}

// ---- Payload read rules ----

TEST(MessagePayloads, HelloOptionalTail) {
    // id only: 24 bytes.
    WireWriter w;
    appendMessageHeader(w, VelvaneMessageType::hello);
    w.appendUUID(sampleID(1));
    auto idOnly = VelvaneMessage::decodeOne(w.bytes());
    ASSERT_TRUE(idOnly);
    EXPECT_EQ(idOnly->bytesUsed, 24u);
    EXPECT_EQ(*idOnly->message.as<M::Hello>(), (M::Hello{sampleID(1), "", 1, "", ""}));

    // A byte of 17 after protocolVersion: both version texts empty, nothing more consumed.
    w.appendFixedString("Ada", 32);
    // The same writer goes on from the 24 bytes above: 32 for the name and 2 for the version
    // number bring it to 58. The length byte that follows is over the limit of 16 and is left
    // unread. The same rule protects a message that comes next, because its first byte, V, is 86.
    w.appendUInt16(4);
    w.appendUInt8(17);
    auto tooLong = VelvaneMessage::decodeOne(w.bytes());
    ASSERT_TRUE(tooLong);
    EXPECT_EQ(tooLong->bytesUsed, 58u);
    EXPECT_EQ(*tooLong->message.as<M::Hello>(), (M::Hello{sampleID(1), "Ada", 4, "", ""}));

    // A version that reads, then a build length above 8: the build is empty and unread.
    WireWriter v;
    appendMessageHeader(v, VelvaneMessageType::hello);
    v.appendUUID(sampleID(1));
    v.appendFixedString("Ada", 32);
    v.appendUInt16(4);
    v.appendString("1.0", 16);
    // 58 bytes, then a length byte and three letters, make 62. The 9 is the 63rd byte and is not
    // counted as used.
    v.appendUInt8(9);
    auto buildTooLong = VelvaneMessage::decodeOne(v.bytes());
    ASSERT_TRUE(buildTooLong);
    EXPECT_EQ(buildTooLong->bytesUsed, 62u);
    EXPECT_EQ(buildTooLong->message.as<M::Hello>()->appVersion, "1.0");
    EXPECT_EQ(buildTooLong->message.as<M::Hello>()->appBuild, "");

    // The writer leaves the tail out when both texts are empty.
    EXPECT_EQ(encode(M::Hello{sampleID(1), "Ada", 1, "", ""}).size(), 58u);
    // An empty version still costs its length byte when a build follows, because the reader takes
    // the two texts in a fixed order. That gives 1 byte for the version and 2 for the build.
    EXPECT_EQ(encode(M::Hello{sampleID(1), "Ada", 1, "", "7"}).size(), 58u + 1 + 2);
}

TEST(MessagePayloads, HelloNameCutInsideACharacterReadsEmpty) {
    // The writer cuts the name at 32 raw bytes and leaves a lone lead byte at the end. The reader
    // then refuses the whole field, not just the broken character, so the 31 good letters are lost
    // too. An ASCII name of 40 bytes is merely shortened to 32.
    std::string name(31, 'a');
    name += "\xC3\xA9";  // the 32-byte cut splits é
    auto decoded = VelvaneMessage::decodeOne(encode(M::Hello{sampleID(1), name, 1, "", ""}));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->message.as<M::Hello>()->name, "");

    std::string forty(40, 'n');
    decoded = VelvaneMessage::decodeOne(encode(M::Hello{sampleID(1), forty, 1, "", ""}));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->message.as<M::Hello>()->name, std::string(32, 'n'));
}

TEST(MessagePayloads, HelloAckOptionalFields) {
    // 28 required bytes, then 1 for the channels, 13 for the stream configuration and 2 for
    // minSupported make 44.
    const Bytes full = encode(M::HelloAck{sampleID(8), 9, 0x03, defaultStreamConfig(), 2});
    ASSERT_EQ(full.size(), 44u);

    auto at28 = VelvaneMessage::decodeOne(Bytes(full.begin(), full.begin() + 28));
    ASSERT_TRUE(at28);
    EXPECT_EQ(*at28->message.as<M::HelloAck>(), (M::HelloAck{sampleID(8), 9, 0xFF, std::nullopt, 1}));

    // 31 bytes: the channel byte, then the next two bytes taken as minSupported.
    Bytes b31(full.begin(), full.begin() + 29);
    // Two bytes are too few for the 13-byte configuration, so that field is skipped without using
    // them and they go to minSupported, low byte first, giving 5.
    b31.push_back(0x05);
    b31.push_back(0x00);
    auto at31 = VelvaneMessage::decodeOne(b31);
    ASSERT_TRUE(at31);
    EXPECT_EQ(*at31->message.as<M::HelloAck>(), (M::HelloAck{sampleID(8), 9, 0x03, std::nullopt, 5}));

    EXPECT_FALSE(VelvaneMessage::decodeOne(Bytes(full.begin(), full.begin() + 27)));
}

TEST(MessagePayloads, OptionalMaskDefaults) {
    const Bytes reply = encode(M::SyncReply{sampleID(2), 1, 2, 3, 0x01});
    // The 48 bytes stop just before the mask. A missing mask reads as 0xFF here, but the second
    // mask of HostChannelsLive reads as 0, so the two defaults must not be merged.
    auto at48 = VelvaneMessage::decodeOne(Bytes(reply.begin(), reply.begin() + 48));
    ASSERT_TRUE(at48);
    EXPECT_EQ(at48->message.as<M::SyncReply>()->channelsLive, 0xFF);
    EXPECT_FALSE(VelvaneMessage::decodeOne(Bytes(reply.begin(), reply.begin() + 47)));

    const Bytes live = encode(M::HostChannelsLive{0x05, 0x04});
    auto at9 = VelvaneMessage::decodeOne(Bytes(live.begin(), live.begin() + 9));
    ASSERT_TRUE(at9);
    EXPECT_EQ(*at9->message.as<M::HostChannelsLive>(), (M::HostChannelsLive{0x05, 0}));
    EXPECT_FALSE(VelvaneMessage::decodeOne(Bytes(live.begin(), live.begin() + 8)));
}

TEST(MessagePayloads, StreamStatusTruncations) {
    const auto samples = testing::sampleMessagesOfEveryKind();
    // Points into samples, which must therefore outlive it.
    const M::StreamStatus* full = nullptr;
    for (const auto& m : samples) {
        if (auto* s = m.as<M::StreamStatus>()) full = s;
    }
    ASSERT_NE(full, nullptr);
    const Bytes bytes = encode(*full);

    // Ends after bufferMs (offset 55): every later field takes its default.
    auto afterBuffer = VelvaneMessage::decodeOne(Bytes(bytes.begin(), bytes.begin() + 55));
    ASSERT_TRUE(afterBuffer);
    // Starting from the full message keeps the fields before the cut at their sample values, so
    // this also checks that those are still read correctly.
    M::StreamStatus expected = *full;
    expected.framesPlayed = expected.concealed = expected.late = expected.dropped = 0;
    expected.underruns = expected.driftCorrections = expected.renderStalls = 0;
    expected.headphoneDelayTenths = 0;
    expected.headphoneRoute.clear();
    expected.maxAbsErrorTenths = 0;
    EXPECT_EQ(*afterBuffer->message.as<M::StreamStatus>(), expected);

    // Ends inside bufferMs.
    EXPECT_FALSE(VelvaneMessage::decodeOne(Bytes(bytes.begin(), bytes.begin() + 54)));

    // Ends inside framesPlayed: the partial counter is not read, and neither is anything after.
    auto partialCounter = VelvaneMessage::decodeOne(Bytes(bytes.begin(), bytes.begin() + 57));
    ASSERT_TRUE(partialCounter);
    EXPECT_EQ(partialCounter->bytesUsed, 57u);  // the 2 leftover bytes become headphoneDelayTenths
    EXPECT_EQ(partialCounter->message.as<M::StreamStatus>()->framesPlayed, 0u);

    // A route whose length byte is too large reads as empty text; the byte stays consumed.
    Bytes badRoute(bytes.begin(), bytes.begin() + 85);
    // Offset 85 is where the route's length byte belongs: 55 bytes up to bufferMs, 28 for the
    // seven counters and 2 for the headphone delay. The 40 is refused but used up, so the next two
    // bytes are read as maxAbsErrorTenths, 0x2D.
    badRoute.push_back(40);
    badRoute.push_back(0x2D);
    badRoute.push_back(0x00);
    auto route = VelvaneMessage::decodeOne(badRoute);
    ASSERT_TRUE(route);
    EXPECT_EQ(route->message.as<M::StreamStatus>()->headphoneRoute, "");
    EXPECT_EQ(route->message.as<M::StreamStatus>()->maxAbsErrorTenths, 0x2D);
}

TEST(MessagePayloads, ReactionNeedsAnEmoji) {
    EXPECT_TRUE(VelvaneMessage::decodeOne(encode(M::Reaction{sampleID(9), 0, testing::kFire})));
    // The writer turns a non-emoji into a field of length 0, which no reader accepts.
    const Bytes letter = encode(M::Reaction{sampleID(9), 0, "A"});
    EXPECT_EQ(letter.back(), 0);
    EXPECT_FALSE(VelvaneMessage::decodeOne(letter));

    // Built by hand because the writer would have blanked the letter. This shows that the reader
    // applies the emoji rule itself and does not depend on a well-behaved sender.
    WireWriter w;
    appendMessageHeader(w, VelvaneMessageType::reaction);
    w.appendUUID(sampleID(9));
    w.appendUInt8(0);
    w.appendUInt8(1);
    w.appendUInt8('A');
    EXPECT_FALSE(VelvaneMessage::decodeOne(w.bytes()));
}

TEST(MessagePayloads, ReactionBatchCaps) {
    std::vector<VelvaneReactionCount> small(60, {testing::kFire, 0, 1});
    auto decoded = VelvaneMessage::decodeOne(encode(M::ReactionBatch{{1, 2, 3}, small}));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->message.as<M::ReactionBatch>()->items.size(), 42u);

    // A 4-byte emoji and 14 marks of 2 bytes reach the 32-byte limit exactly. The two assertions
    // below guard the sizes that follow, since an emoji refused by the filter would be left out of
    // the batch.
    std::string big = testing::kThumbsUp;
    for (int i = 0; i < 14; ++i) big += "\xCC\x81";  // one 32-byte character
    ASSERT_EQ(big.size(), 32u);
    ASSERT_EQ(sanitizedEmoji(big), big);
    std::vector<VelvaneReactionCount> large(60, {big, 1, 2});
    const Bytes bytes = encode(M::ReactionBatch{{1, 2, 3}, large});
    // A 15-byte start and 33 items of 35 bytes make 1170; a 34th would bring it to 1205. Here the
    // size of the datagram stops the batch, before the 42 items that the shorter emoji reached.
    EXPECT_EQ(bytes.size(), 15u + 33 * 35);
    decoded = VelvaneMessage::decodeOne(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->message.as<M::ReactionBatch>()->items.size(), 33u);
}

TEST(MessagePayloads, ReactionBatchLeavesOutItemsThatAreNotEmoji) {
    // The bad item sits in the middle, so the checks below also show that the item after it is
    // still read from the right place and that the order is kept.
    const M::ReactionBatch batch{{1, 2, 3}, {{testing::kFire, 0, 3}, {"A", 1, 2}, {testing::kThumbsUp, 2, 1}}};
    auto decoded = VelvaneMessage::decodeOne(encode(batch));
    ASSERT_TRUE(decoded);
    const auto& items = decoded->message.as<M::ReactionBatch>()->items;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], (VelvaneReactionCount{testing::kFire, 0, 3}));
    EXPECT_EQ(items[1], (VelvaneReactionCount{testing::kThumbsUp, 2, 1}));
}

TEST(MessagePayloads, QueueSearchResultsKeepsEightSongs) {
    std::vector<CrowdQueueSongWire> songs;
    for (std::uint8_t i = 0; i < 20; ++i) {
        auto song = testing::sampleSong(i);
        song.title = std::string(60, 't');
        song.artist = std::string(40, 'a');
        songs.push_back(song);
    }
    const Bytes bytes = encode(M::QueueSearchResults{0, 5, 20, songs});
    // Eight songs of 102 bytes after a 15-byte start make 831. The other twelve are dropped, yet
    // total still reads 20, so a receiver cannot take total as the length of the list.
    EXPECT_EQ(bytes.size(), 15u + 8 * 102);
    auto decoded = VelvaneMessage::decodeOne(bytes);
    ASSERT_TRUE(decoded);
    const auto& results = *decoded->message.as<M::QueueSearchResults>();
    ASSERT_EQ(results.songs.size(), 8u);
    EXPECT_EQ(results.songs[7].id, songs[7].id);
    EXPECT_EQ(results.songs[0].title, std::string(48, 't'));
    EXPECT_EQ(results.total, 20);
}

TEST(MessagePayloads, DJDecisionOptionalConfig) {
    const Bytes full = encode(M::DJDecision{sampleID(15), 1, 2, 0, defaultStreamConfig()});
    // 27 required bytes and the 13-byte configuration make 40.
    ASSERT_EQ(full.size(), 40u);
    auto with = VelvaneMessage::decodeOne(full);
    ASSERT_TRUE(with);
    EXPECT_EQ(with->message.as<M::DJDecision>()->config, defaultStreamConfig());
    auto without = VelvaneMessage::decodeOne(Bytes(full.begin(), full.begin() + 27));
    ASSERT_TRUE(without);
    EXPECT_EQ(without->bytesUsed, 27u);
    EXPECT_FALSE(without->message.as<M::DJDecision>()->config);
    // 12 spare bytes are not a configuration; they stay for the next message.
    auto short12 = VelvaneMessage::decodeOne(Bytes(full.begin(), full.begin() + 39));
    ASSERT_TRUE(short12);
    EXPECT_EQ(short12->bytesUsed, 27u);
    EXPECT_FALSE(VelvaneMessage::decodeOne(Bytes(full.begin(), full.begin() + 26)));
}

// Each kind cut one byte short of its required fields fails to decode.
TEST(MessagePayloads, RequiredFieldsCutShortFail) {
    struct Case {
        VelvaneMessage message;
        std::size_t minimum;  // the shortest length that decodes
    };
    // The minimum can be smaller than what the writer produces: GuestHardResync decodes without
    // its channel, and DJHello at 24 bytes holds only the id. Making a field required, or adding
    // one ahead of the optional tail, changes the number in this table.
    const std::vector<Case> cases = {
        {M::SyncRequest{sampleID(1), 5}, 32},
        {M::SyncReply{sampleID(1), 1, 2, 3, 4}, 48},
        {M::Status{sampleID(1), -1, 2, 3}, 44},
        {M::Play{1, 2, 3, 4}, 28},
        {M::Stop{7}, 12},
        {M::Goodbye{sampleID(1)}, 24},
        {M::Subscribe{sampleID(1), 2}, 25},
        {M::StreamConfig{defaultStreamConfig()}, 21},
        {M::CrowdSnapshot{{1, 2, 3}}, 14},
        {M::QueueSearch{sampleID(1), 1, 2, "abc"}, 33},
        {M::QueueAdd{sampleID(1), 1, sampleID(2)}, 41},
        {M::QueueVote{sampleID(1), 1, sampleID(2), -1}, 42},
        {M::QueueReject{sampleID(1), 1, 2}, 26},
        {M::DJHello{sampleID(1), "x"}, 24},
        {M::DJHelloAck{sampleID(1), 1}, 25},
        {M::DJLeave{sampleID(1)}, 24},
        {M::GuestMute{{sampleID(1), 1, 1}}, 26},
        {M::GuestKick{{sampleID(1), 0}}, 25},
        {M::GuestHardResync{{sampleID(1), 1, 1}}, 25},
        {M::ChannelCaption{{1, ""}}, 10},
        {M::SyncCheckState{{1, 1, 2, 3, 4}}, 26},
    };
    for (const auto& c : cases) {
        const Bytes bytes = c.message.encode().value();
        // Kept as a bare pointer and printed as a C string, so the name must end in a null and
        // stay alive after this statement.
        const char* name = messageTypeName(c.message.messageType()).data();
        // Decoding at the minimum and failing one byte below it pins the limit from both sides.
        EXPECT_TRUE(VelvaneMessage::decodeOne(Bytes(bytes.begin(), bytes.begin() + c.minimum))) << name;
        EXPECT_FALSE(VelvaneMessage::decodeOne(Bytes(bytes.begin(), bytes.begin() + c.minimum - 1))) << name;
    }
}

TEST(MessagePayloads, StreamConfigIsByteExact) {
    const Bytes bytes = encode(M::StreamConfig{defaultStreamConfig()});
    // The 13 bytes after the envelope are compared one by one. A changed default, field order or
    // width shows up here even if reading and writing still agree with each other.
    const Bytes expected = {0x01, 0x80, 0x32, 0x02, 0x00, 0x00, 0x01, 0x01, 0x4D, 0xFF, 0xEF, 0x97, 0xBE};
    EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.end()), expected);
}

// ---- Audio messages ----

TEST(AudioMessages, PayloadLengthMustFit) {
    // 8 bytes of envelope, 18 of packet header and 1174 of payload make 1200. With the last byte
    // gone, the payload is shorter than its stated length and the packet is refused, not
    // shortened.
    const Bytes bytes = encode(M::Audio{testing::sampleAudioPacket(1174)});
    EXPECT_EQ(bytes.size(), 1200u);
    Bytes cut(bytes.begin(), bytes.end() - 1);
    EXPECT_FALSE(VelvaneMessage::decodeOne(cut));

    // 65535 is the largest value a 16-bit length can hold, so this is the last size that encodes;
    // one byte more is refused below.
    const Bytes largest = encode(M::DJAudio{testing::sampleAudioPacket(65535)});
    EXPECT_EQ(largest.size(), 8u + 18 + 65535);
    EXPECT_TRUE(VelvaneMessage::decodeOne(largest));

    // A payload past the 16-bit length cannot be written: no datagram at all, and the reason.
    struct Refusal {
        VelvaneMessage message;
        const char* reason;
    };
    for (const auto& c : {Refusal{M::DJAudio{testing::sampleAudioPacket(65536)}, "Audio payload of 65536 bytes is over 65,535"},
                          Refusal{M::Audio{testing::sampleAudioPacket(70000)}, "Audio payload of 70000 bytes is over 65,535"}}) {
        const auto encoded = c.message.encode();
        ASSERT_FALSE(encoded.ok()) << c.reason;
        EXPECT_EQ(encoded.error().message, c.reason);
        WireWriter w;
        const auto refused = c.message.encodeInto(w);
        ASSERT_FALSE(refused.ok()) << c.reason;
        EXPECT_EQ(refused.error().message, c.reason);
        // The refusal has to come before the first byte is written. Otherwise a writer already
        // holding other messages would be left with a stray header at its end.
        EXPECT_EQ(w.size(), 0u);
    }
}

TEST(AudioMessages, ReaderDoesNotCheckCodecIndexOrCount) {
    auto packet = testing::sampleAudioPacket(3, 9, 2);
    // The codec number and the other header fields come back as they were sent. Code that takes a
    // decoded packet has to check their ranges for itself.
    packet.codec = 7;
    auto decoded = VelvaneMessage::decodeOne(encode(M::Audio{packet}));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->message.as<M::Audio>()->packet, packet);
}

}  // namespace
}  // namespace velvane::protocol
