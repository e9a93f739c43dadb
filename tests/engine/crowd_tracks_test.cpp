// Test tracks, the chosen file and the music folder on a prepared engine: the list and its
// stored form, the choices and the open panel's folder, the file each source plays, the
// folder scan and its label.
#include "engine/helpers/crowd_library.h"
#include "engine/helpers/engine_fixture.h"
#include "engine/track_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>

namespace velvane::engine {
namespace {

using testing::EngineFixture;
namespace fs = std::filesystem;

// The stream is a temporary, closed at the end of its statement, so the one-byte file is complete
// on disk before its path is returned. A folder that already exists is fine, so several files can
// go into the same one.
fs::path makeFile(const fs::path& folder, const std::string& name) {
    fs::create_directories(folder);
    std::ofstream(folder / name) << "x";
    return folder / name;
}

// Each test gets its own prepared engine and a folder from freshTestFolder, so lists, stored
// defaults and files don't carry over between tests.
class Tracks : public ::testing::Test {
protected:
    void SetUp() override { f.prepare(); }
    // Returns a copy: a list taken before an edit keeps its old contents, which the move test
    // relies on to restore its starting order.
    std::vector<HostTestTrack> tracks() { return f.state().party.testTracks; }

    EngineFixture f{testing::crowdOptions()};
    fs::path dir = testing::freshTestFolder();
};

TEST_F(Tracks, AddingSkipsDuplicatesAndStoresTheList) {
    const auto a = makeFile(dir, "Alpha.mp3");
    const auto b = makeFile(dir, "Beta.wav");
    // Read before the empty add, so the check compares against whatever the defaults held then, be
    // it a stored list or nothing.
    const auto stored = f.defaults->string(kTestTracksKey);
    f.onMain([&](HostEngine& e) { e.tracks().addTestTracks({}); });
    EXPECT_EQ(f.defaults->string(kTestTracksKey), stored);
    EXPECT_TRUE(tracks().empty());

    // Covers both kinds of duplicate: a twice within one call, and b again in a later call. Four
    // paths go in and two tracks come out, in the order first given.
    f.onMain([&](HostEngine& e) { e.tracks().addTestTracks({a, a, b}); });
    f.onMain([&](HostEngine& e) { e.tracks().addTestTracks({b}); });
    ASSERT_EQ(tracks().size(), 2u);
    EXPECT_EQ(tracks()[0].name, "Alpha.mp3");
    EXPECT_EQ(tracks()[1].path, b.string());
    // Reads the stored form back and compares the whole list, so a change to the stored format
    // must still round-trip everything that equality looks at.
    EXPECT_EQ(loadTestTracks(*f.defaults), tracks());
    // The lookup takes only an id and no engine, so adding a track must also register its title
    // where protocol code can find it.
    EXPECT_EQ(protocol::testTrackTitle(tracks()[0].id), std::optional<std::string>("Alpha.mp3"));
}

TEST_F(Tracks, RenamingToBlanksGivesTheFileNameBack) {
    const auto a = makeFile(dir, "Alpha.mp3");
    // The file's own name is three spaces, so giving the file name back would still leave a blank.
    // This is the track that reaches the last resort, "Test track".
    const auto blank = makeFile(dir / "sub", "   ");
    f.onMain([&](HostEngine& e) { e.tracks().addTestTracks({a, blank}); });
    const auto ids = std::vector{tracks()[0].id, tracks()[1].id};
    // Spaces and line breaks at both ends are trimmed, while the space inside the name stays.
    f.onMain([&](HostEngine& e) { e.tracks().renameTestTrack(ids[0], "  Sound check \n"); });
    EXPECT_EQ(tracks()[0].name, "Sound check");
    EXPECT_EQ(loadTestTracks(*f.defaults)[0].name, "Sound check");
    // Whitespace alone counts as blank just as an empty name does. The third rename uses an id
    // that isn't listed and must change neither track.
    f.onMain([&](HostEngine& e) {
        e.tracks().renameTestTrack(ids[0], " \t");
        e.tracks().renameTestTrack(ids[1], "");
        e.tracks().renameTestTrack(protocol::Uuid::random(), "Nobody");
    });
    EXPECT_EQ(tracks()[0].name, "Alpha.mp3");
    EXPECT_EQ(tracks()[1].name, "Test track");
}

TEST_F(Tracks, RemovingForgetsTheTrackItsStoredEntryAndItsTitle) {
    const auto a = makeFile(dir, "Alpha.mp3");
    const auto b = makeFile(dir, "Beta.mp3");
    f.onMain([&](HostEngine& e) { e.tracks().addTestTracks({a, b}); });
    // The id is copied while the track is still listed, because the title lookup after the removal
    // needs it.
    const auto gone = tracks()[0].id;
    f.onMain([&](HostEngine& e) { e.tracks().removeTestTrack(gone); });
    ASSERT_EQ(tracks().size(), 1u);
    EXPECT_EQ(tracks()[0].path, b.string());
    EXPECT_EQ(loadTestTracks(*f.defaults), tracks());
    EXPECT_FALSE(protocol::testTrackTitle(gone));
    // Removing an id that isn't listed leaves the list alone.
    f.onMain([&](HostEngine& e) { e.tracks().removeTestTrack(protocol::Uuid::random()); });
    EXPECT_EQ(tracks().size(), 1u);
}

// Counts the engine's notices of one group.
class GroupCounter final : public EngineStateObserver {
public:
    explicit GroupCounter(StateGroup group) : group_(group) {}
    // Counts notices rather than changes: two edits of the group count as two even if the state
    // ends up the same.
    void stateChanged(StateGroup group) override { count += group == group_ ? 1 : 0; }
    int count = 0;

private:
    StateGroup group_;
};

TEST_F(Tracks, MovingReordersPublishesOnceAndStoresTheNewOrder) {
    struct Case {
        // Positions in the list before the move. They may be unsorted, repeated or past the end;
        // the moved tracks keep their list order whatever order the offsets come in.
        std::vector<std::size_t> offsets;
        // A gap in the list before the move: 0 is before the first track and 4 is after the last
        // of four. A larger value acts as the end.
        std::size_t destination;
        std::string order;  // the names after the move; "ABCD" means nothing moved
    };
    // For {1, 3} to 1, B and D are lifted out, leaving A and C, and go in at the gap before B's
    // old place, which gives ABDC. For {0} to 2, A lands before C, so the result is BACD and not
    // BCAD. Moving C to gap 2 or 3 puts it back where it was.
    const Case cases[] = {
        {{0}, 2, "BACD"},  {{3}, 0, "DABC"},    {{0, 2}, 4, "BDAC"},       {{2, 0}, 4, "BDAC"}, {{1, 3}, 1, "ABDC"},
        {{0}, 99, "BCDA"}, {{1, 1}, 0, "BACD"}, {{3, 9}, 0, "DABC"},       {{2}, 2, "ABCD"},    {{2}, 3, "ABCD"},
        {{9}, 0, "ABCD"},  {{}, 0, "ABCD"},     {{0, 1, 2, 3}, 2, "ABCD"},
    };
    std::vector<fs::path> files;
    // Names of one letter and no extension, so joining the track names gives the order string
    // directly.
    for (const char* name : {"A", "B", "C", "D"}) files.push_back(makeFile(dir, name));
    f.onMain([&](HostEngine& e) { e.tracks().addTestTracks(files); });
    const auto original = tracks();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        // Puts ABCD back so that no case builds on the one before. This happens before the counter
        // is registered, so its own party notice isn't counted.
        f.onMain([&](HostEngine& e) {
            e.edit(StateGroup::party, [&](HostPublishedState& s) { s.party.testTracks = original; });
        });
        (void)f.defaults->set(kTestTracksKey, std::string("untouched"));
        GroupCounter party(StateGroup::party);
        // The observer is added and removed within one call on main, so it sees just the notices
        // sent during the move, and it is gone before the counter leaves scope.
        f.onMain([&](HostEngine& e) {
            e.addObserver(&party);
            e.tracks().moveTestTracks(c.offsets, c.destination);
            e.removeObserver(&party);
        });
        std::string order;
        for (const auto& track : tracks()) order += track.name;
        EXPECT_EQ(order, c.order);
        // A move that changes nothing must neither publish nor write: the marker text put in the
        // defaults is still there.
        if (c.order == "ABCD") {
            EXPECT_EQ(party.count, 0);
            EXPECT_EQ(f.defaults->string(kTestTracksKey), std::optional<std::string>("untouched"));
        } else {
            // One notice even when several tracks move, so observers don't see a half-moved list.
            EXPECT_EQ(party.count, 1);
            EXPECT_EQ(loadTestTracks(*f.defaults), tracks());
        }
    }
}

TEST_F(Tracks, ChoicesPanelFolderAndFilesFollowWhatExistsOnDisk) {
    // Only a path; the file is never created.
    const auto missing = dir / "Missing.mp3";
    const auto present = makeFile(dir, "Present.mp3");
    EXPECT_EQ(f.read([](HostEngine& e) { return e.tracks().filePanelStartURL(); }), std::nullopt);
    f.onMain([&](HostEngine& e) { e.tracks().addTestTracks({missing}); });
    // The first listed track even when its file is missing.
    EXPECT_EQ(f.read([](HostEngine& e) { return e.tracks().filePanelStartURL(); }), std::optional(missing));
    EXPECT_TRUE(f.read([](HostEngine& e) { return e.tracks().testTrackChoices(); }).empty());

    f.onMain([&](HostEngine& e) { e.tracks().addTestTracks({present}); });
    // Present.mp3 is second in the list but wins, because a file that exists goes ahead of an
    // earlier one that is missing.
    EXPECT_EQ(f.read([](HostEngine& e) { return e.tracks().filePanelStartURL(); }), std::optional(present));
    const auto choices = f.read([](HostEngine& e) { return e.tracks().testTrackChoices(); });
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices[0].second, "Present.mp3");

