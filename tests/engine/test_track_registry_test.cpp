/*
 * Checks the stored list of test tracks: its JSON form, its names, the one-time move from the
 * older slot keys, and the choice of tracks whose files exist. Storing a list writes the JSON to
 * the defaults and also replaces a table of names, from which VelvaneAudioSource finds a title by
 * id alone. That table is not tied to a defaults object, so the tests use random ids wherever they
 * store or register names. The migration reads the stored list, appends tracks found in slots and
 * stores the result.
 */
#include "engine/test_track_registry.h"

#include "engine/helpers/temp_defaults.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace velvane::engine {
namespace {

// GoogleTest builds a new fixture object for each test, so each one asks for its own folder and
// store.
class TestTrackRegistry : public ::testing::Test {
protected:
    std::filesystem::path folder = testing::freshTestFolder();
    std::unique_ptr<platform::UserDefaults> defaults = testing::freshDefaults();

    // The temporary stream is destroyed at the end of its statement, so the file is written and
    // closed before its path is handed out.
    std::string touch(const std::string& name) {
        auto path = folder / name;
        std::ofstream(path) << "x";
        return path.string();
    }
};

TEST_F(TestTrackRegistry, EncodesKeysInOrderWithUpperCaseIds) {
    const auto id = *protocol::Uuid::parse("0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3");
    const auto json = encodeTestTracks({{id, "/music/a.wav", "A"}});
    // The text is compared exactly, so key order and the upper-case id are both part of the
    // format, although the id was parsed from lower case.
    EXPECT_EQ(json, R"([{"id":"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3","path":"/music/a.wav","name":"A"}])");
    EXPECT_EQ(decodeTestTracks(json), (std::vector<HostTestTrack>{{id, "/music/a.wav", "A"}}));
    // An entry without a name makes the whole decode fail instead of yielding a partial list.
    EXPECT_EQ(decodeTestTracks(R"([{"id":"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3","path":"/a"}])"), std::nullopt);
}

TEST_F(TestTrackRegistry, CorruptJsonLoadsEmptyAndIsKept) {
    ASSERT_TRUE(defaults->set(kTestTracksKey, "[{not json").ok());
    EXPECT_TRUE(loadTestTracks(*defaults).empty());
    // Loading must not write back its empty result, or the unreadable text would be lost for good.
    EXPECT_EQ(defaults->string(kTestTracksKey), "[{not json");
}

TEST_F(TestTrackRegistry, StoreNormalisesNamesAndRegistersThem) {
    const auto a = protocol::Uuid::random(), b = protocol::Uuid::random(), c = protocol::Uuid::random();
    // One track for each naming rule: a blank name falls back to the trimmed file name, a track
    // with neither name nor path becomes "Test track", and a given name is trimmed.
    storeTestTracks({{a, "/music/ kick.wav ", "   "}, {b, "", ""}, {c, "/x.wav", " Named "}}, *defaults);
    const auto loaded = loadTestTracks(*defaults);
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[0].name, "kick.wav");
    EXPECT_EQ(loaded[1].name, "Test track");
    EXPECT_EQ(loaded[2].name, "Named");
    EXPECT_EQ(protocol::VelvaneAudioSource::testTrack(c).title(), "Named");

    // The table is replaced whole: a track no longer listed falls back to "Test track".
    storeTestTracks({{a, "/music/kick.wav", "Kick"}}, *defaults);
    EXPECT_EQ(protocol::VelvaneAudioSource::testTrack(c).title(), "Test track");
    unregisterTestTrackName(a);
    EXPECT_EQ(protocol::VelvaneAudioSource::testTrack(a).title(), "Test track");
}

