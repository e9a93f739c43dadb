/*
 * Exercises LocalFolderSource on real temporary folders: scanning, ids, search, matching and the
 * stored folder choice. Scans go through onScanQueue onto a queue of the fixture's virtual loop,
 * while lookups are called straight from the test. The tree test reads generated WAV files with
 * the FFmpeg reader; the other library tests use a fake reader keyed by file name, so their files
 * can hold anything. The chosen folder passes between library instances through the fixture's
 * defaults, which is how a relaunch is simulated.
 */
#include "extras/local_folder_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "extras/ffmpeg_song_tag_reader.h"
#include "extras/helpers/tagged_wav.h"
#include "platform/virtual_time_loop.h"

namespace velvane::extras {
namespace {

namespace fs = std::filesystem;
using testing::TaggedWav;
using testing::writeTaggedWav;

// Owns a uniquely named folder for its own lifetime; the destructor deletes it with everything in
// it, so files made by a test need no cleanup of their own.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp replaces the X characters in place, so it needs a writable string and not a
        // literal.
        std::string pattern = (fs::temp_directory_path() / "velvane-library-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // With an error code, a failed delete is ignored instead of throwing a filesystem error
        // out of the destructor.
        std::error_code error;
        fs::remove_all(path_, error);
    }
    [[nodiscard]] const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Tags by file name, so search and match can be tested on any titles without audio files.
class FakeTagReader final : public SongTagReader {
public:
    explicit FakeTagReader(std::map<std::string, SongTags> tags) : tags_(std::move(tags)) {}
    platform::Result<SongTags> read(const fs::path& file) const override {
        // Only the last path component is looked up, so equal names in different folders would get
        // the same tags. An unlisted name fails like a file that cannot be decoded, yet the
        // library still lists it, titled by its file name.
        const auto it = tags_.find(file.filename().string());
        if (it == tags_.end()) return platform::fail("not audio");
        return it->second;
    }

private:
    std::map<std::string, SongTags> tags_;
};

class LibraryTest : public ::testing::Test {
protected:
    // Each call builds a new source over the same defaults and queue, so a second call in one test
    // acts as the next launch. The collator has a fixed locale to keep the expected title order
    // independent of the machine.
    std::unique_ptr<LocalFolderSource> makeLibrary(std::shared_ptr<const SongTagReader> reader) {
        return std::make_unique<LocalFolderSource>(scanQueue, defaults, std::move(reader),
                                                   std::make_shared<LocaleCollator>("en_US"));
    }
    // Runs a scan operation on the scan queue, as the host engine's sources queue would.
    template <class Fn>
    auto onScanQueue(Fn fn) {
        // The optional lets fn return a type without a default constructor. The task captures fn
        // and result by reference, so this relies on sync having run it before returning.
        std::optional<decltype(fn())> result;
        scanQueue.sync([&] { result.emplace(fn()); });
        return std::move(*result);
    }
    static std::vector<std::string> titles(const std::vector<Song>& songs) {
        std::vector<std::string> list;
        for (const Song& song : songs) list.push_back(song.title);
        return list;
    }