    const auto list = tracks();
    using Source = protocol::VelvaneAudioSource;
    // Just the listed track whose file exists gives a path. A missing file, an unknown id, a
    // chosen-file source with nothing chosen, and the system and Crowd Queue sources all give
    // none.
    const std::vector<std::pair<Source, std::optional<fs::path>>> cases = {
        {Source::testTrack(list[0].id), std::nullopt},
        {Source::testTrack(list[1].id), present},
        {Source::testTrack(protocol::Uuid::random()), std::nullopt},
        {Source::chosenFile(), std::nullopt},
        {Source::system(), std::nullopt},
        {Source::crowdQueue(), std::nullopt},
    };
    for (const auto& [source, file] : cases) {
        const Source& asked = source;  // a lambda cannot capture a structured binding before clang 16
        EXPECT_EQ(f.read([&](HostEngine& e) { return e.tracks().fileURL(asked); }), file) << source.id();
    }
}

// The details' "Choose file…" (no channel) only replaces the chosen file: a channel that has
// the chosen-file source keeps the file it was given.
TEST_F(Tracks, ChoosingAFileRemembersItAndLeavesEveryChannelsFile) {
    const auto earlier = makeFile(dir, "Earlier.flac");
    const auto song = makeFile(dir, "Night Drive.flac");
    // The order matters: blue takes the chosen-file source while Earlier.flac is the choice, so
    // the second choice has an older file on a channel to leave alone.
    f.onMain([&](HostEngine& e) {
        e.tracks().chooseFile(earlier, std::nullopt);
        e.channels().setSource(protocol::VelvaneAudioSource::chosenFile(), protocol::VelvaneChannel::blue);
        e.tracks().chooseFile(song, std::nullopt);
    });
    const auto s = f.state();
    EXPECT_EQ(s.party.chosenFileURL, std::optional(song));
    EXPECT_EQ(s.party.chosenFileTitle, "Night Drive");
    // Index 2 is blue, the channel set above.
    EXPECT_EQ(s.channels.channels[2].file, std::optional(earlier));
    EXPECT_EQ(s.channels.channels[2].fileTitle, "Earlier");
    // The title comes from the channel's own file; taken from the party's choice it would read
    // "Night Drive".
    EXPECT_EQ(f.read([](HostEngine& e) { return e.channels().sourceTitle(e.state().channels.channels[2]); }),
              "Earlier");
    EXPECT_EQ(f.defaults->string("velvane.chosenFilePath"), std::optional(song.string()));
    EXPECT_EQ(f.read([](HostEngine& e) { return e.tracks().fileURL(protocol::VelvaneAudioSource::chosenFile()); }),
              std::optional(song));
    EXPECT_EQ(f.read([](HostEngine& e) { return e.tracks().filePanelStartURL(); }), std::optional(song));
}