TEST_F(TestTrackRegistry, SlotMigrationRunsOnceAndAlwaysDeletesTheSlotKeys) {
    const auto shared = touch("shared.wav");
    const auto existingID = protocol::Uuid::random();
    // The list starts with one track and both slots name the same other file, so two tracks are
    // expected in the end, with the migrated one appended last.
    storeTestTracks({{existingID, touch("old.wav"), "Old"}}, *defaults);
    ASSERT_TRUE(defaults->set(testAudioSlotKey(1, ".path"), shared).ok());
    ASSERT_TRUE(defaults->set(testAudioSlotKey(1, ".bookmark"), "opaque").ok());
    ASSERT_TRUE(defaults->set(testAudioSlotKey(2, ".path"), shared).ok());  // the same file: one track

    // The second argument tells whether the migration has already run. The caller passes it in,
    // and the function sets the stored flag when it does the work.
    const auto migrated = migrateTestTracksFromSlots(*defaults, false);
    ASSERT_EQ(migrated.size(), 2u);
    EXPECT_EQ(migrated[1].path, shared);
    EXPECT_EQ(migrated[1].name, "shared.wav");
    for (int slot : {1, 2}) {
        EXPECT_FALSE(defaults->string(testAudioSlotKey(slot, ".path")));
        EXPECT_FALSE(defaults->string(testAudioSlotKey(slot, ".bookmark")));
    }
    EXPECT_EQ(defaults->boolean(kTestTracksMigratedKey), true);
    EXPECT_EQ(loadTestTracks(*defaults), migrated);

    // Once the flag is set the slot keys are neither read nor removed.
    ASSERT_TRUE(defaults->set(testAudioSlotKey(1, ".path"), touch("late.wav")).ok());
    EXPECT_EQ(migrateTestTracksFromSlots(*defaults, true), migrated);
    EXPECT_TRUE(defaults->string(testAudioSlotKey(1, ".path")));
}

// A slot whose file is already in the list adds nothing. With no slots and no list at all, the
// migration still stores an empty array and sets the flag.
TEST_F(TestTrackRegistry, SlotFileAlreadyListedAndEmptyStoreCases) {
    const auto known = touch("known.wav");
    storeTestTracks({{protocol::Uuid::random(), known, "Known"}}, *defaults);
    ASSERT_TRUE(defaults->set(testAudioSlotKey(2, ".path"), known).ok());
    EXPECT_EQ(migrateTestTracksFromSlots(*defaults, false).size(), 1u);

    auto empty = testing::freshDefaults();
    EXPECT_TRUE(migrateTestTracksFromSlots(*empty, false).empty());
    EXPECT_EQ(empty->string(kTestTracksKey), "[]");
    EXPECT_EQ(empty->boolean(kTestTracksMigratedKey), true);
}

TEST_F(TestTrackRegistry, ExistingTracksAndFirstSource) {
    const auto real = touch("real.wav");
    const auto a = protocol::Uuid::random(), b = protocol::Uuid::random();
    const std::vector<HostTestTrack> tracks{{a, (folder / "gone.wav").string(), "Gone"}, {b, real, "Real"}};
    // Only the track whose file is on disk remains, so the first source is the second track. With
    // no tracks there is no source.
    EXPECT_EQ(existingTestTracks(tracks), (std::vector<HostTestTrack>{tracks[1]}));
    EXPECT_EQ(firstTestTrackSource({}), std::nullopt);
    EXPECT_EQ(firstTestTrackSource(existingTestTracks(tracks)), protocol::VelvaneAudioSource::testTrack(b));
    EXPECT_EQ(testTrackDisplayName(" /x/ song.mp3 "), "song.mp3");
    EXPECT_EQ(testTrackDisplayName(""), "Test track");
}

TEST_F(TestTrackRegistry, NamesReadSafelyWhileTheListIsReplaced) {
    const auto id = protocol::Uuid::random();
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            const auto title = protocol::VelvaneAudioSource::testTrack(id).title();
            // The reader may see the fallback before the first registration, and one of the two
            // names afterwards. Any other text would mean it read a name while it was being
            // replaced. A failed assertion returns from the lambda and ends only this thread.
            ASSERT_TRUE(title == "Test track" || title == "One" || title == "Two");
        }
    });
    for (int i = 0; i < 200; ++i) registerTestTrackNames({{id, "/a", i % 2 ? "One" : "Two"}});
    // The flag has to be set before the join, since the reader loops until it sees it.
    stop = true;
    reader.join();
}

}  // namespace
}  // namespace velvane::engine
