/*
 * Turns plain numbers, names and roles into the Settings window's lines, without state.
 */
#include "app/settings/settings_text.h"

#include "engine/support_values.h"
#include "panels/sync_tools_rows.h"

#include <cmath>
#include <cstdint>

namespace velvane::app {

std::string opusBitrateLabel(double bitsPerSecond) {
    // As a double this rounds up to 2^63, so the strict comparisons keep the cast in range;
    // casting a larger value would be undefined. Anything outside, NaN included, becomes 0. The
    // cast drops the fraction: 128500 gives 128.5, shown as "128 kbps CBR".
    constexpr double kLimit = 9223372036854775807.0;
    const double kbps = bitsPerSecond / 1000.0;
    const std::int64_t whole =
        std::isfinite(kbps) && kbps > -kLimit && kbps < kLimit ? static_cast<std::int64_t>(kbps) : 0;
    return std::to_string(whole) + " kbps CBR";
}

std::optional<std::string> serviceLine(int port) {
    if (port < 1) return std::nullopt;
    return "_velvane._udp \u00B7 UDP " + std::to_string(port);
}

engine::SyncToolsRole syncRoleFor(std::string_view appRole) noexcept {
    // Any role but "dj", "choose" included, gets the host's tools.
    return appRole == "dj" ? engine::SyncToolsRole::dj : engine::SyncToolsRole::host;
}

std::string syncTabDelayLine(engine::SyncToolsRole role, std::string_view hostDelayLine) {
    return role == engine::SyncToolsRole::dj ? std::string(panels::kDJBoothLine) : std::string(hostDelayLine);
}

std::string settingsPartyName(const std::optional<std::string>& saved, std::string_view computerName) {
    return saved ? engine::cleanedPartyName(*saved, computerName) : engine::defaultPartyName(computerName);
}

}  // namespace velvane::app
