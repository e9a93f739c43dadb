// Prints per-frame costs of the audio core and the pacer's send jitter:
//   - Opus encode and decode of one 20 ms frame at the application's settings
//     (144 kbit/s, constant bit rate, complexity 5, music, in-band correction on);
//   - conversion of 20 ms of 44.1 kHz float stereo to 48 kHz PCM16;
//   - spectrum analysis of one frame;
//   - the pacer's release time against each frame's 20 ms grid slot over 10 s of real
//     time, fed in capture-like bursts.

#include "audio/core/audio_frame_pacer.h"
#include "audio/core/opus_decoder.h"
#include "audio/core/opus_encoder.h"
#include "audio/core/pcm16_converter.h"
#include "audio/core/pcm_frame.h"
#include "audio/core/playback_spectrum.h"
#include "platform/clock.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace velvane;
using Clock = std::chrono::steady_clock;

// Measures how long single calls into the audio core take and how closely the pacer keeps to its
// frame grid. main builds one synthetic 48 kHz signal, cut into frames, and hands it to the Opus
// and spectrum runs; the conversion run makes its own 44.1 kHz input, and the pacer run feeds
// zero-filled frames in real time. The runs collect one double per call or released frame, which
// summarise reduces to a few figures and print writes as a row.
struct Summary {
    double min, median, p99, max, mean;
};

// Takes its own copy, since it sorts. The vector must hold at least one value, as front() and
// back() need one; benchPacer checks this before calling.
Summary summarise(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    double sum = 0;
    for (double v : values) sum += v;
    // Picks a measured value at the truncated index, without interpolation: of 1000 values, 0.5
    // gives index 500 and 0.99 gives index 990. The min keeps a q of 1 on the last element.
    const auto at = [&](double q) { return values[std::min(values.size() - 1, static_cast<std::size_t>(q * values.size()))]; };
    return {values.front(), at(0.5), at(0.99), values.back(), sum / static_cast<double>(values.size())};
}

// The unit is only printed, so the caller must pass values already in it.
void print(const char* what, const char* unit, const Summary& s) {
    std::printf("%-34s min %9.2f  median %9.2f  p99 %9.2f  max %9.2f  mean %9.2f %s\n", what, s.min, s.median,
                s.p99, s.max, s.mean, unit);
}

// Music-like test signal: a few partials and a little noise, per channel.
std::vector<float> musicFloat(double rate, std::size_t frames) {
    // The fixed seed gives each run the same input, so results can be compared.
    std::mt19937 random(1);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    std::vector<float> out(frames * 2);
    const double partials[] = {110, 220.5, 441, 887, 1760, 3520, 7040};
    for (std::size_t i = 0; i < frames; ++i) {
        double v = 0;
        for (std::size_t p = 0; p < std::size(partials); ++p) {
            // Amplitudes fall as 0.1, 0.05, 0.033 and so on, about 0.26 in sum over the seven
            // partials, so the tone stays far from full scale. The added p shifts each partial's
            // phase.
            v += 0.1 / (1 + p) * std::sin(2 * std::numbers::pi * partials[p] * static_cast<double>(i) / rate + p);
        }
        out[2 * i] = static_cast<float>(v) + noise(random);
        out[2 * i + 1] = static_cast<float>(v * 0.8) + noise(random);
    }
    return out;
}

// Cuts one continuous signal, so the tone runs on across frame borders; 1000 frames make 20 s.
std::vector<audio::PCMFrame> musicFrames(std::size_t count) {
    const auto f = musicFloat(48000, count * audio::kPCMFrameSampleFrames);
    std::vector<audio::PCMFrame> frames;
    for (std::size_t k = 0; k < count; ++k) {
        std::vector<std::int16_t> samples(audio::kPCMFrameSamples);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i] = audio::floatToInt16(f[k * audio::kPCMFrameSamples + i]);
        }
        frames.push_back(audio::dataFromInt16Samples(samples));
    }
    return frames;
}

double microsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void benchOpus(const std::vector<audio::PCMFrame>& frames) {
    auto encoder = audio::OpusEncoder::make(144000, true).value();
    auto decoder = audio::OpusDecoder::make(48000, 2).value();
    if (!encoder || !decoder) {
        std::printf("opus: codec creation failed\n");
        return;
    }
    std::vector<double> encode, decode;
    std::vector<std::vector<std::uint8_t>> packets;
    for (const auto& frame : frames) {
        const auto start = Clock::now();
        auto packet = encoder->encode(frame);
        // The time is taken before the packet is checked or stored, so storing it costs nothing
        // here and a failed encode still adds a value.
        encode.push_back(microsSince(start));
        if (packet) packets.push_back(std::move(*packet));
    }
    // Packets go through one decoder in the order they were encoded, because Opus carries state
    // from packet to packet.
    for (const auto& packet : packets) {
        const auto start = Clock::now();
        auto pcm = decoder->decode(packet);
        decode.push_back(microsSince(start));
        if (!pcm) std::printf("opus: a decode failed\n");
    }
    print("opus encode per frame", "us", summarise(encode));
    print("opus decode per frame", "us", summarise(decode));
}

