/*
 * Turns one sound server snapshot into a verdict with advice; the query overload takes a new
 * snapshot on each call, and the preflight reduces the verdict to a bool.
 */
#include "audio/capture/recording_access.h"

namespace velvane::audio {

ScreenCaptureProbe probeScreenCaptureAccess(const SoundServerSnapshot& snapshot) {
    // Tested first, so an unreachable server gets its own advice instead of the missing-device
    // text.
    if (!snapshot.reachable) return {ScreenCaptureAccess::missing, soundServerUnreachableText(snapshot.error)};
    if (!snapshot.defaultOutput) return {ScreenCaptureAccess::missing, noOutputDeviceText()};
    return {ScreenCaptureAccess::granted, {}};
}

ScreenCaptureProbe probeScreenCaptureAccess(SoundServerQuery& server) {
    return probeScreenCaptureAccess(server.query());
}

bool preflightScreenCaptureAccess(SoundServerQuery& server) {
    return probeScreenCaptureAccess(server).access == ScreenCaptureAccess::granted;
}

}  // namespace velvane::audio
