/*
 * Whole records are encoded, their bytes patched or cut short, and then decoded again, to pin
 * layouts, limits and what a reader accepts. bytesOf produces the bytes for most tests; records
 * that a writer would never emit are put together by hand. The two directions differ on purpose:
 * writers cut texts, clamp numbers and cap lists, while readers either refuse the record or fill
 * in defaults, depending on the record and the missing part. Byte offsets in the tests follow from
 * field order and width, so a new or widened field moves those behind it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "protocol/crowd_queue_wire.h"
#include "protocol/dj_wire.h"
#include "protocol/helpers/sample_messages.h"
#include "protocol/mini_game_stats.h"
#include "protocol/song_request_wire.h"
#include "protocol/sync_check_state_wire.h"

namespace velvane::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::sampleID;

// Records name their writer either encode or write. The requires test picks one at compile time
// and prefers encode; a record with neither does not compile.
template <typename Record>
Bytes bytesOf(const Record& record) {
    WireWriter w;
    if constexpr (requires { record.encode(w); }) {
        record.encode(w);
    } else {
        record.write(w);
    }
    return w.take();
}

// ---- Crowd Queue ----

TEST(CrowdQueueWire, SongTextsAreCutOnCharacterBoundaries) {
    CrowdQueueSongWire song{sampleID(1), 1000, std::string(60, 't'), "A"};
    WireWriter w;
    song.encode(w);
    WireReader r(w.bytes());
    EXPECT_EQ(CrowdQueueSongWire::decode(r)->title, std::string(48, 't'));

    // 47 letters plus the two bytes of é make 49. A cut at 48 would leave half of é, so the title
    // ends at 47.
    song.title = std::string(47, 't') + "\xC3\xA9";
    Bytes bytes = bytesOf(song);
    WireReader r2(bytes);
    EXPECT_EQ(CrowdQueueSongWire::decode(r2)->title, std::string(47, 't'));
}

TEST(CrowdQueueWire, SongTitleLengthOverLimitIsRejected) {
    WireWriter w;
    w.appendUUID(sampleID(1));
    w.appendUInt32(5);
    // The writer cuts titles at 48 bytes, so a length of 49 has to be written by hand. The 49
    // letters and an empty second text follow, leaving the length as the only thing to refuse.
    w.appendUInt8(49);
    for (int i = 0; i < 49; ++i) w.appendUInt8('x');
    w.appendUInt8(0);
    WireReader r(w.bytes());
    EXPECT_FALSE(CrowdQueueSongWire::decode(r));
}

TEST(CrowdQueueWire, ScoreBytesAndClamping) {
    CrowdQueueItemWire item = testing::sampleItem(1);
    item.score = -1;
    Bytes bytes = bytesOf(item);
    // The score comes straight after the song, whose size depends on its texts, so the offset is
    // measured rather than fixed.
    const std::size_t songBytes = bytesOf(item.song).size();
    EXPECT_EQ(bytes[songBytes], 0xFF);
    EXPECT_EQ(bytes[songBytes + 1], 0xFF);
    // The result is the first argument minus the second, held to the signed 16-bit range: 40000 -
    // 0 stops at 32767, 0 - 40000 at -32768, and 3 - 5 fits as -2.
    EXPECT_EQ(CrowdQueueItemWire::clampedScore(40000, 0), 32767);
    EXPECT_EQ(CrowdQueueItemWire::clampedScore(0, 40000), -32768);
    EXPECT_EQ(CrowdQueueItemWire::clampedScore(3, 5), -2);
    item.score = CrowdQueueItemWire::clampedScore(40000, 0);
    bytes = bytesOf(item);
    // 32767 is 0x7FFF, so the low byte FF comes first.
    EXPECT_EQ(bytes[songBytes], 0xFF);
    EXPECT_EQ(bytes[songBytes + 1], 0x7F);
}

TEST(CrowdQueueWire, ItemNeedsNineteenBytesAfterTheSong) {
    const Bytes bytes = bytesOf(testing::sampleItem(2));
    const std::size_t songBytes = bytesOf(testing::sampleItem(2).song).size();
    // The cuts leave 0 to 18 bytes behind a complete song. Any of them must refuse the whole item
    // instead of returning one with fields unset.
    for (std::size_t cut = songBytes; cut < songBytes + 19; ++cut) {
        WireReader r{std::span<const std::uint8_t>(bytes).first(cut)};
        EXPECT_FALSE(CrowdQueueItemWire::decode(r)) << cut;
    }
    WireReader whole(bytes);
    EXPECT_EQ(CrowdQueueItemWire::decode(whole), testing::sampleItem(2));
}

TEST(CrowdQueueWire, StateRecordCases) {
    // A default state has channel 0xFF, no flags and a count of 0. These three bytes are also the
    // shortest record the reader takes.
    CrowdQueueStateWire idle;
    EXPECT_EQ(bytesOf(idle), (Bytes{0xFF, 0x00, 0x00}));

    // Nine waiting songs: six are written, first in play order first.
    CrowdQueueStateWire nine;
    nine.channel = 0;
    for (std::uint8_t i = 0; i < 9; ++i) nine.upNext.push_back(testing::sampleItem(i));
    Bytes bytes = bytesOf(nine);
    WireReader r(bytes);
    auto read = CrowdQueueStateWire::decode(r);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->upNext.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(read->upNext[i], nine.upNext[i]);

    // A present now-playing item sets bit 0x02 whatever the flags said, and the reverse.
    CrowdQueueStateWire playing;
    playing.flags = CrowdQueueStateWire::kFlagEnabled;
    playing.nowPlaying = testing::sampleItem(5);
    bytes = bytesOf(playing);
    // The reader uses this bit to know whether an item is present, so the writer derives it from
    // nowPlaying: 0x01 gains 0x02 and becomes 0x03, while 0x0F without an item loses it and
    // becomes 0x0D.
    EXPECT_EQ(bytes[1], 0x03);
    CrowdQueueStateWire noItem;
    noItem.flags = 0x0F;
    EXPECT_EQ(bytesOf(noItem)[1], 0x0D);

    // The full state the host can send stays within its byte budget.
    EXPECT_LE(bytesOf(testing::fullQueueState()).size() + 8, 1026u);
}

TEST(CrowdQueueWire, StateReaderRejectsBadRecords) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // The first record is one byte below the minimum; the other two announce an item and then end.
    const std::vector<Case> cases = {
        {"two bytes", {0xFF, 0x00}},
        {"flag 0x02 without the item", {0x00, 0x02, 0x00}},
        {"count without items", {0x00, 0x00, 0x01}},
    };
    for (const auto& c : cases) {
        WireReader r(c.bytes);
        EXPECT_FALSE(CrowdQueueStateWire::decode(r)) << c.name;
    }
    // Any count is accepted by the reader when the items are there.
    WireWriter w;
    // The writer stops at six waiting songs, so eight need a hand-built record: channel, flags
    // without a playing item, count, then the items.
    w.appendUInt8(0);
    w.appendUInt8(0);
    w.appendUInt8(8);
    for (std::uint8_t i = 0; i < 8; ++i) testing::sampleItem(i).encode(w);
    WireReader r(w.bytes());
    auto state = CrowdQueueStateWire::decode(r);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->upNext.size(), 8u);
}

// ---- Song requests ----

TEST(SongRequestWireTest, LayoutLimitsAndActions) {
    SongRequestWire request{sampleID(1), 1, 3, 0x0102030405060708ULL, 2, std::string(50, 'T'), "Art", "Me"};
    Bytes bytes = bytesOf(request);
    // The id fills bytes 0 to 15 and two single bytes follow. The 64-bit value takes 18 to 25, low
    // byte first, then comes one more byte, and the title's length sits at 27.
    EXPECT_EQ(bytes[16], 1);
    EXPECT_EQ(bytes[17], 3);
    EXPECT_EQ(bytes[18], 0x08);
    EXPECT_EQ(bytes[25], 0x01);
    EXPECT_EQ(bytes[26], 2);
    EXPECT_EQ(bytes[27], 48);
    // A text costs its length byte plus its content: 1 + 48 for the cut title, 1 + 3 for "Art" and
    // 1 + 2 for "Me", on top of 27 fixed bytes.
    EXPECT_EQ(bytes.size(), 27u + 49 + 4 + 3);
    WireReader r(bytes);
    auto read = SongRequestWire::decode(r);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->title, std::string(48, 'T'));

    // 55 bytes still follow the length byte, so a title of 49 would fit; the limit refuses it, not
    // a shortage.
    bytes[27] = 49;  // a received title length of 49 does not read
    WireReader bad(bytes);
    EXPECT_FALSE(SongRequestWire::decode(bad));

    for (std::uint8_t action : {0, 1, 2, 3, 4}) {
        request.action = action;
        EXPECT_EQ(request.actionCode(), action);
    }
    // 0 to 4 map to themselves, while 200 has no code of its own and comes out as 5.
    request.action = 200;
    EXPECT_EQ(request.actionCode(), 5);
}

TEST(SongRequestWireTest, NeedsElevenBytesAfterTheId) {
    // 16 id bytes and 11 fixed ones make 27, and three empty texts add a zero length byte each.
    // Cuts at 27 to 29 fail as well, so those length bytes are required even when the texts are
    // empty.
    const Bytes bytes = bytesOf(SongRequestWire{sampleID(1), 0, 0, 9, 1, "", "", ""});
    EXPECT_EQ(bytes.size(), 30u);
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        WireReader r{std::span<const std::uint8_t>(bytes).first(cut)};
        EXPECT_FALSE(SongRequestWire::decode(r)) << cut;
    }
}

// ---- Lobby mini-game statistics ----

TEST(MiniGameStatsWireTest, EmptySummaryEncodesZeroEntries) {
    MiniGameStatsWire empty;
    const Bytes bytes = bytesOf(empty);
    // The head takes 39 bytes: version, 32 for the name, last game at 33, date at 34 to 37 and the
    // entry count at 38. Eight entries of 12 bytes bring it to 135.
    ASSERT_EQ(bytes.size(), 135u);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[33], 255);
    EXPECT_EQ(bytes[38], 8);
    for (std::size_t e = 0; e < 8; ++e) {
        const std::size_t at = 39 + 12 * e;
        const Bytes entry(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + 12));
        // An entry is six 16-bit fields. The fifth, the shortest run, uses 0xFFFF for none,
        // because 0 would look like a real time.
        EXPECT_EQ(entry, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0}));
    }
    WireReader r(bytes);
    auto read = MiniGameStatsWire::decode(r);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->summary.games.size(), 8u);
    for (auto game : kAllMiniGames) EXPECT_EQ(read->summary.games.at(game), MiniGameStats{});
    EXPECT_FALSE(read->summary.lastPlayed);
    EXPECT_FALSE(read->summary.lastPlayedAt);
}

TEST(MiniGameStatsWireTest, RoundingAndClamping) {
    struct Case {
        MiniGameStats stats;
        std::array<std::uint16_t, 6> fields;  // plays, time, best, longest, shortest, rage
    };
    // The arguments stand in the order of the six wire fields, so a case can be compared column by
    // column.
    auto stats = [](std::int64_t plays, double time, std::int64_t best, double longest, std::optional<double> shortest,
                    std::int64_t rage) {
        MiniGameStats s;
        s.plays = plays;
        s.time = time;
        s.best = best;
        s.longest = longest;
        s.shortest = shortest;
        s.rage = rage;
        return s;
    };
    // Times round halves up: 2.5 gives 3, 12.5 gives 13, and 2.4 gives 2. Negative values become 0
    // and large ones 65535. The shortest run differs at both ends: 0.2 becomes 1 rather than 0,
    // and 70000 lands on 0xFFFF, which means none.
    const std::vector<Case> cases = {
        {stats(1, 2.5, 0, 0, std::nullopt, 0), {1, 3, 0, 0, 0xFFFF, 0}},
        {stats(1, 2.4, 0, 0, std::nullopt, 0), {1, 2, 0, 0, 0xFFFF, 0}},
        {stats(1, 70000, 0, 0, std::nullopt, 0), {1, 65535, 0, 0, 0xFFFF, 0}},
        {stats(-5, 0, -1, -3, std::nullopt, -2), {0, 0, 0, 0, 0xFFFF, 0}},
        {stats(70000, 0, 99999, 10.5, 0.2, 70000), {65535, 0, 65535, 11, 1, 65535}},
        {stats(0, 0, 0, 0, 70000.0, 0), {0, 0, 0, 0, 0xFFFF, 0}},
        {stats(0, 0, 0, 0, 12.5, 0), {0, 0, 0, 0, 13, 0}},
    };
    for (const auto& c : cases) {
        MiniGameStatsWire record;
        record.summary.games[MiniGameID::floorClimb] = c.stats;
        const Bytes bytes = bytesOf(record);
        const std::size_t at = 39 + 12 * miniGameIndex(MiniGameID::floorClimb);
        for (std::size_t f = 0; f < 6; ++f) {
            // The value is assembled by hand, low byte first, so a fault in WireReader cannot hide
            // one in the writer.
            const auto value = static_cast<std::uint16_t>(bytes[at + 2 * f] | (bytes[at + 2 * f + 1] << 8));
            EXPECT_EQ(value, c.fields[f]) << "field " << f << " plays " << c.stats.plays;
        }
    }
    // A shortest run of 65535 s or more comes back as none.
    MiniGameStatsWire record;
    record.summary.games[MiniGameID::danceRun].shortest = 70000;
    const Bytes bytes = bytesOf(record);
    WireReader r(bytes);
    EXPECT_FALSE(MiniGameStatsWire::decode(r)->summary.games.at(MiniGameID::danceRun).shortest);
}

TEST(MiniGameStatsWireTest, NameDatesAndLastGame) {
    using namespace std::chrono;
    MiniGameStatsWire record;
    record.name = std::string(40, 'n');
    record.summary.lastPlayedAt = MiniGameDate{} - seconds{5};  // before 1970
    Bytes bytes = bytesOf(record);
    WireReader r(bytes);
    auto read = MiniGameStatsWire::decode(r);
    ASSERT_TRUE(read);
    // The name is a fixed field of 32 bytes, so the 40 letters are cut there.
    EXPECT_EQ(read->name, std::string(32, 'n'));
    EXPECT_FALSE(read->summary.lastPlayedAt);
    EXPECT_FALSE(read->summary.lastPlayed);

    // 31 letters and é make 33 bytes. This field is cut at byte 32 without regard to characters,
    // so half of é remains, the text is not valid UTF-8, and the whole name reads as empty. Song
    // titles lose just the split character.
    record.name = std::string(31, 'n') + "\xC3\xA9";
    // The date is stored in whole seconds and the 900 ms are dropped, not rounded up as a run time
    // would be.
    record.summary.lastPlayedAt = MiniGameDate{seconds{1'700'000'000} + milliseconds{900}};
    record.summary.lastPlayed = MiniGameID::lightCycle;
    bytes = bytesOf(record);
    WireReader r2(bytes);
    read = MiniGameStatsWire::decode(r2);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->name, "");
    EXPECT_EQ(read->summary.lastPlayedAt, MiniGameDate{seconds{1'700'000'000}});
    EXPECT_EQ(read->summary.lastPlayed, MiniGameID::lightCycle);

    // 5,000,000,000 is above the 32-bit maximum of 4,294,967,295, so the date is held at that
    // maximum instead of wrapping round.
    record.summary.lastPlayedAt = MiniGameDate{seconds{5'000'000'000LL}};
    bytes = bytesOf(record);
    EXPECT_EQ(Bytes(bytes.begin() + 34, bytes.begin() + 38), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));

    // Indexes 0 to 7 name games. An unknown one clears just this field and the rest of the record
    // still reads.
    bytes[33] = 9;  // no such game
    WireReader r3(bytes);
    EXPECT_FALSE(MiniGameStatsWire::decode(r3)->summary.lastPlayed);
}

TEST(MiniGameStatsWireTest, ReaderBounds) {
    const Bytes full = bytesOf(testing::sampleGameStats());
    struct Case {
        const char* name;
        Bytes bytes;
        // An empty value means the record must be refused; otherwise it is the number of games
        // read, and used is where the cursor must end.
        std::optional<std::size_t> games;
        std::size_t used = 0;
    };
    // Keeps the 39-byte head, overwrites the count, and copies entries from the full record. The
    // modulo lets a ninth entry reuse the first one's bytes, so count and entries can disagree
    // freely.
    auto withCount = [&](std::uint8_t count, std::size_t entries) {
        Bytes b(full.begin(), full.begin() + 39);
        b[38] = count;
        for (std::size_t e = 0; e < entries; ++e) {
            const auto at = static_cast<std::ptrdiff_t>(39 + 12 * (e % 8));
            b.insert(b.end(), full.begin() + at, full.begin() + at + 12);
        }
        return b;
    };
    Bytes version0 = full;
    version0[0] = 0;
    Bytes version2 = full;
    version2[0] = 2;
    // A higher version still reads with the known layout, while version 0 is refused. With nine
    // entries the last is consumed, 39 + 108 = 147 bytes, but adds no game. A count beyond the
    // entries present refuses the record instead of returning the seven that are there.
    const std::vector<Case> cases = {
        {"38 bytes", Bytes(full.begin(), full.begin() + 38), std::nullopt},
        {"version 0", version0, std::nullopt},
        {"version 2", version2, 8, 135},
        {"count 0", withCount(0, 0), 0, 39},
        {"count 9 with nine entries", withCount(9, 9), 8, 39 + 9 * 12},
        {"count 8 with seven entries", withCount(8, 7), std::nullopt},
    };
    for (const auto& c : cases) {
        WireReader r(c.bytes);
        auto read = MiniGameStatsWire::decode(r);
        if (!c.games) {
            EXPECT_FALSE(read) << c.name;
            continue;
        }
        ASSERT_TRUE(read) << c.name;
        EXPECT_EQ(read->summary.games.size(), *c.games) << c.name;
        EXPECT_EQ(r.position(), c.used) << c.name;
    }
}

TEST(MiniGameStatsSummaryTest, DerivedValues) {
    MiniGameStatsSummary summary;
    EXPECT_FALSE(summary.favoriteGame());
    EXPECT_FALSE(summary.personalBestRun());
    summary.games[MiniGameID::danceRun].plays = 4;
    summary.games[MiniGameID::lightKeys].plays = 4;
    summary.games[MiniGameID::djSays].plays = 1;
    summary.games[MiniGameID::danceRun].shortest = 7;
    summary.games[MiniGameID::colorMatch].shortest = 7;
    summary.games[MiniGameID::danceRun].time = 1.5;
    summary.games[MiniGameID::lightCycle].time = 2.25;
    summary.games[MiniGameID::djSays].rage = 3;
    // danceRun and lightKeys tie at 4 plays and the tie goes to lightKeys. The shortest runs tie
    // too, at 7, and there danceRun wins over colorMatch.
    EXPECT_EQ(summary.favoriteGame(), MiniGameID::lightKeys);
    EXPECT_EQ(summary.personalBestRun(), std::make_pair(MiniGameID::danceRun, 7.0));
    EXPECT_EQ(summary.totalPlays(), 9);
    EXPECT_EQ(summary.totalRage(), 3);
    EXPECT_DOUBLE_EQ(summary.totalTime(), 3.75);
    // Just the games with exactly one play are listed, so this check has to come before djSays is
    // raised to 4.
    EXPECT_EQ(summary.onePlayGames(), std::vector<MiniGameID>{MiniGameID::djSays});
    summary.games[MiniGameID::djSays].plays = 4;  // "DJ Says" sorts before "Dance Run" and "Light Keys"
    EXPECT_EQ(summary.favoriteGame(), MiniGameID::lightKeys);
    // Raw values are separate identifiers: lightKeys is "color-beat", so one cannot be derived
    // from the enumerator or the display name.
    EXPECT_EQ(miniGameRawValue(MiniGameID::lightKeys), "color-beat");
    EXPECT_EQ(miniGameFromRawValue("headphone-flap"), MiniGameID::headphoneFlap);
    EXPECT_EQ(miniGameDisplayName(MiniGameID::headphoneFlap), "Sky Buds");
}

// ---- DJ records ----

TEST(DJName, CleansCutsAndFallsBack) {
    // Blanks at both ends go, and the tab and newline inside come out as single spaces.
    EXPECT_EQ(cleanDJName("  Night\tOwl\nDJ  ", "host"), "Night Owl DJ");
    // The fallback steps in once the cleaned name is empty and is cleaned the same way; if it is
    // empty too, the name is "DJ".
    EXPECT_EQ(cleanDJName(" \n ", "  Studio  "), "Studio");
    EXPECT_EQ(cleanDJName("", "   "), "DJ");
    EXPECT_EQ(cleanDJName(std::string(40, 'a'), ""), std::string(32, 'a'));
    // 31 ASCII bytes then a 3-byte character: the cut at 32 would split it, so it goes whole.
    const std::string name = std::string(31, 'b') + "\xE2\x82\xAC" + "x";
    EXPECT_EQ(cleanDJName(name, ""), std::string(31, 'b'));
}

TEST(DJControlWireTest, BytesAndReadRules) {
    const DJControlWire pause{sampleID(3), 1, 255, 1, ""};
    Bytes bytes = bytesOf(pause);
    const Uuid id = sampleID(3);
    Bytes expected(id.bytes().begin(), id.bytes().end());
    expected.insert(expected.end(), {1, 255, 1, 0});
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(pause.controlKind(), DJControlKind::pause);

    // 19 bytes hold the id and the three single bytes but no text length, which reads as an empty
    // text. At 18 a fixed byte is missing, so the record is refused.
    WireReader r19{std::span<const std::uint8_t>(bytes).first(19)};
    auto read19 = DJControlWire::read(r19);
    ASSERT_TRUE(read19);
    EXPECT_EQ(read19->text, "");
    WireReader r18{std::span<const std::uint8_t>(bytes).first(18)};
    EXPECT_FALSE(DJControlWire::read(r18));

    // An unknown kind survives the trip as its raw 9, and controlKind() then has no value, so
    // callers must check it. The 49 letters are cut to 48, which gives 16 + 3 + 1 + 48 bytes.
    DJControlWire odd{sampleID(3), 9, 7, 0, std::string(49, 'x')};
    bytes = bytesOf(odd);
    EXPECT_EQ(bytes.size(), 20u + 48);
    WireReader r(bytes);
    auto read = DJControlWire::read(r);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->kind, 9);
    EXPECT_EQ(read->channel, 7);
    EXPECT_FALSE(read->controlKind());

    odd.text = std::string(47, 'x') + "\xC3\xA9";
    bytes = bytesOf(odd);
    WireReader cut(bytes);
    EXPECT_EQ(DJControlWire::read(cut)->text, std::string(47, 'x'));
}

TEST(DJChannelInfoWireTest, WriterCapsItemsAndGuests) {
    DJChannelInfoWire info;
    info.channel = 1;
    info.listeners = 15;
    info.live = 1;
    for (int i = 0; i < 30; ++i) info.items.push_back({testing::kFire, 1, static_cast<std::uint8_t>(i)});
    for (std::uint8_t i = 0; i < 15; ++i) info.guests.push_back({sampleID(i), 0, "G" + std::to_string(i), 2});
    const Bytes bytes = bytesOf(info);
    WireReader r(bytes);
    auto read = DJChannelInfoWire::read(r);
    ASSERT_TRUE(read);
    // itemCount is the count byte as received, checked apart from the vector; both must show the
    // cap of 24, not the 30 put in.
    EXPECT_EQ(read->itemCount, 24);
    EXPECT_EQ(read->items.size(), 24u);
    ASSERT_EQ(read->guests.size(), 12u);
    for (const auto& guest : read->guests) EXPECT_EQ(guest.syncQuality, 2);
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(DJChannelInfoWireTest, ItemsThatAreNotEmojiAreLeftOut) {
    DJChannelInfoWire info;
    // "A" and the empty text are not emoji. They have to go before the count is written, or the
    // reader would take later bytes for items.
    info.items = {{"A", 0, 1}, {testing::kFire, 0, 2}, {"", 0, 3}, {testing::kThumbsUp, 0, 4}};
    const Bytes bytes = bytesOf(info);
    EXPECT_EQ(bytes[4], 2);  // the count matches the items written
    WireReader r(bytes);
    auto read = DJChannelInfoWire::read(r);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->items.size(), 2u);
    EXPECT_EQ(read->items[0].count, 2);
    EXPECT_EQ(read->items[1].count, 4);
}

TEST(DJChannelInfoWireTest, ShortRecordsFillDefaults) {
    // Ends right after the items: listeners go to the record's own channel, no guests.
    WireWriter w;
    w.appendUInt8(2);
    w.appendUInt16(9);
    w.appendUInt8(1);
    w.appendUInt8(1);
    w.appendUInt8(2);
    w.appendUInt8(5);
    w.appendEmoji(testing::kFire);
    w.appendUInt8(0xAB);  // fewer than 6 bytes left
    WireReader r(w.bytes());
    auto read = DJChannelInfoWire::read(r);
    ASSERT_TRUE(read);
    // The single listener number is credited by channel: 0 to red, 1 to green, 2 to blue. Channel
    // 3, tried below, belongs to none of them, and the three counts stay 0.
    EXPECT_EQ(read->listenersBlue, 9);
    EXPECT_EQ(read->listenersRed, 0);
    EXPECT_EQ(read->listenersGreen, 0);
    EXPECT_TRUE(read->guests.empty());

    for (std::uint8_t channel : {0, 1, 3}) {
        // Channel, a 16-bit listener number, live and an item count of 0: five bytes are the least
        // that reads, and four are refused.
        const Bytes head = {channel, 7, 0, 0, 0};
        WireReader h(head);
        auto headOnly = DJChannelInfoWire::read(h);
        ASSERT_TRUE(headOnly);
        EXPECT_EQ(headOnly->listenersRed, channel == 0 ? 7 : 0);
        EXPECT_EQ(headOnly->listenersGreen, channel == 1 ? 7 : 0);
        EXPECT_EQ(headOnly->listenersBlue, 0);
    }
    const Bytes four = {0, 7, 0, 0};
    WireReader f(four);
    EXPECT_FALSE(DJChannelInfoWire::read(f));
}

TEST(DJChannelInfoWireTest, CutGuestRowsAndQualityBlock) {
    DJChannelInfoWire info;
    info.guests = {{sampleID(1), 1, "Ann", 1}, {sampleID(2), 0, "Bo", 3}, {sampleID(3), 0, "Cy", 2}};
    const Bytes full = bytesOf(info);
    // Cut one byte into the third row: two rows stay; fewer bytes than rows remain, so both
    // get quality 0.
    const std::size_t headBytes = 5 + 6 + 1;
    const std::size_t row1 = 16 + 1 + 1 + 3;
    const std::size_t row2 = 16 + 1 + 1 + 2;
    Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(headBytes + row1 + row2 + 1));
    WireReader r(cut);
    auto read = DJChannelInfoWire::read(r);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->guests.size(), 2u);
    EXPECT_EQ(read->guests[0].name, "Ann");
    EXPECT_EQ(read->guests[0].syncQuality, 0);

    // All rows, but one quality byte short: every row gets 0.
    Bytes shortQuality(full.begin(), full.end() - 1);
    WireReader q(shortQuality);
    read = DJChannelInfoWire::read(q);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->guests.size(), 3u);
    for (const auto& guest : read->guests) EXPECT_EQ(guest.syncQuality, 0);

    WireReader whole(full);
    read = DJChannelInfoWire::read(whole);
    EXPECT_EQ(read->guests[1].syncQuality, 3);
}

TEST(DJChannelInfoWireTest, BadItemEmojiRejectsTheRecord) {
    for (const Bytes& item : {Bytes{0, 1, 0}, Bytes{0, 1, 33}, Bytes{0, 1, 1, 'A'}}) {
        Bytes bytes = {0, 0, 0, 0, 1};
        bytes.insert(bytes.end(), item.begin(), item.end());
        // The zeros give the announced 33 bytes something to cover, so the refusal comes from the
        // emoji and not from the end of the input. Unlike the writer, the reader does not skip a
        // bad item.
        bytes.resize(bytes.size() + 40, 0);
        WireReader r(bytes);
        EXPECT_FALSE(DJChannelInfoWire::read(r));
    }
}

TEST(ChannelCaptionWireTest, ReadRules) {
    const Bytes one = {1};
    WireReader r1(one);
    EXPECT_FALSE(ChannelCaptionWire::read(r1));
    const Bytes two = {1, 0};
    WireReader r2(two);
    EXPECT_EQ(ChannelCaptionWire::read(r2), (ChannelCaptionWire{1, ""}));
    // A length of 60 with one byte behind it cannot be read, yet the channel is kept and the
    // caption becomes empty. Only a missing length byte refuses the record.
    const Bytes bad = {2, 60, 'x'};
    WireReader r3(bad);
    EXPECT_EQ(ChannelCaptionWire::read(r3), (ChannelCaptionWire{2, ""}));
}

// ---- Sync check ----

TEST(SyncCheckStateWireTest, BytesAndShortRead) {
    const SyncCheckStateWire idle{255, 0, 0, 60, 0};
    const Bytes bytes = bytesOf(idle);
    const Bytes expected = {0xFF, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x3C, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(bytes, expected);
    WireReader r(bytes);
    EXPECT_EQ(SyncCheckStateWire::read(r), idle);
    // The record is 18 bytes and this is one short. The cursor must still be at 0 afterwards, so a
    // refused record consumes nothing.
    WireReader shortReader{std::span<const std::uint8_t>(bytes).first(17)};
    EXPECT_FALSE(SyncCheckStateWire::read(shortReader));
    EXPECT_EQ(shortReader.position(), 0u);
}

}  // namespace
}  // namespace velvane::protocol
