#pragma once
// The headphone monitor's per-channel buttons (monitor, mute, solo): their help texts and
// accessible names, for the dashboard's monitor strip and the channel page's header. None of
// them affects the guests; the texts say so. Channel names are the upper-case words ("RED").
//
// Pure functions, safe on any thread.

#include "protocol/channel.h"

#include <optional>
#include <string>
#include <string_view>

namespace velvane::panels {

// "Monitor only, guests unaffected": the note every monitor control's help ends with, and the
// channel page's mute and solo hint on its own.
inline constexpr std::string_view kMonitorOnly = "Monitor only, guests unaffected";

using protocol::VelvaneChannel;

// The monitor button: the blocked reason when there is one, else "Stop monitoring RED" while
// `active` (it is the monitored channel), else "Monitor RED".
[[nodiscard]] std::string monitorButtonHelp(VelvaneChannel channel, bool active,
                                            std::optional<std::string_view> blockedReason);
// "Stop monitoring RED" / "Monitor RED", blocked or not.
[[nodiscard]] std::string monitorButtonName(VelvaneChannel channel, bool active);

// "Unmute RED in your headphones. Monitor only, guests unaffected" while muted, else "Mute RED
// in your headphones. Monitor only, guests unaffected".
[[nodiscard]] std::string monitorMuteHelp(VelvaneChannel channel, bool muted);
// "Unmute monitoring RED" / "Mute monitoring RED".
[[nodiscard]] std::string monitorMuteName(VelvaneChannel channel, bool muted);

// "Stop soloing RED. Monitor only, guests unaffected" while soloed, else "Solo RED in your
// headphones. Monitor only, guests unaffected".
[[nodiscard]] std::string monitorSoloHelp(VelvaneChannel channel, bool soloed);
// "Stop solo RED" / "Solo RED".
[[nodiscard]] std::string monitorSoloName(VelvaneChannel channel, bool soloed);

}  // namespace velvane::panels
