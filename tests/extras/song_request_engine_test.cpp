/*
 * Exercises a song request engine that keeps open requests per channel, merges repeats and limits
 * how often a guest may ask. A submission is answered with a SongRequestSubmitResult, and accepted
 * ones show up in items until remove, apply, clearChannel or reset takes them away. Times are
 * passed in as offsets from a fixed start, so window limits are hit exactly without waiting. The
 * last tests cover the free functions for display lines, merge keys, channel masks and turning a
 * wire record into an item.
 */
#include "extras/song_request_engine.h"
#include "extras/helpers/test_thread_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velvane::extras {
namespace {

using namespace std::chrono_literals;
using protocol::Uuid;
using protocol::VelvaneChannel;
using Result = SongRequestSubmitResult;

Uuid guestId(std::uint32_t n) {
    Uuid::Bytes bytes{};
    for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<std::uint8_t>(n >> (8 * (3 - i)));
    return Uuid(bytes);
}

const platform::WallTime kT0{std::chrono::seconds{1'800'000'000}};

class SongRequestEngineTest : public ::testing::Test {
protected:
    // Submits under the default limits, which the tests show to be five submissions in 300 s. The
    // nullopt names no other guest to count against, so the submission counts against who.
    Result submit(std::uint32_t who, VelvaneChannel channel, std::uint64_t track, std::string title = "Song",
                  std::string artist = "Band", platform::WallTime at = kT0, bool accepting = true) {
        return engine.submit(SongRequestSubmission{guestId(who), "Guest " + std::to_string(who), channel, track,
                                                   std::move(title), std::move(artist), std::nullopt},
                             SongRequestEngine::kDefaultWindow, accepting, at, SongRequestEngine::kDefaultMaxPerWindow);
    }
    SongRequestEngine engine{testing::testThreadQueue()};
};

TEST_F(SongRequestEngineTest, RateLimitCountsMergesAndForgetsAfterTheWindow) {
    // The submissions at 0, 10, 20, 30 and 40 s fill the limit of five: a merge uses up a place
    // just like a new entry.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(submit(1, VelvaneChannel::red, 42, "Song", "Band", kT0 + i * 10s), i == 0 ? Result::added : Result::merged);
    }
    EXPECT_EQ(submit(1, VelvaneChannel::green, 7, "Other", "", kT0 + 60s), Result::rateLimited) << "all channels together";
    EXPECT_EQ(engine.items(VelvaneChannel::red).at(0).count, 5) << "four merges raised the count";
    EXPECT_TRUE(engine.items(VelvaneChannel::green).empty());
    // The first of the five is exactly 300 s old: it no longer counts.
    EXPECT_EQ(submit(1, VelvaneChannel::green, 7, "Other", "", kT0 + 300s), Result::added);
    EXPECT_EQ(submit(1, VelvaneChannel::green, 8, "Third", "", kT0 + 300s), Result::rateLimited)
        << "the refused attempt was not counted, but the second of the five (at 10 s) still is";
    EXPECT_EQ(submit(2, VelvaneChannel::red, 42, "", "", kT0 + 300s, false), Result::notAccepting);
    EXPECT_EQ(engine.items(VelvaneChannel::red).at(0).count, 5);
}

TEST_F(SongRequestEngineTest, KeysMergeByIdOrByTitleAndArtist) {
    EXPECT_EQ(submit(1, VelvaneChannel::red, 4711), Result::added);
    // With a track id the id alone decides, whatever the title says. Without one (0) the trimmed
    // title and artist decide, ignoring case, so " River " by "NORTH" and "river" by " north " are
    // one entry.
    EXPECT_EQ(submit(2, VelvaneChannel::red, 4711, "Other title"), Result::merged);
    EXPECT_EQ(submit(3, VelvaneChannel::green, 4711), Result::added) << "another channel is another entry";
    EXPECT_EQ(submit(4, VelvaneChannel::blue, 0, " River ", "NORTH"), Result::added);
    EXPECT_EQ(submit(5, VelvaneChannel::blue, 0, "river", " north "), Result::merged);
    // A request with an id does not merge with a title-only one, so the same song ends up as three
    // blue entries.
    EXPECT_EQ(submit(6, VelvaneChannel::blue, 7, "river", "north"), Result::added);
    EXPECT_EQ(submit(6 + 1, VelvaneChannel::blue, 8, "river", "north"), Result::added);

    const auto red = engine.items(VelvaneChannel::red);
    ASSERT_EQ(red.size(), 1u);
    EXPECT_EQ(red[0].count, 2);
    EXPECT_EQ(red[0].addedBy, guestId(1));
    EXPECT_EQ(red[0].addedByName, "Guest 1");
    EXPECT_EQ(red[0].title, "Song");
    EXPECT_EQ(red[0].id(), "0-4711");
    EXPECT_EQ(engine.items(VelvaneChannel::green)[0].id(), "1-4711");
    EXPECT_EQ(engine.items(VelvaneChannel::blue).size(), 3u);
    EXPECT_EQ(engine.items(VelvaneChannel::blue)[0].title, "River") << "stored trimmed";
}

TEST_F(SongRequestEngineTest, CountStopsAt255AndTextsAreCut) {
    // Each submission comes from another guest, so the rate limit stays out of it. From the 256th
    // on the result is still merged, but the count stays at 255.
    for (std::uint32_t who = 0; who < 300; ++who) {
        EXPECT_EQ(submit(who, VelvaneChannel::red, 9), who == 0 ? Result::added : Result::merged);
    }
    EXPECT_EQ(engine.items()[0].count, 255);

    // The last character takes two bytes, making 49. Only 47 remain afterwards: the cut drops that
    // character whole, because half of it would be invalid UTF-8.
    std::string title(47, 't');
    title += "\u00E9";  // ends at byte 49
    EXPECT_EQ(engine.submit(SongRequestSubmission{guestId(1000), std::string(30, 'n'), VelvaneChannel::green, 0, title,
                                                  std::string(40, 'a'), std::nullopt},
                            300s, true, kT0, 5),
              Result::added);
    const auto entry = engine.items(VelvaneChannel::green).at(0);
    EXPECT_EQ(entry.title, std::string(47, 't'));
    EXPECT_EQ(entry.artist.size(), 32u);
    EXPECT_EQ(entry.addedByName.size(), 24u);
}

TEST_F(SongRequestEngineTest, ListOrderIsCountThenOlderFirst) {
    (void)submit(1, VelvaneChannel::red, 1);
    (void)submit(2, VelvaneChannel::red, 3);
    (void)submit(3, VelvaneChannel::red, 2);
    (void)submit(4, VelvaneChannel::red, 3);
    (void)submit(5, VelvaneChannel::red, 3);
    // Track 3 has three requests and leads. Tracks 1 and 2 have one each and the same wall time,
    // so arrival order decides and 1 comes first.
    std::vector<std::uint64_t> tracks;
    for (const auto& item : engine.items(VelvaneChannel::red)) tracks.push_back(item.trackID);
    EXPECT_EQ(tracks, (std::vector<std::uint64_t>{3, 1, 2}));
}

TEST_F(SongRequestEngineTest, TitleOnlyRemovalActsOnTheMatchingEntryOnly) {
    (void)submit(1, VelvaneChannel::blue, 0, "River", "North");
    (void)submit(2, VelvaneChannel::blue, 0, "Lake", "South");
    (void)submit(3, VelvaneChannel::red, 0, "River", "North");
    ASSERT_EQ(engine.items(VelvaneChannel::blue).size(), 2u);

    // Track id 0 fits both blue entries, so the title and artist pick one, compared trimmed and
    // without regard to case as in merging.
    const auto lake = engine.item(0, VelvaneChannel::blue, " lake", "SOUTH ");
    ASSERT_TRUE(lake);
    EXPECT_EQ(lake->title, "Lake") << "lookup with a title picks its entry, not the first title-only one";
    EXPECT_TRUE(engine.remove(0, VelvaneChannel::blue, "lake", "south"));
    ASSERT_EQ(engine.items(VelvaneChannel::blue).size(), 1u);
    EXPECT_EQ(engine.items(VelvaneChannel::blue)[0].title, "River");
    EXPECT_FALSE(engine.remove(0, VelvaneChannel::blue, "lake", "south"));

    protocol::SongRequestWire done;
    done.channel = 2;
    done.action = protocol::SongRequestWire::kActionDone;
    done.title = "Other";
    EXPECT_FALSE(engine.apply(done)) << "a DJ's record for another title removes nothing";
    done.title = "RIVER";
    done.artist = "north";
    EXPECT_TRUE(engine.apply(done));
    EXPECT_TRUE(engine.items(VelvaneChannel::blue).empty());
    EXPECT_EQ(engine.items(VelvaneChannel::red).size(), 1u);
}

TEST_F(SongRequestEngineTest, EmptyTitleKeepsRemovingEveryTitleOnlyEntry) {
    (void)submit(1, VelvaneChannel::blue, 0, "River", "North");
    (void)submit(2, VelvaneChannel::blue, 0, "Lake", "South");
    (void)submit(2, VelvaneChannel::blue, 0, "Lake", "South");
    (void)submit(3, VelvaneChannel::blue, 12);
    (void)submit(4, VelvaneChannel::red, 0, "River", "North");
    EXPECT_EQ(engine.item(0, VelvaneChannel::blue)->title, "Lake") << "first title-only entry in list order";
    // No title means every title-only entry of this channel: River and Lake both go, track 12 and
    // the red entry stay.
    EXPECT_TRUE(engine.remove(0, VelvaneChannel::blue));
    ASSERT_EQ(engine.items(VelvaneChannel::blue).size(), 1u);
    EXPECT_EQ(engine.items(VelvaneChannel::blue)[0].trackID, 12u);
    EXPECT_EQ(engine.items(VelvaneChannel::red).size(), 1u);

    protocol::SongRequestWire record;
    record.channel = 3;
    record.trackID = 12;
    record.action = protocol::SongRequestWire::kActionRemove;
    EXPECT_FALSE(engine.apply(record)) << "channel above 2";
    record.channel = 2;
    // The channel is valid now and track 12 is open, so the action alone is what makes apply
    // return false.
    for (const std::uint8_t action : {0, 3, 4, 9}) {
        record.action = action;
        // The cast prints a number; a std::uint8_t would be streamed as a character.
        EXPECT_FALSE(engine.apply(record)) << "action " << int(action) << " is not a removal";
    }
    EXPECT_EQ(engine.items(VelvaneChannel::blue).size(), 1u);
    EXPECT_EQ(engine.clearChannel(VelvaneChannel::blue), 1u);
    EXPECT_EQ(engine.clearChannel(VelvaneChannel::blue), 0u);
}

TEST_F(SongRequestEngineTest, SubmissionTimesOfGoneGuestsAreSwept) {
    // The last of these is at 999 ms. At 301 s it is 300.001 s old, so one submission by another
    // guest finds all 1000 expired and clears them.
    for (std::uint32_t who = 0; who < 1000; ++who) (void)submit(who, VelvaneChannel::red, 5, "", "", kT0 + who * 1ms);
    EXPECT_EQ(engine.trackedGuestCount(), 1000u);
    (void)submit(5000, VelvaneChannel::red, 5, "", "", kT0 + 301s);
    EXPECT_EQ(engine.trackedGuestCount(), 1u) << "rotating ids leave nothing behind once their window passed";
    // A guest still inside the window keeps its limit.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(submit(5000, VelvaneChannel::red, 5, "", "", kT0 + 302s + i * 2s), Result::merged);
    // Guest 5000 submitted at 301, 302, 304, 306 and 308 s, so at 320 s all five are still in the
    // window.
    EXPECT_EQ(submit(5000, VelvaneChannel::red, 5, "", "", kT0 + 320s), Result::rateLimited);
}

TEST_F(SongRequestEngineTest, SubmissionsCountAgainstTheGuestTheyAreCountedAs) {
    // Eight ids a phone made up, all counted as guest 1.
    int added = 0;
    // id * 10 + track does not repeat (11 to 15, 21 to 25, up to 81 to 85), so a submission that
    // gets through is added, not merged. The first id uses up guest 1's five places and the other
    // 35 attempts are refused.
    for (std::uint32_t id = 1; id <= 8; ++id) {
        for (std::uint64_t track = 1; track <= 5; ++track) {
            SongRequestSubmission request{guestId(id), "Phone", VelvaneChannel::red, id * 10 + track, "Song", "Band",
                                          guestId(1)};
            const auto result = engine.submit(request, SongRequestEngine::kDefaultWindow, true, kT0,
                                              SongRequestEngine::kDefaultMaxPerWindow);
            EXPECT_EQ(result, added < 5 ? Result::added : Result::rateLimited);
            added += result == Result::added ? 1 : 0;
        }
    }
    EXPECT_EQ(added, 5);
    EXPECT_EQ(engine.items(VelvaneChannel::red).front().addedBy, guestId(1)) << "the requester is recorded as it came";
    EXPECT_EQ(engine.trackedGuestCount(), 1u);
}

TEST_F(SongRequestEngineTest, AChannelHoldsABoundedNumberOfOpenRequests) {
    const auto limit = SongRequestEngine::kMaxOpenPerChannel;
    // Guests start at 100 so that 1 to 4 are fresh below, and each submits once, so the list fills
    // without touching the rate limit.
    for (std::uint32_t n = 0; n < limit; ++n) ASSERT_EQ(submit(100 + n, VelvaneChannel::red, 1 + n), Result::added);
    EXPECT_EQ(submit(1, VelvaneChannel::red, 9999), Result::listFull);
    EXPECT_EQ(engine.items(VelvaneChannel::red).size(), limit);
    EXPECT_EQ(submit(2, VelvaneChannel::red, 1), Result::merged) << "an open request may still be asked for";
    EXPECT_EQ(submit(3, VelvaneChannel::green, 9999), Result::added) << "each channel has its own list";
    // The refused attempt did not count against guest 1.
    for (std::uint64_t track = 1; track <= 5; ++track) EXPECT_EQ(submit(1, VelvaneChannel::blue, track), Result::added);
    EXPECT_TRUE(engine.remove(1, VelvaneChannel::red));
    EXPECT_EQ(submit(4, VelvaneChannel::red, 9999), Result::added) << "room again once one is done";
}

TEST_F(SongRequestEngineTest, ResetForgetsEntriesAndLimits) {
    // Five submissions use up guest 1's limit. After the reset the same request is added, neither
    // rate limited nor merged, so both the limit and the entry are gone.
    for (int i = 0; i < 5; ++i) (void)submit(1, VelvaneChannel::red, 1);
    engine.reset();
    EXPECT_TRUE(engine.items().empty());
    EXPECT_EQ(submit(1, VelvaneChannel::red, 1), Result::added);
    EXPECT_EQ(engine.items()[0].addedAt, 1u);
}

TEST(SongRequestTextsTest, LinesKeysAndMasks) {
    EXPECT_EQ(songRequestRequesterLine("", 1), "a guest");
    EXPECT_EQ(songRequestRequesterLine(" Ann ", 2), "Ann \u00B7 x2");
    EXPECT_EQ(songRequestRequesterLine("Ann", 1), "Ann");
    EXPECT_EQ(songRequestTitleLine(" ", " Band "), "Band");
    EXPECT_EQ(songRequestTitleLine("Song", ""), "Song");
    EXPECT_EQ(songRequestTitleLine(" Song ", "Band"), "Song, Band");
    // The prefixes id: and ta: keep ids and texts apart, so a song titled 7 cannot share a key
    // with track 7.
    EXPECT_EQ(songRequestKey(7, "x", "y"), "id:7");
    EXPECT_EQ(songRequestKey(0, " River ", "NORTH\n"), "ta:river|north");

    struct MaskCase {
        bool on;
        std::uint8_t channel, mask, expected;
    };
    // Switching bit 2 on in 1 gives 1 + 4 = 5, switching bit 0 off in 5 gives 4. Channels 8 and 9
    // have no bit in an eight-bit mask, so the mask comes back unchanged.
    const MaskCase masks[] = {{true, 2, 1, 5}, {false, 0, 5, 4}, {true, 9, 1, 1}, {false, 8, 0xFF, 0xFF}};
    for (const auto& c : masks) EXPECT_EQ(channelMaskSetting(c.on, c.channel, c.mask), c.expected);
    EXPECT_FALSE(channelBitIsSet(9, 0xFF));
    EXPECT_TRUE(channelBitIsSet(7, 0x80));
    EXPECT_FALSE(channelBitIsSet(1, 0x05));
}

TEST(SongRequestTextsTest, ItemFromRecord) {
    protocol::SongRequestWire record{guestId(1), 1, 0, 4711, 0, "T", "A", "N"};
    const auto item = songRequestItem(record);
    ASSERT_TRUE(item);
    EXPECT_EQ(*item, (SongRequestItem{4711, "T", "A", guestId(1), "N", VelvaneChannel::green, 1, 0}));
    record.count = 9;
    EXPECT_EQ(songRequestItem(record)->count, 9);
    record.channel = 3;
    // Channel 3 stands for none of red, green and blue, so no item is made.
    EXPECT_FALSE(songRequestItem(record));
}

}  // namespace
}  // namespace velvane::extras
