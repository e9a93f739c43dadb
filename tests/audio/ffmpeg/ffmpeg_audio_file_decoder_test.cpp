// The FFmpeg file decoder on files the tests write: WAV, FLAC and MP3 at several rates and
// channel counts, tags and durations, damaged and missing files.

#include "audio/ffmpeg/ffmpeg_audio_file_decoder.h"
#include "audio/helpers/audio_fixtures.h"
#include "audio/helpers/core_signals.h"
#include "platform/helpers/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace velvane::audio {
namespace {

using testing::FixtureSpec;
using testing::rampSamples;
using testing::writeFixture;

struct Decoded {
    AudioFormat format;
    std::vector<std::int16_t> stereo;  // left, right at the file's rate
    std::size_t largestRead = 0;
    std::optional<std::string> error;
};

Decoded decodeAll(const std::filesystem::path& path, std::size_t maxFrames) {
    Decoded out;
    auto opened = ffmpegAudioFileDecoder().open(path);
    if (auto* error = std::get_if<AudioDecodeError>(&opened)) {
        out.error = error->message;
        return out;
    }
    auto& reader = std::get<std::unique_ptr<AudioFileReader>>(opened);
    out.format = reader->format();
    for (;;) {
        auto read = reader->read(maxFrames);
        if (auto* error = std::get_if<AudioDecodeError>(&read)) {
            out.error = error->message;
            return out;
        }
        const auto& view = std::get<PCMBufferView>(read);
        if (view.frameCount == 0) break;
        out.largestRead = std::max(out.largestRead, view.frameCount);
        const auto samples = stereoInt16Samples(view);
        EXPECT_FALSE(samples.empty()) << "a layout the core cannot read";
        out.stereo.insert(out.stereo.end(), samples.begin(), samples.end());
    }
    return out;
}

struct FormatCase {
    EncodedFileKind kind;
    int rate;
    int channels;
};

std::string formatCaseName(const ::testing::TestParamInfo<FormatCase>& info) {
    return std::string(testing::nameOf(info.param.kind)) + "_" + std::to_string(info.param.rate) + "_" +
           std::to_string(info.param.channels) + "ch";
}

class LosslessDecodeTest : public ::testing::TestWithParam<FormatCase> {
protected:
    platform::testing::TempFolder folder;
};

// Every sample comes back in order, whatever the read size, in the file's own rate and layout.
TEST_P(LosslessDecodeTest, ReturnsEverySampleInOrder) {
    const FormatCase c = GetParam();
    const std::size_t frames = static_cast<std::size_t>(c.rate) / 4 + 37;
    const auto samples = rampSamples(frames, static_cast<std::uint32_t>(c.channels));
    const auto path = writeFixture(folder.path(), std::string("ramp") + testing::extensionOf(c.kind),
                                   FixtureSpec{c.kind, c.rate, c.channels, {}, {}}, samples);
    for (std::size_t maxFrames : {std::size_t{1000}, std::size_t{4096}}) {
        const Decoded decoded = decodeAll(path, maxFrames);
        ASSERT_FALSE(decoded.error) << *decoded.error;
        EXPECT_EQ(decoded.format.sampleRate, c.rate);
        EXPECT_EQ(decoded.format.channels, static_cast<std::uint32_t>(c.channels));
        EXPECT_LE(decoded.largestRead, maxFrames);
        ASSERT_EQ(decoded.stereo.size(), frames * 2);
        for (std::size_t i = 0; i < frames; ++i) {
            const std::int16_t left = testing::rampValue(i);
            const std::int16_t right = c.channels == 2 ? static_cast<std::int16_t>(-left) : left;
            ASSERT_EQ(decoded.stereo[2 * i], left) << "sample frame " << i;
            ASSERT_EQ(decoded.stereo[2 * i + 1], right) << "sample frame " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, LosslessDecodeTest,
                         ::testing::Values(FormatCase{EncodedFileKind::wav, 48000, 2},
                                           FormatCase{EncodedFileKind::wav, 96000, 1},
                                           FormatCase{EncodedFileKind::wav, 44100, 2},
                                           FormatCase{EncodedFileKind::flac, 44100, 2},
                                           FormatCase{EncodedFileKind::flac, 48000, 1},
                                           FormatCase{EncodedFileKind::flac, 96000, 2}),
                         formatCaseName);

class Mp3DecodeTest : public ::testing::TestWithParam<FormatCase> {
protected:
    platform::testing::TempFolder folder;
};

// MP3 is lossy: the tone comes back at its frequency and level, and the length is the input's
// (the encoder's delay and padding are trimmed) within one MP3 frame.
TEST_P(Mp3DecodeTest, ReturnsTheToneAtTheFileRate) {
    const FormatCase c = GetParam();
    const std::size_t frames = static_cast<std::size_t>(c.rate) / 2;
    const auto samples = testing::toneSamples(1000.0, c.rate, frames, static_cast<std::uint32_t>(c.channels), 0.5);
    const auto path =
        writeFixture(folder.path(), "tone.mp3", FixtureSpec{EncodedFileKind::mp3, c.rate, c.channels, {}, {}}, samples);
    const Decoded decoded = decodeAll(path, 4096);
    ASSERT_FALSE(decoded.error) << *decoded.error;
    EXPECT_EQ(decoded.format.sampleRate, c.rate);
    EXPECT_EQ(decoded.format.channels, static_cast<std::uint32_t>(c.channels));
    EXPECT_EQ(decoded.format.sampleFormat, SampleFormat::float32);
    const std::size_t decodedFrames = decoded.stereo.size() / 2;
    EXPECT_NEAR(static_cast<double>(decodedFrames), static_cast<double>(frames), 1152.0);
    ASSERT_GT(decodedFrames, frames / 2);
    const auto left = testing::channelOf(decoded.stereo, 2, 0);
    const auto fit = testing::fitSine(left, 1000.0, c.rate, decodedFrames / 4, decodedFrames / 2);
    EXPECT_NEAR(fit.amplitude, 0.5, 0.02);
    EXPECT_GT(fit.snrDb, 30.0);
}

INSTANTIATE_TEST_SUITE_P(Formats, Mp3DecodeTest,
                         ::testing::Values(FormatCase{EncodedFileKind::mp3, 44100, 2},
                                           FormatCase{EncodedFileKind::mp3, 48000, 1}),
                         formatCaseName);

TEST(FFmpegDecoderTest, AFileWithoutSamplesOpensAndEndsAtOnce) {
    platform::testing::TempFolder folder;
    const auto path = writeFixture(folder.path(), "empty.wav", FixtureSpec{}, {});
    const Decoded decoded = decodeAll(path, 4096);
    EXPECT_FALSE(decoded.error);
    EXPECT_TRUE(decoded.stereo.empty());
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string out(n, '\0');
    for (auto& b : out) b = static_cast<char>(random() & 0xFF);
    return out;
}

// Files that are not audio fail with the decoder's own words, on open or at the first read.
TEST(FFmpegDecoderTest, MissingAndDamagedFilesFailWithTheDecodersText) {
    platform::testing::TempFolder folder;
    const auto good = writeFixture(folder.path(), "good.flac", FixtureSpec{EncodedFileKind::flac, 48000, 2, {}, {}},
                                   rampSamples(48000, 2));
    std::ifstream in(good, std::ios::binary);
    const std::string flac((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"noise.mp3", randomBytes(16384, 1)},
        {"zero-bytes.wav", ""},
        {"text.flac", "this is a text file, not a song\n"},
        {"header-only.flac", flac.substr(0, 60)},
    };
    for (const Case& c : cases) {
        const auto path = folder.path() / c.name;
        writeBytes(path, c.bytes);
        const Decoded decoded = decodeAll(path, 4096);
        ASSERT_TRUE(decoded.error || decoded.stereo.empty()) << c.name;
        if (decoded.error) {
            EXPECT_FALSE(decoded.error->empty()) << c.name;
        }
    }

    const Decoded missing = decodeAll(folder.path() / "nothing-here.mp3", 4096);
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(*missing.error, "No such file or directory");
}

// A name that looks like a network address is still a local file: the decoder never leaves
// the file system for a song's name.
TEST(FFmpegDecoderTest, NamesThatLookLikeAddressesStayLocalFiles) {
    platform::testing::TempFolder folder;
    const auto samples = rampSamples(4800, 2);
    writeFixture(folder.path(), "http:song.wav", FixtureSpec{}, samples);
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    const Decoded decoded = decodeAll("http:song.wav", 4096);
    const auto tags = ffmpegAudioFileDecoder().readTags("http:song.wav");
    std::filesystem::current_path(previous);
    ASSERT_FALSE(decoded.error) << *decoded.error;
    EXPECT_EQ(decoded.stereo, samples);
    EXPECT_TRUE(tags.has_value());
}

class TagsTest : public ::testing::TestWithParam<EncodedFileKind> {
protected:
    platform::testing::TempFolder folder;
};

TEST_P(TagsTest, TitleArtistAndDurationComeFromTheFile) {
    const EncodedFileKind kind = GetParam();
    const int rate = 44100;
    const auto samples = testing::toneSamples(440.0, rate, static_cast<std::size_t>(rate) * 3 / 2, 2);
    const auto tagged = writeFixture(folder.path(), std::string("tagged") + testing::extensionOf(kind),
                                     FixtureSpec{kind, rate, 2, "Night Drive \xC3\xA9t\xC3\xA9", "Ada Lin"}, samples);
    const auto plain =
        writeFixture(folder.path(), std::string("plain") + testing::extensionOf(kind), FixtureSpec{kind, rate, 2, {}, {}},
                     samples);

    const auto tags = ffmpegAudioFileDecoder().readTags(tagged);
    ASSERT_TRUE(tags.has_value());
    EXPECT_EQ(tags->title, std::optional<std::string>("Night Drive \xC3\xA9t\xC3\xA9"));
    EXPECT_EQ(tags->artist, std::optional<std::string>("Ada Lin"));
    ASSERT_TRUE(tags->durationMs.has_value());
    EXPECT_NEAR(static_cast<double>(*tags->durationMs), 1500.0, 60.0);

    const auto untagged = ffmpegAudioFileDecoder().readTags(plain);
    ASSERT_TRUE(untagged.has_value());
    EXPECT_FALSE(untagged->title.has_value());
    EXPECT_FALSE(untagged->artist.has_value());

    EXPECT_FALSE(ffmpegAudioFileDecoder().readTags(folder.path() / "missing.mp3").has_value());
}

INSTANTIATE_TEST_SUITE_P(Kinds, TagsTest,
                         ::testing::Values(EncodedFileKind::wav, EncodedFileKind::flac, EncodedFileKind::mp3),
                         [](const auto& info) { return std::string(testing::nameOf(info.param)); });

}  // namespace
}  // namespace velvane::audio
