// What the file sources cost: decoding and converting a 44.1 kHz file to 48 kHz frames, per
// 20 ms frame, for MP3 and FLAC; and the time from FileAudioSource::start() to its first
// frame (thread start, open, first reads, conversion).

#include "audio/ffmpeg/ffmpeg_audio_file_decoder.h"
#include "audio/sources/file_audio_source.h"
#include "audio/core/pcm16_converter.h"
#include "audio/core/pcm16_frame_accumulator.h"
#include "audio/resources/audio_file_encoder.h"
#include "platform/system_log.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <variant>

extern "C" {
#include <libavutil/log.h>
}

namespace velvane::audio {
namespace {

// Times the file sources with Google Benchmark on short MP3 and FLAC files it writes itself. The
// first call to fixtures() creates the files in a temporary folder, and both benchmarks read them
// from there, choosing the format by their argument. One benchmark runs decoder, converter and
// accumulator by hand over a whole file; the other starts a real FileAudioSource and times the
// wait for its first callback.
constexpr int kRate = 44100;
constexpr int kSeconds = 10;

// Ten seconds of a two-tone stereo signal at 44.1 kHz, written once per process.
class Fixtures {
public:
    // Writes the same samples once per format, so both decoders work on the same signal. A failed
    // write ends the process, since there would be nothing to measure.
    Fixtures() {
        av_log_set_level(AV_LOG_ERROR);
        // Each start writes its format lines; they are not what is measured.
        platform::setSystemLogSink([](std::string_view) {});
        // The process id in the name keeps two runs at the same time out of each other's folder.
        folder_ = std::filesystem::temp_directory_path() / ("velvane-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        // 44,100 sample frames for 10 s in two channels give 882,000 interleaved samples.
        std::vector<std::int16_t> samples(static_cast<std::size_t>(kRate) * kSeconds * 2);
        for (std::size_t i = 0; i < samples.size() / 2; ++i) {
            const double t = static_cast<double>(i) / kRate;
            samples[2 * i] = static_cast<std::int16_t>(9000 * std::sin(2 * std::numbers::pi * 440 * t));
            samples[2 * i + 1] = static_cast<std::int16_t>(9000 * std::sin(2 * std::numbers::pi * 660 * t));
        }
        for (EncodedFileKind kind : {EncodedFileKind::mp3, EncodedFileKind::flac}) {
            AudioFileEncoding encoding;
            encoding.kind = kind;
            encoding.sampleRate = kRate;
            encoding.title = "Bench";
            if (auto written = writeAudioFile(path(kind), encoding, samples); !written) {
                std::fprintf(stderr, "cannot write fixture: %s\n", written.error().message.c_str());
                std::exit(1);
            }
        }
    }
    ~Fixtures() {
        // With an error code remove_all reports failure instead of throwing, which matters in a
        // destructor, where an escaping exception ends the program.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    [[nodiscard]] std::filesystem::path path(EncodedFileKind kind) const {
        // Any kind but mp3 gets the FLAC name. The constructor writes through this same method, so
        // writer and readers agree on the paths.
        return folder_ / (kind == EncodedFileKind::mp3 ? "tone.mp3" : "tone.flac");
    }

private:
    std::filesystem::path folder_;
};

const Fixtures& fixtures() {
    // Built on the first call and destroyed at normal exit, which removes the folder.
    static const Fixtures instance;
    return instance;
}

// Open, decode and convert the whole file into 48 kHz frames, as one pass of the file source.
void BM_DecodeAndConvertPerFrame(benchmark::State& state) {
    const auto kind = static_cast<EncodedFileKind>(state.range(0));
    // Asked for before the timing loop, so writing the fixtures is not measured.
    const auto path = fixtures().path(kind);
    std::size_t frames = 0;
    for (auto _ : state) {
        // The file is opened anew in each iteration, so opening is part of the measured time. The
        // converter and accumulator are new as well, so no samples carry over from the pass
        // before.
        auto opened = ffmpegAudioFileDecoder().open(path, {});
        auto& reader = *opened;
        PCM16Converter converter;
        PCM16FrameAccumulator accumulator;
        const auto count = [&frames](std::span<const std::uint8_t>) {
            ++frames;
            return true;
        };
        for (;;) {
            auto read = reader->read(FileAudioSource::kReadFrames);
            const auto& view = *read;
            // An empty read marks the end of the file.
            if (view.frameCount == 0) break;
            if (auto samples = converter.convert(view)) (void)accumulator.append(*samples, count);
        }
        // After the last read the converter may still hold samples. They must be appended before
        // padAndFlush completes the last frame, or the padding would land ahead of them.
        if (auto tail = converter.runConverter(true)) (void)accumulator.append(*tail, count);
        (void)accumulator.padAndFlush(count);
        benchmark::DoNotOptimize(frames);
    }
    // Frames per pass: about 500, as 10 s holds 500 frames of 20 ms.
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames) / static_cast<double>(state.iterations()));
    // An inverted rate is seconds per frame: 500 frames in 5 ms show as 10 us.
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Seconds of audio per second of work: 500 frames are 10 s, so a 5 ms pass gives 2000.
    state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(frames) * 0.020, benchmark::Counter::kIsRate);
    state.SetLabel(kind == EncodedFileKind::mp3 ? "mp3 44.1 kHz stereo" : "flac 44.1 kHz stereo");
}
BENCHMARK(BM_DecodeAndConvertPerFrame)
    ->Arg(static_cast<int>(EncodedFileKind::mp3))
    ->Arg(static_cast<int>(EncodedFileKind::flac))
    ->Unit(benchmark::kMillisecond);

