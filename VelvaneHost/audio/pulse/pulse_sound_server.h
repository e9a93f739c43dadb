#pragma once
// The sound server query of the PulseAudio backend: one short client connection per query,
// bounded by the timeout. Thread-safe.

#include "audio/core/sound_server.h"

#include <chrono>
#include <memory>

namespace velvane::audio {

[[nodiscard]] std::unique_ptr<SoundServerQuery> makePulseSoundServerQuery(
    std::chrono::milliseconds timeout = std::chrono::milliseconds{2000});

// The process-wide query, for owners that keep none of their own.
[[nodiscard]] SoundServerQuery& systemSoundServer();

}  // namespace velvane::audio
