// The test audio shipped with the application: where it is looked for, and the file the
// build generates.

#include "audio/ffmpeg/ffmpeg_audio_file_decoder.h"
#include "audio/sources/test_audio.h"
#include "platform/helpers/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace velvane::audio {
namespace {

// Parent folders are created first because an ofstream does not create them, and its failure to
// open would go unnoticed here. One byte of content is enough, since the tests that use it compare
// only paths.
void touch(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

TEST(TestAudioTest, FirstFolderWithEitherNameWinsAndThePrimaryNameFirst) {
    platform::testing::TempFolder folder;
    const auto a = folder.path() / "a";
    const auto b = folder.path() / "b";
    const auto c = folder.path() / "c";
    touch(b / "test-audio-2.mp3");
    touch(c / "test-audio.mp3");
    std::filesystem::create_directories(a);
    // This makes test-audio.mp3 itself a directory inside b, so a lookup that tested only for
    // existence would return it instead of b's test-audio-2.mp3.
    std::filesystem::create_directories(b / "test-audio.mp3" / "folder-not-file");

    // Folder order outranks name order: a exists but is empty and is passed over, then b wins with
    // the secondary name although c holds the primary one.
    const std::vector<std::filesystem::path> all{a, b, c};
    EXPECT_EQ(findTestAudio(all), b / "test-audio-2.mp3");
    touch(b / "other.mp3");
    const std::vector<std::filesystem::path> later{c, b};
    EXPECT_EQ(findTestAudio(later), c / "test-audio.mp3");
    // With both names in one folder the primary name decides, even though it is written second
    // here.
    touch(a / "test-audio-2.mp3");
    touch(a / "test-audio.mp3");
    EXPECT_EQ(findTestAudio(all), a / "test-audio.mp3");
    // A folder that does not exist and an empty list both give nullopt.
    const std::vector<std::filesystem::path> none{folder.path() / "missing"};
    EXPECT_EQ(findTestAudio(none), std::nullopt);
    EXPECT_EQ(findTestAudio({}), std::nullopt);
}

TEST(TestAudioTest, EnvironmentFolderComesFirst) {
    platform::testing::TempFolder folder;
    touch(folder.path() / "test-audio-2.mp3");
    ::setenv(kResourcesDirEnv, folder.path().c_str(), 1);
    // Both lookups run while the variable is set. It is cleared before the assertions because a
    // failed ASSERT returns at once and would leave it set for later tests in the process.
    const auto folders = applicationResourceDirectories();
    const auto found = defaultTestAudioURL();
    ::unsetenv(kResourcesDirEnv);
    ASSERT_FALSE(folders.empty());
    EXPECT_EQ(folders.front(), folder.path());
    EXPECT_EQ(found, folder.path() / "test-audio-2.mp3");
}

// The build writes the test audio into its resources folder, where a program of the build
// tree finds it: an MP3 of a few seconds with its title tag.
TEST(TestAudioTest, TheGeneratedTestAudioIsFoundAndPlays) {
    ::unsetenv(kResourcesDirEnv);
    // The variable is cleared beforehand, since a folder inherited from the environment would be
    // searched ahead of the build's own.
    const auto found = defaultTestAudioURL();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->filename(), "test-audio.mp3");
    const auto tags = ffmpegAudioFileDecoder().readTags(*found);
    ASSERT_TRUE(tags.ok());
    EXPECT_EQ(tags->title, std::optional<std::string>("Velvane Test Tones"));
    ASSERT_TRUE(tags->durationMs.has_value());
    // MP3 stores whole frames of 1152 samples, about 26 ms at 44.1 kHz, so eight seconds is not a
    // whole number of frames; 7900 to 8100 ms passes.
    EXPECT_NEAR(static_cast<double>(*tags->durationMs), 8000.0, 100.0);

    auto opened = ffmpegAudioFileDecoder().open(*found, {});
    ASSERT_TRUE(opened.ok());
    auto& reader = *opened;
    EXPECT_EQ(reader->format().sampleRate, 44100.0);
    EXPECT_EQ(reader->format().channels, 2u);
}

}  // namespace
}  // namespace velvane::audio