    // Declaration order matters: defaults needs the path of config, and scanQueue refers into
    // loop. Destruction runs backwards, so both folders are deleted after the objects that use
    // them.
    TempFolder root;
    TempFolder config;
    platform::VirtualTimeLoop loop;
    platform::TaskQueue& scanQueue = loop.makeQueue("com.corvant.velvane.test.sources");
    // Kept outside root, because a defaults.json in the scanned tree would be one more visible
    // file and change the counts.
    platform::UserDefaults defaults{config.path() / "defaults.json"};
};

// The tree of the scan test: what is listed and what is not.
void buildTree(const fs::path& root) {
    // The fields are frames, sample rate, title and artist. Each file holds WAV data whatever its
    // extension says, so the tags of Track.MP3 are found only if the reader goes by content.
    ASSERT_TRUE(writeTaggedWav(root / "b.wav", {44100, 44100, "beta", "Band"}));
    ASSERT_TRUE(writeTaggedWav(root / "Track.MP3", {22050, 44100, "Alpha", "North"}));
    ASSERT_TRUE(writeTaggedWav(root / "nested" / "deeper" / "Song.Aif", {48000, 48000, "alpha2", std::nullopt}));
    ASSERT_TRUE(writeTaggedWav(root / "nested" / "My Song.m4a", {44100, 44100, std::nullopt, std::nullopt}));
    // Tags made of spaces count as missing: the title falls back to the file name without
    // extension, "blank", and the artist to "Unknown".
    ASSERT_TRUE(writeTaggedWav(root / "nested" / "blank.WAV", {4410, 44100, "   ", "  "}));
    // Valid audio inside, but the extension is not a library one, so it is seen and not listed.
    // The two dot paths below are not even counted as seen.
    ASSERT_TRUE(writeTaggedWav(root / "track.flac", {}));
    ASSERT_TRUE(writeTaggedWav(root / "._track.mp3", {}));
    ASSERT_TRUE(writeTaggedWav(root / ".hidden" / "inside.mp3", {}));
    // The opposite case: a library extension with unreadable content. It is still a song, with the
    // title "broken" and a duration of 0.
    std::ofstream(root / "broken.aiff") << "not audio at all";
    std::ofstream(root / "notes.txt") << "text";
    // Neither link is followed. Otherwise b.wav and the nested songs would show up twice under
    // different paths, and so with different ids.
    fs::create_symlink(root / "b.wav", root / "link.mp3");
    fs::create_directory_symlink(root / "nested", root / "linked-folder");
}

TEST_F(LibraryTest, ScansAGeneratedTreeWithTagsAndDurations) {
    buildTree(root.path());
    auto library = makeLibrary(std::make_shared<FfmpegSongTagReader>());
    std::vector<ScanProgress> reports;
    const auto scanned = onScanQueue([&] {
        return library->setFolder(root.path(), true, [&](const ScanProgress& p) { reports.push_back(p); });
    });
    ASSERT_TRUE(scanned);
    // The eight seen are the five tagged or blank WAV files, track.flac, broken.aiff and
    // notes.txt. Taking away the flac and the txt leaves six songs.
    EXPECT_EQ(*scanned, (ScanProgress{8, 6, true})) << "regular visible files seen, songs found";
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), *scanned);
    EXPECT_EQ(library->lastProgress(), *scanned);

    const auto songs = library->songs();
    EXPECT_EQ(titles(songs), (std::vector<std::string>{"Alpha", "alpha2", "beta", "blank", "broken", "My Song"}));
    struct Expected {
        const char* artist;
        std::uint32_t durationMs;
        fs::path file;
    };
    // Rows are in the same order as the sorted titles above, since the loop pairs them by index.
    // Durations are frames * 1000 / rate: Track.MP3 has 22050 * 1000 / 44100 = 500 ms.
    const Expected expected[] = {
        {"North", 500, root.path() / "Track.MP3"},
        {"Unknown", 1000, root.path() / "nested" / "deeper" / "Song.Aif"},
        {"Band", 1000, root.path() / "b.wav"},
        {"Unknown", 100, root.path() / "nested" / "blank.WAV"},
        {"Unknown", 0, root.path() / "broken.aiff"},
        {"Unknown", 1000, root.path() / "nested" / "My Song.m4a"},
    };
    for (std::size_t i = 0; i < songs.size(); ++i) {
        EXPECT_EQ(songs[i].artist, expected[i].artist) << songs[i].title;
        EXPECT_EQ(songs[i].durationMs, expected[i].durationMs) << songs[i].title;
        EXPECT_EQ(songs[i].id, songIDForFile(expected[i].file)) << songs[i].title;
        EXPECT_EQ(library->fileForSong(songs[i].id), expected[i].file) << songs[i].title;
    }
    EXPECT_EQ(library->folderName(), root.path().filename().string());
    EXPECT_EQ(defaults.string(kCrowdQueueFolderKey), root.path().string());

    // New tags, same path: same id. The ids do not depend on tags or contents.
    ASSERT_TRUE(writeTaggedWav(root.path() / "b.wav", {88200, 44100, "Gamma", "Other"}));
    ASSERT_TRUE(onScanQueue([&] { return library->rescan(root.path()); }));
    // Looking up by the path's id must find the new tags, with 88200 frames at 44100 giving 2000
    // ms. A stale entry would still say "beta".
    const auto gamma = library->song(songIDForFile(root.path() / "b.wav"));
    ASSERT_TRUE(gamma);
    EXPECT_EQ(gamma->title, "Gamma");
    EXPECT_EQ(gamma->durationMs, 2000u);
    const auto again = library->songs();
    for (const Song& song : songs) {
        EXPECT_TRUE(std::any_of(again.begin(), again.end(), [&](const Song& s) { return s.id == song.id; }));
    }
}

