// The FFmpeg file decoder on files the tests write: WAV, FLAC and MP3 at several rates and
// channel counts, tags and durations, damaged, missing, empty and non-regular files, rates
// out of range, 8-bit tag text and surround layouts.

#include "audio/ffmpeg/ffmpeg_audio_file_decoder.h"
#include "audio/ffmpeg/tag_text.h"
#include "audio/helpers/audio_fixtures.h"
#include "audio/helpers/core_signals.h"
#include "audio/core/pcm16_converter.h"
#include "platform/helpers/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <fstream>
#include <random>

#include <sys/stat.h>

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
    auto opened = ffmpegAudioFileDecoder().open(path, {});
    if (!opened) {
        out.error = opened.error().message;
        return out;
    }
    auto& reader = *opened;
    out.format = reader->format();
    for (;;) {
        auto read = reader->read(maxFrames);
        if (!read) {
            out.error = read.error().message;
            return out;
        }
        const auto& view = *read;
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
    EXPECT_TRUE(tags.ok());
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
    ASSERT_TRUE(tags.ok());
    EXPECT_EQ(tags->title, std::optional<std::string>("Night Drive \xC3\xA9t\xC3\xA9"));
    EXPECT_EQ(tags->artist, std::optional<std::string>("Ada Lin"));
    ASSERT_TRUE(tags->durationMs.has_value());
    EXPECT_NEAR(static_cast<double>(*tags->durationMs), 1500.0, 60.0);

    const auto untagged = ffmpegAudioFileDecoder().readTags(plain);
    ASSERT_TRUE(untagged.ok());
    EXPECT_FALSE(untagged->title.has_value());
    EXPECT_FALSE(untagged->artist.has_value());

    EXPECT_FALSE(ffmpegAudioFileDecoder().readTags(folder.path() / "missing.mp3").ok());
}

INSTANTIATE_TEST_SUITE_P(Kinds, TagsTest,
                         ::testing::Values(EncodedFileKind::wav, EncodedFileKind::flac, EncodedFileKind::mp3),
                         [](const auto& info) { return std::string(testing::nameOf(info.param)); });

}  // namespace
}  // namespace velvane::audio

