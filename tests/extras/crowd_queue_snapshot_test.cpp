/*
 * Follows Crowd Queue contents from the engine or a hand-filled snapshot through stateWire into
 * bytes and back. The conversion keeps every waiting song, while encoding cuts the list to six and
 * each text to its byte limit. In the bytes, a channel and a flags byte come first, then the
 * playing song if its flag is set, then a count and the waiting songs. The tests that damage
 * single bytes depend on this layout. Decoding has to refuse a record that ends early or
 * contradicts itself.
 */
#include "extras/crowd_queue_snapshot.h"
#include "extras/helpers/test_thread_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/velvane_message.h"

namespace velvane::extras {
namespace {

using protocol::CrowdQueueStateWire;
using protocol::Uuid;

// The number is stored high byte first in the last two bytes, so 1001 (0x03E9) ends in 03 E9. Two
// bytes are needed because one test makes 40000 different voters.
Uuid uuidOf(std::uint16_t n) {
    Uuid::Bytes bytes{};
    bytes[14] = static_cast<std::uint8_t>(n >> 8);
    bytes[15] = static_cast<std::uint8_t>(n);
    return Uuid(bytes);
}

// An item whose texts fill every field past its limit with two-byte characters.
CrowdQueueItem widestItem(std::uint16_t n) {
    std::string longText;
    // Sixty two-byte characters make 120 bytes, more than the longest text limit of 48.
    for (int i = 0; i < 60; ++i) longText += "\u00E9";
    CrowdQueueItem item;
    item.song = Song{uuidOf(n), longText, longText, 0xFFFFFFFFu};
    // The offset keeps the adder's id apart from the small song ids, and the adder's single up
    // vote gives the item a score of 1.
    item.addedBy = uuidOf(static_cast<std::uint16_t>(1000 + n));
    item.addedByName = longText;
    item.addedAt = n;
    item.up = {item.addedBy};
    return item;
}

std::vector<std::uint8_t> encoded(const CrowdQueueStateWire& state) {
    protocol::WireWriter writer;
    state.encode(writer);
    return writer.take();
}

TEST(CrowdQueueSnapshotTest, StateFlagsAndChannel) {
    struct Case {
        const char* name;
        bool nowPlaying, libraryReady, enabled, streaming;
        std::optional<protocol::VelvaneChannel> channel;
        std::uint8_t expectedChannel, expectedFlags;
    };
    const Case cases[] = {
        {"idle, empty folder, no channel", false, false, false, false, std::nullopt, 255, 0x00},
        {"library ready on green", false, true, true, false, protocol::VelvaneChannel::green, 1, 0x05},
        {"playing and streaming on blue", true, true, true, true, protocol::VelvaneChannel::blue, 2, 0x0F},
    };
    for (const Case& c : cases) {
        CrowdQueueSnapshot snapshot;
        if (c.nowPlaying) snapshot.nowPlaying = widestItem(1);
        snapshot.libraryReady = c.libraryReady;
        // A channel counts as enabled when the snapshot names it, so the disabled row leaves the
        // field empty.
        if (c.enabled) snapshot.enabledChannel = c.channel;
        snapshot.streaming = c.streaming;
        const auto state = stateWire(snapshot, c.channel);
        EXPECT_EQ(state.channel, c.expectedChannel) << c.name;
        // Each flag has its own bit. Library ready and enabled together give 0x05, and now playing
        // (0x02) and streaming (0x08) bring it to 0x0F.
        EXPECT_EQ(state.flags, c.expectedFlags) << c.name;
    }
    // The smallest record is three bytes: no channel, no flags and a count of zero.
    EXPECT_EQ(encoded(stateWire(CrowdQueueSnapshot{}, std::nullopt)), (std::vector<std::uint8_t>{0xFF, 0x00, 0x00}));
}

TEST(CrowdQueueSnapshotTest, ItemScoreIsClampedAndUpNextKeepsPlayOrder) {
    CrowdQueueEngine engine{testing::testThreadQueue()};
    (void)engine.add(Song{uuidOf(1), "now", "a", 1}, uuidOf(500), "Ann", false);
    // Each song has its own guest, as the one-song rule would refuse a second waiting song from
    // the same one. Nine songs wait, each with a score of 1.
    for (std::uint16_t n = 2; n <= 10; ++n) (void)engine.add(Song{uuidOf(n), "s" + std::to_string(n), "a", 1}, uuidOf(500 + n), "g", false);
    ASSERT_TRUE(engine.vote(uuidOf(10), uuidOf(1), 1));
    const auto snapshot = makeCrowdQueueSnapshot(engine.contents(), true, "Music", protocol::VelvaneChannel::red, true);
    const auto state = stateWire(snapshot, protocol::VelvaneChannel::red);
    ASSERT_EQ(state.upNext.size(), 9u) << "the conversion keeps every item; the writer cuts";
    EXPECT_EQ(state.upNext[0].song.title, "s10");
    EXPECT_EQ(state.upNext[0].score, 2);

    const auto bytes = encoded(state);
    protocol::WireReader reader(bytes);
    const auto read = CrowdQueueStateWire::decode(reader);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->upNext.size(), 6u);
    EXPECT_EQ(read->upNext[0].song.title, "s10");
    // The extra vote puts s10 first and the others keep their adding order, so the six written are
    // s10, s2, s3, s4, s5 and s6.
    EXPECT_EQ(read->upNext[5].song.title, "s6");