void benchConversion() {
    const std::size_t perCall = 882;  // 20 ms at 44.1 kHz
    const std::size_t calls = 1000;
    const auto input = musicFloat(44100, perCall * calls);
    // One converter serves all calls, so its state carries over as in a live stream.
    audio::PCM16Converter converter;
    std::vector<double> times;
    std::size_t produced = 0;
    for (std::size_t c = 0; c < calls; ++c) {
        const auto view = audio::PCMBufferView::interleavedData({44100, 2, audio::SampleFormat::float32, true},
                                                                input.data() + c * perCall * 2, perCall);
        const auto start = Clock::now();
        const auto out = converter.convert(view);
        times.push_back(microsSince(start));
        // The output is interleaved stereo, so half its size is the sample frames. 882 of them at
        // 44.1 kHz correspond to 960 at 48 kHz, the figure the printed total is set against.
        if (out) produced += out->size() / 2;
    }
    print("convert 44.1k->48k per 20 ms", "us", summarise(times));
    std::printf("%-34s %zu of %zu sample frames out before flushing\n", "", produced, calls * 960);
}

void benchSpectrum(const std::vector<audio::PCMFrame>& frames) {
    audio::PlaybackSpectrum spectrum;
    std::vector<double> times;
    for (const auto& frame : frames) {
        const auto start = Clock::now();
        spectrum.ingest(frame, 48000);
        times.push_back(microsSince(start));
    }
    print("spectrum per frame", "us", summarise(times));
}

void benchPacer(std::chrono::seconds duration) {
    auto& clock = platform::systemHostClock();
    audio::AudioFramePacer pacer;
    std::mutex mutex;
    std::vector<double> lateness;  // release time minus the frame's grid slot, ms
    std::vector<std::uint64_t> stamps;
    // The vectors are touched under the mutex, as frames may arrive on another thread. The clock
    // is read before locking, so waiting for the lock does not count as lateness.
    pacer.onFrame = [&](std::span<const std::uint8_t>, std::uint64_t stamp) {
        const std::uint64_t now = clock.nowNs();
        std::lock_guard lock(mutex);
        // Both times become doubles before the subtraction, so a frame released ahead of its slot
        // gives a negative value; unsigned subtraction would wrap.
        lateness.push_back((static_cast<double>(now) - static_cast<double>(stamp)) / 1e6);
        stamps.push_back(stamp);
    };
    pacer.start();

    // Capture-like input: two frames every 40 ms, each burst up to 6 ms early or late.
    const audio::PCMFrame frame(audio::kPCMFrameBytes, 0);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> jitterUs(-6000, 6000);
    const std::uint64_t begin = clock.nowNs();
    const std::uint64_t end = begin + static_cast<std::uint64_t>(std::chrono::nanoseconds(duration).count());
    // For 10 s the slots run from 40 ms to 9960 ms: 249 bursts, 498 frames.
    for (std::uint64_t slot = begin + 40'000'000; slot < end; slot += 40'000'000) {
        // A negative jitter wraps when cast to unsigned, and the addition wraps back: -6000 us
        // gives a time 6,000,000 ns before the slot.
        const std::uint64_t at = slot + static_cast<std::uint64_t>(static_cast<std::int64_t>(jitterUs(random)) * 1000);
        timespec ts{static_cast<time_t>(at / 1'000'000'000), static_cast<long>(at % 1'000'000'000)};
        // A signal ends the sleep early with a non-zero result. The deadline is absolute, so the
        // retry waits for the same moment and delays do not add up; this needs the host clock to
        // count on CLOCK_MONOTONIC too.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
        }
        pacer.enqueue(frame);
        pacer.enqueue(frame);
    }
    // Leaves five 20 ms slots for frames still queued.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The callback refers to locals declared after the pacer, which are destroyed before it, so
    // the pacer must be stopped before this function returns.
    pacer.stop();

    std::lock_guard lock(mutex);
    std::size_t reanchors = 0;
    // Counts the places where the grid moved: neighbouring stamps that are not exactly one frame
    // duration apart. With fewer than two stamps the loop does not run.
    for (std::size_t i = 1; i < stamps.size(); ++i) {
        if (stamps[i] - stamps[i - 1] != audio::kPCMFrameDurationNs) ++reanchors;
    }
    std::printf("pacer: %zu frames released over %lld s, %u dropped, %zu re-anchors\n", lateness.size(),
                static_cast<long long>(duration.count()), pacer.droppedForBacklog(), reanchors);
    if (!lateness.empty()) print("pacer release vs 20 ms grid", "ms", summarise(lateness));
}

}  // namespace

// The pacer run comes last and takes about 10 s of real time, whatever the machine's speed.
int main() {
    const auto frames = musicFrames(1000);
    std::printf("VelvaneHost audio core, per 20 ms frame (960 stereo sample frames at 48 kHz)\n");
    benchOpus(frames);
    benchConversion();
    benchSpectrum(frames);
    benchPacer(std::chrono::seconds(10));
    return 0;
}
