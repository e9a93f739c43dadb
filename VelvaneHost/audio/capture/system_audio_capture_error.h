#pragma once
// Why system audio capture could not start, as values.
//
// SystemAudioCaptureError keeps the capture's error cases with their user-facing
// descriptions. On this platform there is no recording permission: a sound server that is
// missing, or has nothing to record, is what stands in the way, and capture reports it as
// permissionDenied (the owner shows the blocked state; `detail` and the access probe say what
// to start). relaunchRequired, noDisplay and notRunning are never produced here.
// Any other failure of the sound server is reported as its own error, with its text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velvane::audio {

enum class SystemAudioCaptureError : std::uint8_t { permissionDenied, relaunchRequired, noDisplay, notRunning };

// The user-facing description of each case.
[[nodiscard]] std::string_view describe(SystemAudioCaptureError error) noexcept;

struct CaptureStartError {
    // One of the capture's own cases, or none for the sound server's own error.
    std::optional<SystemAudioCaptureError> error;
    // What the sound server said and what the user can do (always set).
    std::string detail;

    // The case's description, or for the sound server's own error its detail.
    [[nodiscard]] std::string description() const;
};

}  // namespace velvane::audio