    CrowdQueueItem crowded = widestItem(1);
    // With 40000 votes the score is beyond what a signed 16-bit field holds, so it must stop at
    // 32767 instead of wrapping to a negative number.
    for (std::uint16_t n = 0; n < 40000; ++n) crowded.up.insert(uuidOf(n));
    EXPECT_EQ(itemWire(crowded).score, 32767);
    // The voters are copied before the up set is cleared, which turns a score of 40000 into -40000
    // and tests the lower limit.
    crowded.down = crowded.up;
    crowded.up.clear();
    EXPECT_EQ(itemWire(crowded).score, -32768);
}

TEST(CrowdQueueSnapshotTest, LargestStateFitsOneDatagramAndEveryCutIsRejected) {
    CrowdQueueSnapshot snapshot;
    snapshot.nowPlaying = widestItem(1);
    for (std::uint16_t n = 2; n <= 12; ++n) snapshot.upNext.push_back(widestItem(n));
    snapshot.libraryReady = true;
    snapshot.enabledChannel = protocol::VelvaneChannel::blue;
    snapshot.streaming = true;
    const auto state = stateWire(snapshot, protocol::VelvaneChannel::blue);

    const protocol::VelvaneMessage message(protocol::VelvaneMessage::QueueState{state});
    const auto datagram = message.encode().value();
    EXPECT_LE(datagram.size(), 1026u);
    const auto decoded = protocol::VelvaneMessage::decodeAll(datagram);
    ASSERT_EQ(decoded.size(), 1u);
    const auto* read = decoded[0].as<protocol::VelvaneMessage::QueueState>();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->state.upNext.size(), 6u);
    ASSERT_TRUE(read->state.nowPlaying);
    EXPECT_EQ(read->state.nowPlaying->song.title.size(), 48u) << "24 two-byte characters";
    EXPECT_EQ(read->state.nowPlaying->song.artist.size(), 32u);
    EXPECT_EQ(read->state.nowPlaying->addedByName.size(), 24u);

    const auto record = encoded(state);
    // Tries each length from zero to one byte short of the full record, so a missing check before
    // any read in the decoder would show.
    for (std::size_t length = 0; length < record.size(); ++length) {
        protocol::WireReader reader(std::span(record.data(), length));
        EXPECT_FALSE(CrowdQueueStateWire::decode(reader)) << "cut at " << length;
    }
}

TEST(CrowdQueueSnapshotTest, InconsistentStatesAreRejected) {
    // A now-playing flag with nothing after the count byte: the count is read as the item.
    const std::vector<std::uint8_t> flagWithoutItem{0x00, 0x02, 0x00};
    // A count of two with one item.
    CrowdQueueSnapshot one;
    one.upNext.push_back(widestItem(2));
    auto oneItem = encoded(stateWire(one, std::nullopt));
    // Nothing is playing in this record, so the count directly follows the channel and flags
    // bytes, at index 2.
    oneItem[2] = 2;
    // An item whose name length byte is over its limit.
    auto badName = encoded(stateWire(one, std::nullopt));
    // The record ends with the adder's name: one length byte, then 24 bytes of text. Counting back
    // from the end finds the length byte, and the assertion below confirms the spot before it is
    // changed.
    const std::size_t nameLengthAt = badName.size() - 1 - 24;
    ASSERT_EQ(badName[nameLengthAt], 24);
    badName[nameLengthAt] = 25;

    for (const auto& bytes : {flagWithoutItem, oneItem, badName}) {
        protocol::WireReader reader(bytes);
        EXPECT_FALSE(CrowdQueueStateWire::decode(reader));
    }
}

}  // namespace
}  // namespace velvane::extras
