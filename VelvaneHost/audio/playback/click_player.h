#pragma once
// ClickPlayer: the host's local metronome for click mode. It plays a plain click and an accent
// on this machine's output at beat instants of the host clock, the same instants every guest
// plays from the announced schedule.
//
// One output stream (AudioOutput) feeding one ScheduledBufferPlayer, and two
// click sounds made once, in the output's format, at the first successful start. The owner
// lays the beats out with beatTimes(), starts the player, and schedules each click at its beat
// time minus outputLatencyNs(), passing that latency along, so that it is heard on the beat
// (the player places it on the output's playout timeline, which the latency's jitter between
// requests does not move):
//   player().stopAndReset(); player().play(); markStarted();
//   L = outputLatencyNs(); for each beat b: player().schedule(click, b - L, L);
//
// Threads: every call from the owner's thread (the engine's main thread); the output renders
// on its own thread. Errors: start() fails with the output's error ("Audio: " / "Schedule: " are
// the owner's prefixes).

#include "audio/core/audio_format.h"
#include "audio/playback/audio_output.h"
#include "audio/core/pcm_buffer.h"
#include "audio/playback/scheduled_buffer_player.h"
#include "platform/clock.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace velvane::audio {

class ClickPlayer {
public:
    static constexpr double kClickHz = 1600.0;
    static constexpr double kClickAmplitude = 0.42;
    static constexpr double kAccentHz = 2800.0;
    static constexpr double kAccentAmplitude = 0.95;

    // Plays through `output` (the sound server backend's output, or a fake).
    explicit ClickPlayer(std::unique_ptr<AudioOutput> output);
    ~ClickPlayer();
    ClickPlayer(const ClickPlayer&) = delete;
    ClickPlayer& operator=(const ClickPlayer&) = delete;

    // Starts the output (when not running), makes the clicks the first time, tells the player
    // to play when it was not started, and applies `muted` (volume 0 or 1).
    [[nodiscard]] platform::BasicStatus<AudioOutputError> start();

    // Beat i (0 ... count - 1) at startNs + i x floor(60 / max(bpm, 1) x 1e9) ns.
    [[nodiscard]] static std::vector<platform::HostNanos> beatTimes(platform::HostNanos startNs, std::uint32_t bpm,
                                                                    std::uint32_t count);
    // From rendering a sample to hearing it, ns (truncated; 0 when unknown).
    [[nodiscard]] std::uint64_t outputLatencyNs() const;
    // A decaying sine of max(0.0025 x rate, 8) frames (truncated) in `format` (float32 or
    // int16, any layout): sin(2 pi f i / rate) x e^(-1400 i / rate) x amplitude, with frame 0
    // set to the amplitude (float) or 31000 x amplitude (int16, truncated); amplitude clamped
    // to 0 ... 1. None for other sample formats or a rate not above 0.
    [[nodiscard]] static std::optional<PCMBuffer> makeClick(const AudioFormat& format, double frequencyHz,
                                                            double amplitude);

    [[nodiscard]] ScheduledBufferPlayer& player() noexcept { return player_; }
    [[nodiscard]] std::shared_ptr<const PCMBuffer> clickBuffer() const { return clickBuffer_; }
    [[nodiscard]] std::shared_ptr<const PCMBuffer> accentBuffer() const { return accentBuffer_; }
    // The player has been told to play.
    [[nodiscard]] bool started() const noexcept { return started_; }
    void setStarted(bool started) noexcept { started_ = started; }

    bool muted = false;
    bool allowsSessionActivation = true;  // no behaviour depends on it here

private:
    void render(float* left, float* right, const RenderRequest& request);

    std::unique_ptr<AudioOutput> output_;
    ScheduledBufferPlayer player_;
    std::shared_ptr<const PCMBuffer> clickBuffer_;
    std::shared_ptr<const PCMBuffer> accentBuffer_;
    bool buffersMade_ = false;
    bool started_ = false;
    std::atomic<float> volume_{1.0f};
};

}  // namespace velvane::audio
