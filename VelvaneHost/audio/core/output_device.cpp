/*
 * Derives a route key and a readable name from a sound server snapshot; the query versions take a
 * new snapshot on each call and apply the same rules.
 */
#include "audio/core/output_device.h"

namespace velvane::audio {

std::string outputRouteKey(const SoundServerSnapshot& snapshot) {
    if (!snapshot.reachable || !snapshot.defaultOutput || snapshot.defaultOutput->name.empty()) return "pulse:none";
    return "pulse:" + snapshot.defaultOutput->name;
}

std::optional<std::string> outputDeviceName(const SoundServerSnapshot& snapshot) {
    if (!snapshot.reachable || !snapshot.defaultOutput) return std::nullopt;
    // A sink with a description but no name still gets a readable name here, although its route
    // key is "pulse:none".
    const auto& device = *snapshot.defaultOutput;
    if (!device.description.empty()) return device.description;
    if (!device.name.empty()) return device.name;
    return std::nullopt;
}

std::string defaultOutputRouteKey(SoundServerQuery& server) { return outputRouteKey(server.query()); }

std::optional<std::string> defaultOutputDeviceName(SoundServerQuery& server) {
    return outputDeviceName(server.query());
}

}  // namespace velvane::audio