TEST_F(Tracks, AFileThatCannotBeOpenedIsRefusedAndTheOldOneStays) {
    const auto song = makeFile(dir, "Night Drive.flac");
    ASSERT_TRUE(f.read([&](HostEngine& e) { return e.tracks().chooseFile(song, std::nullopt); }));
    // A path that doesn't exist, a folder in place of a file, and an empty path.
    const std::vector<fs::path> refused = {dir / "gone.mp3", dir, fs::path()};
    for (const auto& file : refused) {
        SCOPED_TRACE(file.string());
        // Asks for red this time, so a refusal must also leave that channel's source off, as
        // checked below.
        EXPECT_FALSE(f.read([&](HostEngine& e) { return e.tracks().chooseFile(file, protocol::VelvaneChannel::red); }));
        const auto s = f.state();
        EXPECT_EQ(s.status.lastError,
                  std::optional<std::string>("Audio file not found. Choose a track in Settings or with Choose file\u2026"));
        EXPECT_EQ(s.party.chosenFileURL, std::optional(song));
        EXPECT_EQ(s.channels.channels[0].source, protocol::VelvaneAudioSource::off());
        EXPECT_EQ(f.defaults->string("velvane.chosenFilePath"), std::optional(song.string()));
    }
}

TEST(CrowdQueueLibraryLabel, Texts) {
    // Without a folder name the count is ignored, so 12 songs still give the prompt. The plural is
    // fixed: one song reads "1 songs".
    const std::vector<std::tuple<std::string, std::int64_t, std::string>> cases = {
        {"", 0, "Choose a music folder"},
        {"", 12, "Choose a music folder"},
        {"Music", 0, "Music · no songs yet"},
        {"Music", 1, "Music · 1 songs"},
        {"Party mix", 240, "Party mix · 240 songs"},
    };
    for (const auto& [name, count, label] : cases) EXPECT_EQ(crowdQueueLibraryLabel(name, count), label);
}