TEST(SongIDTest, IdIsTheDigestOfTheNormalPath) {
    const fs::path plain = "/music/a/song.mp3";
    // The "." drops out and "b/.." cancels, so both spellings name one file and must share an id.
    // Letter case is kept, which makes Song.mp3 a different song.
    EXPECT_EQ(songIDForFile("/music/./b/../a/song.mp3"), songIDForFile(plain));
    EXPECT_NE(songIDForFile("/music/a/Song.mp3"), songIDForFile(plain));
    // SHA-256 of "/music/a/song.mp3", first 16 bytes.
    EXPECT_EQ(songIDForFile(plain).lowerText().size(), 36u);
    EXPECT_EQ(songIDForFile(plain), songIDForFile(plain));
}

class SearchTest : public LibraryTest {
protected:
    // Six songs whose durations, 1 to 6 ms, match their file numbers, so a test can tell "River"
    // from "river" by duration alone.
    void SetUp() override {
        std::map<std::string, SongTags> tags{
            {"1.mp3", {"Heartbeat", "Sun", 1}},        {"2.mp3", {"River", "North", 2}},
            {"3.mp3", {"river", "South", 3}},          {"4.mp3", {"River (Live)", "East", 4}},
            {"5.mp3", {"Quiet", "Beatniks", 5}},       {"6.mp3", {"Lake", "West", 6}},
        };
        // The files only have to exist for the walk. This loop must come before the next line,
        // which moves tags into the reader.
        for (const auto& [name, tag] : tags) std::ofstream(root.path() / name) << name;
        library = makeLibrary(std::make_shared<FakeTagReader>(std::move(tags)));
        ASSERT_TRUE(onScanQueue([&] { return library->setFolder(root.path(), false); }));
    }
    // Declared in the derived fixture, so it is destroyed before the queue and defaults it was
    // built on.
    std::unique_ptr<LocalFolderSource> library;
};

TEST_F(SearchTest, SearchMatchesTitleOrArtistIgnoringCaseAndBlanks) {
    // The query is trimmed and case is ignored: "beat" is found in the title "Heartbeat" and in
    // the artist "Beatniks" of "Quiet". A query of blanks only, as in the next check, returns the
    // whole library.
    EXPECT_EQ(titles(library->search(" BEAT ")), (std::vector<std::string>{"Heartbeat", "Quiet"}));
    EXPECT_EQ(library->search(" \n ").size(), 6u);
    EXPECT_TRUE(library->search("nothing like it").empty());
    EXPECT_EQ(titles(library->search("RIVER")), (std::vector<std::string>{"River", "river", "River (Live)"}))
        << "equal titles keep the walk's (name) order";
}

TEST_F(SearchTest, MatchPrefersExactTitleAndArtist) {
    struct Case {
        const char* title;
        const char* artist;
        std::optional<std::uint32_t> durationMs;  // identifies the song
    };
    // Title and artist together win, so "river" by "south" gives 3. With an unknown or empty
    // artist the first equal title is taken, 2. Failing that, either title may contain the other:
    // "ive)" lies within "River (Live)", and "lake side" contains "Lake". An artist alone, with an
    // unknown or blank title, finds nothing.
    const Case cases[] = {
        {"river", "south", 3},        {"river", "north", 2},  {" RIVER ", "", 2},   {"river", "nobody", 2},
        {"river (live)", "x", 4},     {"lake side", "", 6}, {"zzz", "North", std::nullopt}, {"Lake", "West", 6},
        {"ive)", "", 4},              {"  ", "North", std::nullopt},   {"the lake", "", 6},
    };
    for (const Case& c : cases) {
        const auto song = library->match(c.title, c.artist);
        if (!c.durationMs) {
            EXPECT_FALSE(song) << c.title;
        } else {
            ASSERT_TRUE(song) << c.title;
            EXPECT_EQ(song->durationMs, *c.durationMs) << c.title << " / " << c.artist;
        }
    }
}

