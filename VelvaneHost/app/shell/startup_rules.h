#pragma once
// Start-up decisions made before any window: the wait for an earlier process to end (a
// relaunch), and whether animations stand still.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace velvane::app {

// "--wait-for-pid=N" (N a positive decimal process id): the process to wait for before the
// single-instance check. None without the option or with a malformed value.
[[nodiscard]] std::optional<pid_t> waitForPidOption(const std::vector<std::string>& arguments);

inline constexpr std::chrono::milliseconds kWaitForPidLimit{5000};
inline constexpr std::chrono::milliseconds kWaitForPidStep{50};

// Asks isRunning(pid) every `step` (sleeping through `sleep`) until it says no or `limit`
// has been slept. True when the process ended within the limit.
[[nodiscard]] bool waitForProcessEnd(pid_t pid, const std::function<bool(pid_t)>& isRunning,
                                     const std::function<void(std::chrono::milliseconds)>& sleep,
                                     std::chrono::milliseconds limit = kWaitForPidLimit,
                                     std::chrono::milliseconds step = kWaitForPidStep);
// Whether a process with this id exists (signal 0).
[[nodiscard]] bool processIsRunning(pid_t pid);

// Reduce motion: the override "VELVANE_REDUCE_MOTION" ("1"/"true" on, "0"/"false" off) when
// set, else the desktop's "gtk-enable-animations" in the GTK settings text (false or 0 turns
// motion off), else off.
[[nodiscard]] bool reduceMotionSetting(const std::optional<std::string>& overrideValue,
                                       const std::optional<std::string>& gtkSettingsText);
// Reads both from this process's environment and $XDG_CONFIG_HOME/gtk-3.0/settings.ini (only
// when that is a regular file of at most 64 KiB: a pipe or a device there is never waited on),
// once.
[[nodiscard]] bool systemReduceMotion();

}  // namespace velvane::app
