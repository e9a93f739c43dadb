#pragma once
// The Settings window's texts and rules: the notes under its controls, the Opus bitrate's
// label, the service line, which sync-tools role the window serves for the application's
// role, and what a sync tool does in the DJ role. Plain functions, no toolkit, any thread.
// The default party name is cleaned by engine::cleanedPartyName, the rule the engine uses.

#include "engine/sync_tools_model.h"

#include <optional>
#include <string>
#include <string_view>

namespace velvane::app {

inline constexpr std::string_view kDefaultPartyNameNote =
    "Used the next time you start a party. A party that is already live keeps its current name.";
inline constexpr std::string_view kCodecNote =
    "Opus is the default \u2014 smaller packets on party Wi-Fi. PCM is uncompressed if you need it.";
inline constexpr std::string_view kTestAudioNote =
    "These tracks appear in the source menu and START chooser when the file is on this computer. Missing files "
    "stay in this list.";
inline constexpr double kOpusBitrateMin = 128000;
inline constexpr double kOpusBitrateMax = 160000;
inline constexpr double kOpusBitrateStep = 8000;

// "<whole kbps> kbps CBR" of bits per second, the fraction cut off (144000 gives "144 kbps
// CBR"); a value that is not finite or beyond a 64-bit integer reads as 0.
[[nodiscard]] std::string opusBitrateLabel(double bitsPerSecond);

// "_velvane._udp · UDP <port>" while a port is open (1 or more); none otherwise.
[[nodiscard]] std::optional<std::string> serviceLine(int port);

// The DJ role's tools in the DJ role; the host's in the chooser and the host role. appRole is the
// application's role as the window names it (roleName in shell/role_flow.h: "choose", "host", "dj").
[[nodiscard]] engine::SyncToolsRole syncRoleFor(std::string_view appRole) noexcept;

// The line above the tools: "DJ booth — live capture" for the DJ role, else the delay line.
[[nodiscard]] std::string syncTabDelayLine(engine::SyncToolsRole role, std::string_view hostDelayLine);

// What a confirmed (or immediate) tool does in the DJ role: none for the host-only tools.
using DJSyncOperation = engine::DJToolsOperation;
[[nodiscard]] inline std::optional<DJSyncOperation> djSyncOperation(engine::SyncToolsAction action) noexcept {
    return engine::djToolsOperation(action);
}

// The Settings window's name for the field: the saved name cleaned, else (none saved) the
// default name of this computer.
[[nodiscard]] std::string settingsPartyName(const std::optional<std::string>& saved, std::string_view computerName);

}  // namespace velvane::app