namespace velvane::audio {
namespace {

// Rates a converter cannot sensibly take make the file unreadable at open, with a clear
// reason; the range's own ends are fine.
TEST(FFmpegDecoderTest, SampleRatesOutsideTheSupportedRangeMakeTheFileUnreadable) {
    platform::testing::TempFolder folder;
    struct Case {
        int rate;
        const char* error;  // nullptr: opens
    };
    const Case cases[] = {
        {1, "sample rate 1 Hz is outside 1000 to 768000 Hz"},
        {8, "sample rate 8 Hz is outside 1000 to 768000 Hz"},
        {999, "sample rate 999 Hz is outside 1000 to 768000 Hz"},
        {800000, "sample rate 800000 Hz is outside 1000 to 768000 Hz"},
        {1000, nullptr},
        {768000, nullptr},
    };
    for (const Case& c : cases) {
        const auto path = writeFixture(folder.path(), "rate" + std::to_string(c.rate) + ".wav",
                                       FixtureSpec{EncodedFileKind::wav, c.rate, 2, {}, {}}, rampSamples(2000, 2));
        const Decoded decoded = decodeAll(path, 4096);
        if (c.error == nullptr) {
            EXPECT_FALSE(decoded.error) << c.rate << ": " << *decoded.error;
            EXPECT_EQ(decoded.stereo.size(), 4000u) << c.rate;
        } else {
            ASSERT_TRUE(decoded.error) << c.rate;
            EXPECT_EQ(*decoded.error, c.error);
        }
    }
}

// Only regular files are read: an empty one says so, and a named pipe (which would block the
// reading thread until a writer came) or a folder is refused at once.
TEST(FFmpegDecoderTest, EmptyFilesPipesAndFoldersAreRefusedWithTheirReason) {
    platform::testing::TempFolder folder;
    writeBytes(folder.path() / "empty.mp3", "");
    ASSERT_EQ(::mkfifo((folder.path() / "pipe.wav").c_str(), 0600), 0);
    std::filesystem::create_directory(folder.path() / "folder.flac");
    const std::pair<const char*, const char*> cases[] = {
        {"empty.mp3", kEmptyFileText},
        {"pipe.wav", kNotAFileText},
        {"folder.flac", kNotAFileText},
    };
    for (const auto& [name, error] : cases) {
        const Decoded decoded = decodeAll(folder.path() / name, 4096);
        ASSERT_TRUE(decoded.error) << name;
        EXPECT_EQ(*decoded.error, error) << name;
        EXPECT_FALSE(ffmpegAudioFileDecoder().readTags(folder.path() / name).ok()) << name;
    }
}

// A file read to its end without any audio found in it holds no audio, whatever the demuxer
// picked by its name says on giving up ("Invalid argument" for a one-byte "song.mp3").
TEST(FFmpegDecoderTest, AFileReadToItsEndWithoutAudioHoldsNoAudio) {
    platform::testing::TempFolder folder;
    const std::pair<const char*, std::string> cases[] = {
        {"one-byte.mp3", "A"},  {"one-byte.wav", "A"}, {"one-byte.flac", "A"},
        {"one-byte.m4a", "A"},  {"one-byte.ogg", "A"}, {"zero-byte-value.mp3", std::string(1, '\0')},
        {"note.mp3", "this is a text file, not a song\n"},
    };
    for (const auto& [name, bytes] : cases) {
        writeBytes(folder.path() / name, bytes);
        const Decoded decoded = decodeAll(folder.path() / name, 4096);
        ASSERT_TRUE(decoded.error) << name;
        EXPECT_EQ(*decoded.error, kNoAudioText) << name;
    }
}

// The interrupt is asked before the reader waits on the file: set, it fails the open, or the
// next read that needs more of the file.
TEST(FFmpegDecoderTest, TheInterruptEndsOpensAndReads) {
    platform::testing::TempFolder folder;
    const auto path = writeFixture(folder.path(), "long.wav", FixtureSpec{}, rampSamples(480000, 2));

    auto refused = ffmpegAudioFileDecoder().open(path, [] { return true; });
    ASSERT_FALSE(refused.ok());

    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto opened = ffmpegAudioFileDecoder().open(path, [stop] { return stop->load(); });
    ASSERT_TRUE(opened.ok());
    auto& reader = *opened;
    auto first = reader->read(4096);
    ASSERT_TRUE(first.ok());
    EXPECT_GT(first->frameCount, 0u);
    stop->store(true);
    std::size_t framesAfterStop = 0;
    bool failed = false;
    for (int i = 0; i < 1000 && !failed; ++i) {
        auto read = reader->read(4096);
        if (!read.ok()) {
            failed = true;
        } else if (read->frameCount == 0) {
            break;
        } else {
            framesAfterStop += read->frameCount;
        }
    }
    EXPECT_TRUE(failed);
    // What FFmpeg had already read ahead (probing and its buffers) may still come out.
    EXPECT_LT(framesAfterStop, 120000u);
}

// Tags of the 8-bit era hold Windows-1252 bytes; they reach us as UTF-8. The files are made
// by FFmpeg's own muxers as a ripper would: an MP3 with only an ID3v1 trailer, and a WAV
// with a RIFF INFO title.
TEST(FFmpegDecoderTest, EightBitTagTextIsReadAsWindows1252) {
    platform::testing::TempFolder folder;
    const std::string latin1Title = "Caf\xE9 D\xE9j\xE0 Vu";
    const std::string cp1252Artist = "\x93The\x94 Band \x80";
    const std::string title = "Caf\xC3\xA9 D\xC3\xA9j\xC3\xA0 Vu";
    const std::string artist = "\xE2\x80\x9CThe\xE2\x80\x9D Band \xE2\x82\xAC";
    const auto samples = testing::toneSamples(440.0, 44100, 22050, 2);

    AudioFileEncoding mp3{EncodedFileKind::mp3, 44100, 2, latin1Title, cp1252Artist};
    mp3.id3v1Only = true;
    const auto mp3Path = folder.path() / "id3v1.mp3";
    ASSERT_TRUE(writeAudioFile(mp3Path, mp3, samples).ok());
    {
        std::ifstream in(mp3Path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(bytes.size(), 128u);
        EXPECT_NE(bytes.substr(0, 3), "ID3");
        EXPECT_EQ(bytes.substr(bytes.size() - 128, 3), "TAG");
    }
    const auto wavPath = folder.path() / "info.wav";
    ASSERT_TRUE(
        writeAudioFile(wavPath, AudioFileEncoding{EncodedFileKind::wav, 44100, 2, latin1Title, cp1252Artist}, samples)
            .ok());

    for (const auto& path : {mp3Path, wavPath}) {
        const auto tags = ffmpegAudioFileDecoder().readTags(path);
        ASSERT_TRUE(tags.ok()) << path;
        EXPECT_EQ(tags->title, std::optional<std::string>(title)) << path;
        EXPECT_EQ(tags->artist, std::optional<std::string>(artist)) << path;
    }
}

// Newer rippers put UTF-8 into ID3v1's 30-byte fields, and FFmpeg's muxer cuts it at the
// limit as old rippers did, here inside "É" and inside "é": the text up to the cut comes
// back, not Windows-1252 mojibake of the whole ("CafÃ© DÃ©jÃ  Vu...").
TEST(FFmpegDecoderTest, Utf8CutByAnId3v1FieldKeepsItsWholeCharacters) {
    platform::testing::TempFolder folder;
    const std::string title = "Caf\xC3\xA9 D\xC3\xA9j\xC3\xA0 Vu \xE2\x80\x94 M\xC3\xA9lodie \xC3\x89ternelle";
    const std::string artist = "Se\xC3\xB1or Ol\xC3\xA9 \xE2\x80\x93 Live \xC3\xA0 Montr\xC3\xA9" "al";
    ASSERT_GT(title.size(), 30u);
    ASSERT_GT(artist.size(), 30u);
    AudioFileEncoding mp3{EncodedFileKind::mp3, 44100, 2, title, artist};
    mp3.id3v1Only = true;
    const auto path = folder.path() / "cut.mp3";
    ASSERT_TRUE(writeAudioFile(path, mp3, testing::toneSamples(440.0, 44100, 22050, 2)).ok());

    const auto tags = ffmpegAudioFileDecoder().readTags(path);
    ASSERT_TRUE(tags.ok());
    EXPECT_EQ(tags->title, std::optional<std::string>("Caf\xC3\xA9 D\xC3\xA9j\xC3\xA0 Vu \xE2\x80\x94 M\xC3\xA9lodie "));
    EXPECT_EQ(tags->artist, std::optional<std::string>("Se\xC3\xB1or Ol\xC3\xA9 \xE2\x80\x93 Live \xC3\xA0 Montr"));
}

// Which 8-bit text is UTF-8 cut short and which is Windows-1252.
TEST(TagTextTest, CutUtf8LosesOnlyItsCutCharacterAndAnythingElseIsWindows1252) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"valid UTF-8", "Caf\xC3\xA9", "Caf\xC3\xA9"},
        {"Latin-1 ending in a letter", "Caf\xE9", "Caf\xC3\xA9"},
        {"Latin-1 inside", "Caf\xE9 Vu", "Caf\xC3\xA9 Vu"},
        {"UTF-8 cut after a lead byte", "Caf\xC3\xA9 D\xC3", "Caf\xC3\xA9 D"},
        {"UTF-8 cut inside three bytes", "Mix \xE2\x80", "Mix "},
        {"UTF-8 cut inside four bytes", "Party \xF0\x9F\x8E", "Party "},
        {"a lone lead byte after ASCII", "Ol\xC3", "Ol\xC3\x83"},
        {"an invalid continuation is no cut", "Caf\xC3\xA9 \xE0\x80", "Caf\xC3\x83\xC2\xA9 \xC3\xA0\xE2\x82\xAC"},
        {"invalid before the cut", "\x93The\x94 \xC3\xA9\xC3", "\xE2\x80\x9CThe\xE2\x80\x9D \xC3\x83\xC2\xA9\xC3\x83"},
    };
    for (const Case& c : cases) EXPECT_EQ(tagTextAsUtf8(c.bytes), c.text) << c.name;
}

