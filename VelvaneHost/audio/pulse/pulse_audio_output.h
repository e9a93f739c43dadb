#pragma once
// PulseAudioOutput: an AudioOutput on a PulseAudio playback stream (also served by PipeWire's
// pulse server).
//
// The stream plays float32 stereo at the default sink's own rate, so the server does not
// resample it. It asks for about 40 ms of audio ahead, in requests of about 10 ms; each
// request is rendered at once on the connection's thread and stamped through a PlayoutClock
// from the stream's reported latency (interpolated timing, the server's answer refreshed after
// every request).
// The stream carries this process's id like every stream of this client, which is how system
// audio capture leaves this application's own sound out.
//
// start() and stop() on one owner thread at a time (never the connection's thread).

#include "audio/playback/audio_output.h"

#include <memory>
#include <string>

namespace velvane::audio {

struct PulseAudioOutputOptions {
    std::string streamName = "Velvane Host";   // shown by mixers
    std::string mediaRole = "music";           // "music" for the monitor, "event" for the click
};

// The headphone monitor's and the click player's streams.
[[nodiscard]] inline PulseAudioOutputOptions monitorOutputOptions() { return {"Velvane monitor", "music"}; }
[[nodiscard]] inline PulseAudioOutputOptions clickOutputOptions() { return {"Velvane click", "event"}; }

[[nodiscard]] std::unique_ptr<AudioOutput> makePulseAudioOutput(PulseAudioOutputOptions options = {});

}  // namespace velvane::audio
