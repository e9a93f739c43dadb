// Track titles: the title tag, else the file name without its extension, else "Choose file…".

#include "audio/helpers/audio_fixtures.h"
#include "audio/helpers/fake_audio_file_decoder.h"
#include "audio/sources/track_title.h"
#include "audio/ffmpeg/ffmpeg_audio_file_decoder.h"
#include "platform/helpers/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace velvane::audio {
namespace {

using testing::FixtureSpec;
using testing::writeFixture;

// The kind sets the encoding independently of the extension in fileName. A tag of nullopt stands
// for no title, while a blank string is a title that trims to nothing; both must end at the file
// name.
struct TitleCase {
    const char* fileName;
    EncodedFileKind kind;
    std::optional<std::string> tag;
    const char* expected;
};

TEST(TrackTitleTest, TagElseFileNameElseChooseFile) {
    platform::testing::TempFolder folder;
    const auto samples = testing::rampSamples(4800, 2);
    const TitleCase cases[] = {
        {"01 intro.mp3", EncodedFileKind::mp3, "Opening Night", "Opening Night"},
        {"02.flac", EncodedFileKind::flac, "  Second Wind \n", "Second Wind"},
        {"03.wav", EncodedFileKind::wav, "Third Rail", "Third Rail"},
        // No tag, a blank tag: the file name without its extension, trimmed.
        {"Track 01.mp3", EncodedFileKind::mp3, std::nullopt, "Track 01"},
        {" Slow Burn .flac", EncodedFileKind::flac, " \t ", "Slow Burn"},
        // The content decides the format, not the extension.
        {"Track 01.m4a", EncodedFileKind::wav, std::nullopt, "Track 01"},
        {"take.two.final.wav", EncodedFileKind::wav, std::nullopt, "take.two.final"},
        // A name that is only blanks.
        {"   .wav", EncodedFileKind::wav, std::nullopt, "Choose file\u2026"},
    };
    // Each case goes through a real encoded file and the FFmpeg decoder, so the tag has to survive
    // writing and reading. The samples can be shared because only the title is compared.
    for (const TitleCase& c : cases) {
        const auto path = writeFixture(folder.path(), c.fileName, FixtureSpec{c.kind, 44100, 2, c.tag, {}}, samples);
        EXPECT_EQ(trackDisplayTitle(path, ffmpegAudioFileDecoder()), c.expected) << c.fileName;
    }
}

// A missing file and an undecodable one end alike in trackDisplayTitle, with the name minus its
// extension. For the same undecodable file assetTitle returns the caller's fallback, not "notes".
TEST(TrackTitleTest, UnreadableOrMissingFilesShowTheirName) {
    platform::testing::TempFolder folder;
    EXPECT_EQ(trackDisplayTitle(folder.path() / "Gone Song.mp3", ffmpegAudioFileDecoder()), "Gone Song");
    const auto text = folder.path() / "notes.mp3";
    std::ofstream(text) << "not audio";
    EXPECT_EQ(trackDisplayTitle(text, ffmpegAudioFileDecoder()), "notes");
    EXPECT_EQ(assetTitle(text, "fallback", ffmpegAudioFileDecoder()), "fallback");
}

// The fake decoder serves tags by path, so nothing has to exist under /music.
TEST(TrackTitleTest, AssetTitleTrimsTheTagAndFallsBackOnBlank) {
    testing::FakeAudioFileDecoder decoder;
    auto file = testing::fakeFile(testing::rampSamples(960, 2));
    // Trimming must cover Unicode blanks as well as ASCII ones: an em space leads and a line
    // separator trails, while the space inside "Deep Cut" stays.
    file.tags.title = "\n\u2003Deep Cut\u2028 ";
    decoder.set("/music/a.mp3", file);
    // A no-break space and a paragraph separator trim to an empty title, which counts as having no
    // tag.
    file.tags.title = "\u00A0\u2029";
    decoder.set("/music/b.mp3", file);
    EXPECT_EQ(assetTitle("/music/a.mp3", "x", decoder), "Deep Cut");
    EXPECT_EQ(assetTitle("/music/b.mp3", "fallback", decoder), "fallback");
    // The same blank tag gives "b" here and "fallback" above: only the last resort differs between
    // the two functions.
    EXPECT_EQ(trackDisplayTitle("/music/b.mp3", decoder), "b");
}

}  // namespace
}  // namespace velvane::audio
