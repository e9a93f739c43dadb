/*
 * Converts stereo PCM16 frames to two float channels, either by plain scaling near 48 kHz or
 * through a libswresample context kept from call to call. Because the context's filter carries the
 * end of one frame into the next, frames have to come in stream order, with reset() between
 * unrelated stretches. From what the filter still holds, convert() works out where the returned
 * samples lie in time.
 */
#include "audio/playback/host_monitor_converter.h"

#include "audio/core/pcm_frame.h"
#include "audio/core/soxr_quality.h"
#include "platform/system_log.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <cstdio>

namespace velvane::audio {

// swr_free accepts a null context, so a Resampler dropped halfway through its setup is released
// too.
struct HostMonitorConverter::Resampler {
    SwrContext* context = nullptr;
    ~Resampler() { swr_free(&context); }
};

double HostMonitorConverter::resamplerPrecisionBits() const noexcept {
    return resampler_ ? soxrPrecisionOf(resampler_->context) : 0;
}

namespace {

constexpr float kInt16Scale = 1.0f / 32768.0f;

// Joins the bytes by value, whatever the host's byte order: 0x00 0x80 is -32768, which kInt16Scale
// turns into -1.0.
std::int16_t sampleAt(std::span<const std::uint8_t> frame, std::size_t index) {
    const auto low = frame[2 * index];
    const auto high = frame[2 * index + 1];
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

}  // namespace

HostMonitorConverter::HostMonitorConverter() = default;
HostMonitorConverter::~HostMonitorConverter() = default;

void HostMonitorConverter::reset() {
    resampler_.reset();
    to_ = 0;
    logged_ = false;
}

HostMonitorConverter::Result HostMonitorConverter::convert(std::span<const std::uint8_t> frame, double outputRate,
                                                          std::vector<float>& left, std::vector<float>& right) {
    // Cleared first, so that each early return leaves both empty.
    left.clear();
    right.clear();
    if (frame.empty() || !(outputRate > 0)) return {};
    const std::size_t frames = frame.size() / 4;

    if (std::fabs(outputRate - kPCMSampleRate) < 0.5) {
        // What the filter holds belongs to older audio and must not come out if the rate changes
        // back later.
        resampler_.reset();
        to_ = 0;
        left.resize(frames);
        right.resize(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            left[i] = static_cast<float>(sampleAt(frame, 2 * i)) * kInt16Scale;
            right[i] = static_cast<float>(sampleAt(frame, 2 * i + 1)) * kInt16Scale;
        }
        return {frames, 0};
    }
    if (frames == 0) return {};

    if (!resampler_ || std::fabs(to_ - outputRate) >= 0.5) {
        // Built aside and stored only once initialised; a failure returns nothing and the next
        // call tries again.
        auto resampler = std::make_unique<Resampler>();
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        const int outRate = static_cast<int>(std::lround(outputRate));
        if (swr_alloc_set_opts2(&resampler->context, &stereo, AV_SAMPLE_FMT_FLTP, outRate, &stereo, AV_SAMPLE_FMT_S16,
                                static_cast<int>(kPCMSampleRate), 0, nullptr) < 0 ||
            !resampler->context) {
            return {};
        }
        if (!applySoxrQuality(resampler->context) || swr_init(resampler->context) < 0) return {};
        resampler_ = std::move(resampler);
        to_ = outputRate;
        if (!logged_) {
            logged_ = true;
            char line[128];
            std::snprintf(line, sizeof line, "Velvane monitor convert pcm16 %.1f Hz -> f32 %.1f Hz mastering",
                          kPCMSampleRate, outputRate);
            platform::systemLog(line);
        }
    }

    // 480 frames to 44100 Hz make 441 samples; the 64 spare leave room for the filter's uneven
    // chunks.
    const auto capacity = static_cast<int>(static_cast<double>(frames) * outputRate / kPCMSampleRate) + 64;
    left.resize(static_cast<std::size_t>(capacity));
    right.resize(static_cast<std::size_t>(capacity));
    std::uint8_t* out[2] = {reinterpret_cast<std::uint8_t*>(left.data()), reinterpret_cast<std::uint8_t*>(right.data())};
    const std::uint8_t* in[1] = {frame.data()};
    const int produced = swr_convert(resampler_->context, out, capacity, in, static_cast<int>(frames));
    const auto count = produced > 0 ? static_cast<std::size_t>(produced) : 0;
    left.resize(count);
    right.resize(count);
    // The filter still holds `held` output samples' worth of this frame's end; the samples just
    // produced end where those begin.
    const auto outRate = static_cast<std::int64_t>(std::lround(outputRate));
    const std::int64_t held = swr_get_delay(resampler_->context, outRate);
    const double frameNs = static_cast<double>(frames) * 1e9 / kPCMSampleRate;
    // For a 10 ms frame at 44100 Hz with 441 samples produced and 1000 held, 10 ms - 1441 / 44100
    // s puts the first sample 22.68 ms before the frame's time.
    const double offset = frameNs - static_cast<double>(held + static_cast<std::int64_t>(count)) * 1e9 / outputRate;
    return {count, static_cast<std::int64_t>(std::llround(offset))};
}

}  // namespace velvane::audio