// What a file plays as: decoded and converted to 48 kHz stereo as a source does. The first
// frame's channel mask goes to *mask. Empty when the file cannot be read.
std::vector<std::int16_t> playedAsStereo(const std::filesystem::path& path, std::uint64_t* mask) {
    auto opened = ffmpegAudioFileDecoder().open(path, {});
    if (!opened) {
        ADD_FAILURE() << path << ": " << opened.error().message;
        return {};
    }
    auto& reader = *opened;
    *mask = reader->format().channelMask;
    PCM16Converter converter;
    std::vector<std::int16_t> out;
    for (;;) {
        auto read = reader->read(4096);
        if (!read) {
            ADD_FAILURE() << path << ": " << read.error().message;
            return {};
        }
        const auto& view = *read;
        if (view.frameCount == 0) break;
        if (auto samples = converter.convert(view)) out.insert(out.end(), samples->begin(), samples->end());
    }
    if (auto tail = converter.runConverter(true)) out.insert(out.end(), tail->begin(), tail->end());
    return out;
}

// Judges 48 kHz stereo made of a 1 kHz tone at 0.5 on one channel of a file, mixed down by
// the standard matrix scaled by norm: the front left is heard on the left only, the centre in
// both ears at -3 dB.
void expectMixedDown(const std::vector<std::int16_t>& out, bool centre, double norm, const std::string& name) {
    const auto leftFit = testing::fitSine(testing::channelOf(out, 2, 0), 1000.0, 48000, 4800, 38400);
    const auto rightFit = testing::fitSine(testing::channelOf(out, 2, 1), 1000.0, 48000, 4800, 38400);
    if (centre) {
        EXPECT_NEAR(leftFit.amplitude, 0.5 * std::sqrt(0.5) * norm, 0.005) << name;
        EXPECT_NEAR(rightFit.amplitude, 0.5 * std::sqrt(0.5) * norm, 0.005) << name;
    } else {
        EXPECT_NEAR(leftFit.amplitude, 0.5 * norm, 0.005) << name;
        EXPECT_LT(rightFit.amplitude, 0.001) << name;
    }
}

