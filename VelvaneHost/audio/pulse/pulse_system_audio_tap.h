#pragma once
// PulseSystemAudioTap: system audio capture through the PulseAudio client API (also served
// by PipeWire's pulse server).
//
// Leaving this application's own sound out: rather than recording a sink's monitor (which
// carries everything the sink plays, the headphone monitor and the click included), the tap
// records each other application's playback stream on its own, with a monitor stream bound to
// that one sink input (pa_stream_set_monitor_stream), and mixes them (CaptureMixer). A sink
// input belongs to this application when its application.process.id is this process's id;
// such inputs are never recorded. New, changed and removed sink inputs are followed through
// the server's subscription; a stream that moves to another sink is recorded again there.
// Each input is recorded as float32 stereo at the default sink's rate, so inputs on the same
// device need no resampling; SystemAudioCapture converts the mix to 48 kHz.
// While nothing plays, the mixer releases silence at the pace of the host clock (a 10 ms tick).
//
// Threads: every callback and the handlers run on the connection's own thread.

#include "audio/capture/system_audio_tap.h"

#include <memory>

namespace velvane::audio {

[[nodiscard]] std::unique_ptr<SystemAudioTap> makePulseSystemAudioTap();

}  // namespace velvane::audio
