#pragma once
// Queries of the default output device (the sound server's default sink).
//
// The route key identifies the device the monitor plays to, so that a real route change can
// be told from a mere reconfiguration: "pulse:" followed by the default sink's name, or
// "pulse:none" when there is no server or no output device. The device name is what people
// read (the sink's description, else its name), shown with the measured headphone delay.
//
// Each call asks the server (a short connection, bounded by the query's timeout); call them
// off the real-time paths. Thread-safe.

#include "audio/core/sound_server.h"

#include <optional>
#include <string>

namespace velvane::audio {

[[nodiscard]] std::string defaultOutputRouteKey(SoundServerQuery& server);
[[nodiscard]] std::optional<std::string> defaultOutputDeviceName(SoundServerQuery& server);

// The same from a snapshot already taken.
[[nodiscard]] std::string outputRouteKey(const SoundServerSnapshot& snapshot);
[[nodiscard]] std::optional<std::string> outputDeviceName(const SoundServerSnapshot& snapshot);

}  // namespace velvane::audio