TEST_F(Tracks, SettingTheMusicFolderScansStoresAndLabelsIt) {
    EXPECT_EQ(f.read([](HostEngine& e) { return e.tracks().libraryLabel(); }), "Choose a music folder");
    const auto folder = testing::makeMusicFolder(3);
    // Plants an old error, so the check below shows that a successful choice clears it.
    f.onMain([](HostEngine& e) {
        e.edit(StateGroup::status, [](HostPublishedState& s) { s.status.lastError = "old"; });
    });
    testing::chooseMusicFolder(f, folder, 3);
    EXPECT_EQ(f.read([](HostEngine& e) { return e.tracks().libraryLabel(); }), "Music · 3 songs");
    EXPECT_EQ(f.defaults->string(extras::kCrowdQueueFolderKey), std::optional(folder.string()));
    const auto s = f.state();
    EXPECT_TRUE(s.party.queueSnapshot.libraryReady);
    EXPECT_EQ(s.party.queueSnapshot.folderName, "Music");
    EXPECT_FALSE(s.status.lastError);
    const auto scan = f.read([](HostEngine& e) { return e.crowd().crowdQueueScan(); });
    EXPECT_TRUE(scan.finished);
    EXPECT_EQ(scan.songsFound, 3u);

    const auto empty = testing::freshTestFolder() / "Empty";
    fs::create_directories(empty);
    testing::chooseMusicFolder(f, empty, 0);
    // Waits until the snapshot names the new folder, so the checks after it don't read what the
    // Music folder left behind.
    ASSERT_TRUE(f.waitUntil([&] { return f.state().party.queueSnapshot.folderName == "Empty"; }));
    EXPECT_EQ(f.read([](HostEngine& e) { return e.tracks().libraryLabel(); }), "Empty · no songs yet");
    // A folder that was read but holds no songs doesn't count as a ready library.
    EXPECT_FALSE(f.state().party.queueSnapshot.libraryReady);
}

TEST_F(Tracks, AFolderThatCannotBeReadIsRefusedAndTheOldOneStays) {
    const auto folder = testing::makeMusicFolder(3);
    testing::chooseMusicFolder(f, folder, 3);
    const auto plainFile = makeFile(dir, "notes.txt");
    // The message quotes just the last part of the path, so an empty path leaves the quotes empty.
    // An existing plain file is refused just like a missing folder.
    const std::vector<std::pair<fs::path, std::string>> cases = {
        {dir / "Nope", "Can't read the music folder \u201cNope\u201d."},
        {plainFile, "Can't read the music folder \u201cnotes.txt\u201d."},
        {fs::path(), "Can't read the music folder \u201c\u201d."},
    };
    for (const auto& [chosenFolder, text] : cases) {
        SCOPED_TRACE(chosenFolder.string());
        const fs::path chosen = chosenFolder;  // a structured binding is not captured by clang 14
        f.onMain([&](HostEngine& e) { e.tracks().setCrowdQueueFolder(chosen); });
        f.runDue();
        const auto s = f.state();
        EXPECT_EQ(s.status.lastError, std::optional(text));
        // The old folder has to survive in each place that holds it: the engine's answer, the
        // stored path, the song count and the published snapshot.
        EXPECT_EQ(f.read([](HostEngine& e) { return e.tracks().crowdQueueFolder(); }), std::optional(folder));
        EXPECT_EQ(f.defaults->string(extras::kCrowdQueueFolderKey), std::optional(folder.string()));
        EXPECT_EQ(s.party.queueLibraryCount, 3);
        EXPECT_EQ(s.party.queueSnapshot.folderName, "Music");
    }
}