// A 16-bit WAV file that names no speakers: a plain PCM header, or an extensible one whose
// channel mask is 0 (FFmpeg's muxer always writes a mask, so the bytes are laid out here).
void writeWavWithoutMask(const std::filesystem::path& path, int rate, int channels,
                         std::span<const std::int16_t> samples, bool extensible) {
    std::string fmt;
    auto put16 = [](std::string& out, unsigned v) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>((v >> 8) & 0xFF);
    };
    auto put32 = [&](std::string& out, std::uint32_t v) {
        put16(out, v & 0xFFFF);
        put16(out, v >> 16);
    };
    const auto blockAlign = static_cast<unsigned>(2 * channels);
    put16(fmt, extensible ? 0xFFFE : 1);
    put16(fmt, static_cast<unsigned>(channels));
    put32(fmt, static_cast<std::uint32_t>(rate));
    put32(fmt, static_cast<std::uint32_t>(rate) * blockAlign);
    put16(fmt, blockAlign);
    put16(fmt, 16);
    if (extensible) {
        put16(fmt, 22);
        put16(fmt, 16);  // valid bits
        put32(fmt, 0);   // channel mask: none
        fmt += std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16);  // PCM
    }
    std::string data;
    for (const std::int16_t sample : samples) put16(data, static_cast<std::uint16_t>(sample));
    std::string body = "WAVEfmt ";
    put32(body, static_cast<std::uint32_t>(fmt.size()));
    body += fmt + "data";
    put32(body, static_cast<std::uint32_t>(data.size()));
    body += data;
    std::string file = "RIFF";
    put32(file, static_cast<std::uint32_t>(body.size()));
    writeBytes(path, file + body);
}

