#include "audio/capture/recording_access.h"

#include <algorithm>
#include <cctype>

namespace velvane::audio {

ScreenCaptureProbe probeScreenCaptureAccess(const SoundServerSnapshot& snapshot) {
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

bool isScreenCapturePermissionError(const CaptureErrorInfo& error) {
    std::string lower = error.description;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* word : {"author", "denied", "permission", "tcc"}) {
        if (lower.find(word) != std::string::npos) return true;
    }
    return error.domain.find("ScreenCaptureKit") != std::string::npos && (error.code == -3801 || error.code == -3802);
}

}  // namespace velvane::audio