TEST_F(LibraryTest, MissingFolderIsStoredAndLeavesTheLibraryEmpty) {
    auto library = makeLibrary(std::make_shared<FakeTagReader>(std::map<std::string, SongTags>{}));
    std::ofstream(root.path() / "x.mp3") << "x";
    ASSERT_TRUE(onScanQueue([&] { return library->setFolder(root.path(), true); }));
    EXPECT_EQ(library->songCount(), 1u);

    const fs::path missing = root.path() / "gone";
    // A failed scan must drop the song found before and still remember the new choice, in the
    // library and in defaults. Keeping the old list would offer songs from a folder no longer
    // selected.
    const auto scanned = onScanQueue([&] { return library->setFolder(missing, true); });
    ASSERT_FALSE(scanned);
    EXPECT_EQ(scanned.error(), FolderScanError::folderUnreadable);
    EXPECT_EQ(library->songCount(), 0u);
    EXPECT_FALSE(library->match("x", ""));
    EXPECT_EQ(library->folder(), missing);
    EXPECT_EQ(defaults.string(kCrowdQueueFolderKey), missing.string());

    // The next launch restores nothing, and leaves the stored text alone.
    auto relaunched = makeLibrary(std::make_shared<FakeTagReader>(std::map<std::string, SongTags>{}));
    // The constructor reads the stored path but takes it over only if the folder can be used. The
    // text stays in defaults, so a folder that is merely absent for now is not forgotten.
    EXPECT_FALSE(relaunched->folder());
    EXPECT_EQ(relaunched->folderName(), "");
    EXPECT_EQ(defaults.string(kCrowdQueueFolderKey), missing.string());

    (void)defaults.set(kCrowdQueueFolderKey, root.path().string());
    auto restored = makeLibrary(std::make_shared<FakeTagReader>(std::map<std::string, SongTags>{}));
    EXPECT_EQ(restored->folder(), root.path());
    EXPECT_EQ(restored->songCount(), 0u) << "restoring does not scan";
}

TEST_F(LibraryTest, ProgressIsReportedWhileScanning) {
    // Multiples of 3 become .txt: 50 of the 150 files, leaving 100 songs.
    for (int i = 0; i < 150; ++i) std::ofstream(root.path() / ("f" + std::to_string(i) + (i % 3 ? ".mp3" : ".txt"))) << i;
    auto library = makeLibrary(std::make_shared<FakeTagReader>(std::map<std::string, SongTags>{}));
    std::vector<ScanProgress> reports;
    ASSERT_TRUE(onScanQueue([&] { return library->rescan(root.path(), [&](const ScanProgress& p) { reports.push_back(p); }); }));
    // One report at the start, one after every 64 files seen and one at the end: 0, 64, 128 and
    // 150.
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0], (ScanProgress{0, 0, false}));
    EXPECT_EQ(reports[1].filesSeen, 64u);
    EXPECT_EQ(reports[2].filesSeen, 128u);
    EXPECT_EQ(reports[3], (ScanProgress{150, 100, true}));
    EXPECT_FALSE(library->folder()) << "a rescan does not choose the folder";
}

TEST_F(LibraryTest, NamesThatAreNotUtf8BecomeValidText) {
    // A lone E9 byte is not valid UTF-8. The name has no entry in the reader, so the title comes
    // from the file name and the bad byte becomes U+FFFD.
    std::ofstream(root.path() / "caf\xE9.mp3") << "x";
    std::map<std::string, SongTags> tags{{"tagged.mp3", {std::string("bad \xFF\xFE tag"), std::string("ok"), 1}}};
    std::ofstream(root.path() / "tagged.mp3") << "x";
    auto library = makeLibrary(std::make_shared<FakeTagReader>(std::move(tags)));
    ASSERT_TRUE(onScanQueue([&] { return library->rescan(root.path()); }));
    // Each invalid byte is replaced separately, so FF FE turns into two replacement characters.
    // Repaired titles also have to sort and be searchable.
    EXPECT_EQ(titles(library->songs()), (std::vector<std::string>{"bad \uFFFD\uFFFD tag", "caf\uFFFD"}));
    EXPECT_EQ(library->search("caf").size(), 1u);
}

TEST(LibraryExtensionTest, AudioExtensions) {
    for (const char* name : {"a.mp3", "a.MP3", "a.M4a", "a.wav", "a.aiff", "a.AIF"}) EXPECT_TRUE(isLibraryAudioExtension(name)) << name;
    // Only the last extension counts, which rules out "a.mp3.txt", and a bare "mp3" has no
    // extension at all.
    for (const char* name : {"a.flac", "a.ogg", "mp3", "a.mp3.txt", "a"}) EXPECT_FALSE(isLibraryAudioExtension(name)) << name;
}

}  // namespace
}  // namespace velvane::extras