// A three-channel WAV file that names no speakers plays every channel: the third, the centre
// of the usual reading, in both ears at the level of a centre; the first on the left only.
TEST(FFmpegDecoderTest, AThreeChannelFileWithoutAChannelMaskPlaysItsThirdChannel) {
    platform::testing::TempFolder folder;
    const int rate = 48000;
    const std::size_t frames = static_cast<std::size_t>(rate);
    const auto tone = testing::toneSamples(1000.0, rate, frames, 1, 0.5);
    const double norm = 1.0 / (1.0 + std::sqrt(0.5));  // left: front left + 0.7071 x centre
    for (const bool extensible : {false, true}) {
        for (const int channel : {0, 2}) {
            std::vector<std::int16_t> three(frames * 3, 0);
            for (std::size_t i = 0; i < frames; ++i) three[3 * i + static_cast<std::size_t>(channel)] = tone[i];
            const auto path = folder.path() / ("three" + std::to_string(extensible) + std::to_string(channel) + ".wav");
            writeWavWithoutMask(path, rate, 3, three, extensible);
            const std::string name = std::string(extensible ? "extensible" : "plain") + " channel " + std::to_string(channel);

            std::uint64_t mask = 0;
            const auto out = playedAsStereo(path, &mask);
            EXPECT_EQ(std::popcount(mask), 3) << name;
            ASSERT_EQ(out.size(), frames * 2) << name;
            expectMixedDown(out, channel == 2, norm, name);
        }
    }
}

// A 5.1 file whose sound sits in the centre plays in both ears; a sound on the front left
// only stays on the left. The mix is the normalised standard downmix, at 48 kHz (no rate
// conversion) as at 44.1 kHz.
TEST(FFmpegDecoderTest, SurroundFilesMixDownByTheirSpeakers) {
    platform::testing::TempFolder folder;
    for (const int rate : {48000, 44100}) {
        const std::size_t frames = static_cast<std::size_t>(rate);
        const auto tone = testing::toneSamples(1000.0, rate, frames, 1, 0.5);
        for (const int speaker : {0, 2}) {  // front left, front centre
            std::vector<std::int16_t> six(frames * 6, 0);
            for (std::size_t i = 0; i < frames; ++i) six[6 * i + static_cast<std::size_t>(speaker)] = tone[i];
            const auto path = folder.path() / ("surround" + std::to_string(rate) + "_" + std::to_string(speaker) + ".wav");
            ASSERT_TRUE(writeAudioFile(path, AudioFileEncoding{EncodedFileKind::wav, rate, 6, {}, {}}, six).ok());

            std::uint64_t mask = 0;
            const auto out = playedAsStereo(path, &mask);
            EXPECT_EQ(std::popcount(mask), 6);
            ASSERT_NEAR(static_cast<double>(out.size() / 2), 48000.0, 4.0) << rate;
            // Front left, centre and one surround sum to 1 + 2 x 0.7071 before normalising.
            expectMixedDown(out, speaker == 2, 1.0 / (1.0 + 2.0 * std::sqrt(0.5)), std::to_string(rate));
        }
    }
}

}  // namespace
}  // namespace velvane::audio
