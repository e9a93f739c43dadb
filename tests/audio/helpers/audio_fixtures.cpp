/*
 * Generates interleaved int16 signals, encodes samples into audio files and flattens PCM frames
 * back into samples, so a test can compare what went in with what came out. The ramp and tone
 * builders can feed writeFixture, which hands the samples to writeAudioFile and reports an error
 * as a test failure. Nothing is kept between calls except FFmpeg's process-wide log level.
 */
#include "audio/helpers/audio_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

extern "C" {
#include <libavutil/log.h>
}

namespace velvane::audio::testing {

std::vector<std::int16_t> rampSamples(std::size_t frames, std::uint32_t channels, std::size_t firstFrame) {
    std::vector<std::int16_t> out;
    out.reserve(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        const std::int16_t v = rampValue(i, firstFrame);
        out.push_back(v);
        // rampValue stays within 1 to 30000, so the negation fits in int16. With firstFrame 29999
        // the left channel runs 30000, 1, 2 and the right -30000, -1, -2.
        if (channels >= 2) out.push_back(static_cast<std::int16_t>(-v));
        for (std::uint32_t c = 2; c < channels; ++c) out.push_back(0);
    }
    return out;
}

std::vector<std::int16_t> toneSamples(double frequency, int rate, std::size_t frames, std::uint32_t channels,
                                      double amplitude) {
    std::vector<std::int16_t> out(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        // An amplitude above 1 would leave the int16 range in the cast below; 0.5 peaks near
        // 16384.
        const double v = amplitude * 32767.0 * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate);
        for (std::uint32_t c = 0; c < channels; ++c) out[i * channels + c] = static_cast<std::int16_t>(std::lround(v));
    }
    return out;
}

std::filesystem::path writeFixture(const std::filesystem::path& folder, const std::string& name, const FixtureSpec& spec,
                                   std::span<const std::int16_t> samples) {
    av_log_set_level(AV_LOG_ERROR);
    AudioFileEncoding encoding;
    encoding.kind = spec.kind;
    encoding.sampleRate = spec.rate;
    encoding.channels = spec.channels;
    encoding.title = spec.title;
    encoding.artist = spec.artist;
    const std::filesystem::path path = folder / name;
    if (auto written = writeAudioFile(path, encoding, samples); !written) {
        // ADD_FAILURE records the failure and carries on; the ASSERT macros can't be used here
        // because they need a void return type.
        ADD_FAILURE() << "could not write " << path << ": " << written.error().message;
        return {};
    }
    return path;
}

const char* extensionOf(EncodedFileKind kind) {
    switch (kind) {
        case EncodedFileKind::wav: return ".wav";
        case EncodedFileKind::flac: return ".flac";
        case EncodedFileKind::mp3: return ".mp3";
    }
    // Reached only when kind holds a value outside the cases above.
    return "";
}

const char* nameOf(EncodedFileKind kind) {
    switch (kind) {
        case EncodedFileKind::wav: return "wav";
        case EncodedFileKind::flac: return "flac";
        case EncodedFileKind::mp3: return "mp3";
    }
    return "";
}

std::vector<std::int16_t> samplesOf(std::span<const PCMFrame> frames) {
    std::vector<std::int16_t> out;
    for (const auto& frame : frames) {
        const auto samples = int16SamplesFromData(frame);
        out.insert(out.end(), samples.begin(), samples.end());
    }
    return out;
}

}  // namespace velvane::audio::testing
