/*
 * Synthesises two short click sounds and plays them through one output stream that pulls its
 * audio. start() opens the output before anything else, because the sounds are made at the rate it
 * then reports. The output's thread calls render(), which takes the buffer player's audio and
 * applies the volume. The mute flag reaches that thread only as an atomic volume written by
 * start(), so a changed flag takes effect at the next successful start().
 */
#include "audio/playback/click_player.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace velvane::audio {

ClickPlayer::ClickPlayer(std::unique_ptr<AudioOutput> output) : output_(std::move(output)) {}

// The render callback uses player_ and volume_, which are destroyed before output_, so the stream
// has to be stopped while they still exist.
ClickPlayer::~ClickPlayer() { output_->stop(); }

platform::BasicStatus<AudioOutputError> ClickPlayer::start() {
    if (!output_->running()) {
        auto status = output_->start([this](float* left, float* right, const RenderRequest& request) {
            render(left, right, request);
        });
        // Leaving here keeps buffersMade_ false, so the sounds are made by the first start that
        // succeeds.
        if (!status) return status;
    }
    if (!buffersMade_) {
        buffersMade_ = true;
        const double rate = output_->sampleRate() > 0 ? output_->sampleRate() : 48000.0;
        const AudioFormat format{rate, 2, SampleFormat::float32, false};
        if (auto click = makeClick(format, kClickHz, kClickAmplitude)) {
            clickBuffer_ = std::make_shared<const PCMBuffer>(std::move(*click));
        }
        if (auto accent = makeClick(format, kAccentHz, kAccentAmplitude)) {
            accentBuffer_ = std::make_shared<const PCMBuffer>(std::move(*accent));
        }
    }
    if (!started_) {
        player_.play();
        started_ = true;
    }
    volume_.store(muted ? 0.0f : 1.0f);
    return {};
}

std::vector<platform::HostNanos> ClickPlayer::beatTimes(platform::HostNanos startNs, std::uint32_t bpm,
                                                        std::uint32_t count) {
    // Truncated once, then multiplied: 130 bpm gives 461538461 ns, and bpm 0 counts as 1, a beat
    // every 60 s.
    const auto interval = static_cast<platform::HostNanos>(60.0 / std::max<std::uint32_t>(bpm, 1) * 1e9);
    std::vector<platform::HostNanos> beats;
    beats.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) beats.push_back(startNs + i * interval);
    return beats;
}

std::uint64_t ClickPlayer::outputLatencyNs() const { return output_->presentationLatencyNs(); }

std::optional<PCMBuffer> ClickPlayer::makeClick(const AudioFormat& format, double frequencyHz, double amplitude) {
    const double rate = format.sampleRate;
    const bool isFloat = format.sampleFormat == SampleFormat::float32;
    if (!(rate > 0) || format.channels == 0 || (!isFloat && format.sampleFormat != SampleFormat::int16)) {
        return std::nullopt;
    }
    // 44100 Hz gives 110 frames (110.25 truncated); the minimum of 8 applies below 3200 Hz.
    const auto length = static_cast<std::size_t>(std::max(0.0025 * rate, 8.0));
    PCMBuffer buffer{format, length};
    amplitude = std::clamp(amplitude, 0.0, 1.0);

    const std::size_t channels = format.channels;
    for (std::size_t channel = 0; channel < channels; ++channel) {
        std::uint8_t* plane = buffer.plane(format.interleaved ? 0 : channel);
        for (std::size_t i = 0; i < length; ++i) {
            // In stereo, the right sample of frame 3 is index 7 when interleaved, and index 3 of
            // its own plane otherwise.
            const std::size_t index = format.interleaved ? i * channels + channel : i;
            const double t = static_cast<double>(i);
            const double v = std::sin(2.0 * std::numbers::pi * frequencyHz * t / rate) * std::exp(-1400.0 * t / rate) *
                             amplitude;
            if (isFloat) {
                // The sine is 0 at frame 0, so the amplitude is put there to make the click begin
                // at full level.
                const float value = i == 0 ? static_cast<float>(amplitude) : static_cast<float>(v);
                std::memcpy(plane + index * sizeof(float), &value, sizeof value);
            } else {
                std::int16_t value;
                if (i == 0) {
                    value = static_cast<std::int16_t>(31000.0 * amplitude);
                } else {
                    value = v >= 1.0 ? std::int16_t{32767} : static_cast<std::int16_t>(std::max(v, -1.0) * 32767.0);
                }
                std::memcpy(plane + index * sizeof(std::int16_t), &value, sizeof value);
            }
        }
    }
    return buffer;
}

void ClickPlayer::render(float* left, float* right, const RenderRequest& request) {
    std::fill_n(left, request.frames, 0.0f);
    std::fill_n(right, request.frames, 0.0f);
    // Against the playout timeline: the latency the owner scheduled with is in each item.
    player_.render(left, right, request.frames, request.playoutNs, request.sampleRate);
    // Read once, so one request has one gain throughout, even if start() stores a new one
    // meanwhile.
    const float volume = volume_.load();
    if (volume != 1.0f) {
        for (std::size_t i = 0; i < request.frames; ++i) {
            left[i] *= volume;
            right[i] *= volume;
        }
    }
}

}  // namespace velvane::audio
