// Makes the test audio shipped with the application: a short, looping tone sequence (an
// arpeggio, 0.5 s a note, 44.1 kHz stereo) encoded to MP3 with a title tag.
//
//   velvane_make_test_audio <output.mp3>

#include "audio/resources/audio_file_encoder.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <system_error>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr int kRate = 44100;
constexpr double kNoteSeconds = 0.5;
constexpr double kFadeSeconds = 0.01;
// Fraction of full scale: the loudest sample is about 0.3 * 32767, or 9830.
constexpr double kLevel = 0.3;
// C major arpeggio up and down, in Hz.
constexpr double kNotes[] = {523.25, 659.26, 783.99, 1046.50, 783.99, 659.26, 523.25, 392.00,
                             440.00, 523.25, 659.26, 880.00, 659.26, 523.25, 440.00, 392.00};

// Each of the 16 notes takes 22050 sample frames, so the result lasts 8 s and holds 705600 values,
// with both channels the same.
std::vector<std::int16_t> toneSequence() {
    const auto noteFrames = static_cast<std::size_t>(kNoteSeconds * kRate);
    const auto fadeFrames = static_cast<std::size_t>(kFadeSeconds * kRate);
    std::vector<std::int16_t> samples;
    samples.reserve(std::size(kNotes) * noteFrames * 2);
    for (double frequency : kNotes) {
        for (std::size_t i = 0; i < noteFrames; ++i) {
            // Distance to the nearer end of the note, 0 at its first and last sample frame. The
            // fade spans 441 sample frames, so an edge of 100 gives a gain of about 0.23. Each
            // sine starts again at phase 0 and stops wherever the note ends; the zero gain there
            // avoids a click between notes and where the sequence loops.
            const std::size_t edge = std::min(i, noteFrames - 1 - i);
            const double gain = edge < fadeFrames ? static_cast<double>(edge) / static_cast<double>(fadeFrames) : 1.0;
            const double v = kLevel * gain * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / kRate);
            const auto s = static_cast<std::int16_t>(std::lround(v * 32767.0));
            samples.push_back(s);
            samples.push_back(s);
        }
    }
    return samples;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.mp3>\n", argv[0]);
        return 2;
    }
    av_log_set_level(AV_LOG_ERROR);
    const std::filesystem::path output = argv[1];
    std::filesystem::path partial = output;
    // The file is encoded under a temporary name beside the output and renamed only once complete,
    // so a failed encode leaves an earlier output as it was.
    partial += ".part";

    velvane::audio::AudioFileEncoding encoding;
    encoding.kind = velvane::audio::EncodedFileKind::mp3;
    encoding.sampleRate = kRate;
    encoding.channels = 2;
    encoding.title = "Velvane Test Tones";
    encoding.artist = "Velvane";
    if (auto written = velvane::audio::writeAudioFile(partial, encoding, toneSequence()); !written) {
        std::fprintf(stderr, "velvane_make_test_audio: %s\n", written.error().message.c_str());
        return 1;
    }
    std::error_code renamed;
    // The error_code overload reports a failed rename as a value instead of throwing.
    std::filesystem::rename(partial, output, renamed);
    if (renamed) {
        std::fprintf(stderr, "velvane_make_test_audio: %s\n", renamed.message().c_str());
        return 1;
    }
    return 0;
}