// From start() to the first onFrame: a new thread, opening the file, the first reads and
// the converter's first output.
void BM_StartToFirstFrame(benchmark::State& state) {
    const auto kind = static_cast<EncodedFileKind>(state.range(0));
    const auto path = fixtures().path(kind);
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable delivered;
        std::chrono::steady_clock::time_point firstFrame{};
        bool done = false;
        // Declared after the mutex, the condition variable and the flags, so it is destroyed
        // before the things its callback uses.
        FileAudioSource source{ffmpegAudioFileDecoder()};
        source.onFrame = [&](std::span<const std::uint8_t>, std::uint64_t) {
            std::lock_guard lock(mutex);
            if (!done) {
                // Taken in the callback itself, so the time to wake the waiting thread is not
                // counted. Later frames find done set and change nothing.
                firstFrame = std::chrono::steady_clock::now();
                done = true;
                delivered.notify_all();
            }
        };
        source.setURL(path);
        // Read after construction and setURL, which leaves both out of the result.
        const auto started = std::chrono::steady_clock::now();
        if (!source.start()) {
            state.SkipWithError("start failed");
            // SkipWithError does not leave the loop by itself; without the break the wait below
            // could last forever.
            break;
        }
        {
            std::unique_lock lock(mutex);
            // The predicate covers a frame that arrives before the wait begins, as well as
            // spurious wake-ups. The inner block then releases the lock before stop(), so a
            // callback still running can finish.
            delivered.wait(lock, [&] { return done; });
        }
        state.SetIterationTime(std::chrono::duration<double>(firstFrame - started).count());
        source.stop();
    }
    state.SetLabel(kind == EncodedFileKind::mp3 ? "mp3 44.1 kHz stereo" : "flac 44.1 kHz stereo");
}
// Manual time makes the library report what SetIterationTime was given; otherwise construction and
// stop() would count too.
BENCHMARK(BM_StartToFirstFrame)
    ->Arg(static_cast<int>(EncodedFileKind::mp3))
    ->Arg(static_cast<int>(EncodedFileKind::flac))
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velvane::audio

// Supplies main, which runs the benchmarks registered above. A filter that selects none of them
// writes no fixtures.
BENCHMARK_MAIN();
