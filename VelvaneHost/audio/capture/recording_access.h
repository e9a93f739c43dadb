#pragma once
// Whether system audio can be recorded here, for the permission banner and capture start.
//
// This platform has no recording permission. What is true instead is whether the sound server
// is reachable and has an output device whose sound can be recorded: that answers `granted`,
// anything else answers `missing` with advice naming what to start. `needsRelaunch` is never
// answered (a process never needs a relaunch to record).
//
// The probe and the preflight ask the server (bounded by the query's timeout): call them off
// the main thread when the server may be slow. Thread-safe.

#include "audio/core/sound_server.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace velvane::audio {

enum class ScreenCaptureAccess : std::uint8_t { missing = 0, granted = 1, needsRelaunch = 2 };

struct ScreenCaptureProbe {
    ScreenCaptureAccess access = ScreenCaptureAccess::missing;
    std::string advice;  // what the user can do; empty when granted
};

[[nodiscard]] ScreenCaptureProbe probeScreenCaptureAccess(SoundServerQuery& server);
[[nodiscard]] ScreenCaptureProbe probeScreenCaptureAccess(const SoundServerSnapshot& snapshot);

// The quick yes/no check made before starting capture.
[[nodiscard]] bool preflightScreenCaptureAccess(SoundServerQuery& server);

}  // namespace velvane::audio