// Reads tags like NameTagReader, each file taking a millisecond of the loop's clock.
class SlowTagReader final : public extras::SongTagReader {
public:
    platform::Result<extras::SongTags> read(const std::filesystem::path& file) const override {
        // The scan's duration comes from here: 2000 files move the clock by at least 2000 ms,
        // however fast the real reads are.
        if (clock) clock->advance(std::chrono::milliseconds(1));
        return testing::NameTagReader().read(file);
    }
    // Null until the fixture exists: the reader goes into the engine's environment first, and the
    // clock belongs to the fixture's loop.
    platform::ManualClock* clock = nullptr;
};

// Records each new queueLibraryCount the engine publishes.
class CountRecorder final : public EngineStateObserver {
public:
    explicit CountRecorder(const HostEngine& engine) : engine_(engine) {}
    void stateChanged(StateGroup group) override {
        if (group != StateGroup::party) return;
        const auto count = engine_.state().party.queueLibraryCount;
        // Party notices also come for other changes, so a repeat of the last count is dropped and
        // the list's size is the number of counts published.
        if (counts.empty() || counts.back() != count) counts.push_back(count);
    }
    std::vector<std::int64_t> counts;

private:
    // Held by reference, so the engine must outlive the recorder.
    const HostEngine& engine_;
};

TEST(MusicFolderScan, TheSongCountRisesAsTheScanGoesAtMostFourTimesASecond) {
    auto reader = std::make_shared<SlowTagReader>();
    EngineFixture::Options options;
    options.adjust = [&](HostEngineEnvironment& env) { env.tagReader = reader; };
    EngineFixture f(options);
    reader->clock = &f.loop().clock();
    f.prepare();
    // Lets work left from preparing run first, before the recorder and the start time are set.
    f.runDue();
    const auto folder = testing::makeMusicFolder(2000);
    CountRecorder recorder(*f.engine);
    f.onMain([&](HostEngine& e) { e.addObserver(&recorder); });
    const auto startNs = f.loop().clock().nowNs();
    f.onMain([&](HostEngine& e) { e.tracks().setCrowdQueueFolder(folder); });
    ASSERT_TRUE(f.waitUntil([&] { return f.state().party.queueLibraryCount == 2000; }));
    const auto elapsedMs = (f.loop().clock().nowNs() - startNs) / 1'000'000;
    // Removed on main before the counts are read here, and before the recorder is destroyed, which
    // happens ahead of the fixture declared above it.
    f.onMain([&](HostEngine& e) { e.removeObserver(&recorder); });

    const auto& counts = recorder.counts;
    ASSERT_GE(counts.size(), 5u) << "published while the scan ran, not only at its end";
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    EXPECT_EQ(counts.back(), 2000);
    // The scan took about 2 s of the engine's clock: at most one count per 250 ms, and the last.
    EXPECT_GE(elapsedMs, 2000u);
    // For a scan of 2000 ms this allows 2000 / 250 + 2 = 10 counts. The extra two leave room for
    // one at the start and the final one.
    EXPECT_LE(counts.size(), elapsedMs / 250 + 2);
}

TEST(MusicFolderRestore, ThePreparedEngineScansTheStoredFolder) {
    const auto folder = testing::makeMusicFolder(5);
    auto options = testing::crowdOptions();
    // Keeps the adjustment crowdOptions came with, since the next statement replaces it; the new
    // one calls it first.
    auto tagReader = options.adjust;
    options.adjust = [&](HostEngineEnvironment& env) {
        tagReader(env);
        (void)env.defaults.set(extras::kCrowdQueueFolderKey, folder.string());
    };
    EngineFixture f(options);
    f.prepare();
    ASSERT_TRUE(f.waitUntil([&] { return f.state().party.queueLibraryCount == 5; }));
    const auto s = f.state();
    EXPECT_TRUE(s.party.queueSnapshot.libraryReady);
    EXPECT_EQ(s.party.queueSnapshot.folderName, "Music");
}

}  // namespace
}  // namespace velvane::engine
