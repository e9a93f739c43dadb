#pragma once
// Start-up decisions made before any window: the wait for an earlier process to end (a
// relaunch), whether animations stand still, and which scene graph draws the windows.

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

// The scene graph that draws the windows. OpenGL redraws the whole window at every frame: on a
// GPU that costs next to nothing, but on a software rasteriser (what a machine without a
// working GPU driver gets) each frame of the host window costs some 20 ms of CPU, twenty times
// a second while the level bars move. The software scene graph repaints only what changed.
enum class SceneGraph {
    platformDefault,  // Qt's own choice (OpenGL on Linux), or what the environment names
    software,
};

struct SceneGraphChoice {
    SceneGraph graph = SceneGraph::platformDefault;
    std::string logLine;  // for the day log: what draws and why
};

// `configured`: "QT_QUICK_BACKEND=…" or "QSG_RHI_BACKEND=…" when either is set (the person's
// choice is kept), else empty. `openGL`: whether an OpenGL context could be made; `renderer`:
// its GL_RENDERER once current (empty when that failed).
//   - configured: the platform's default, which follows the variable;
//   - no OpenGL context: software (OpenGL could not draw at all);
//   - a software rasteriser (isSoftwareRasterizer): software;
//   - otherwise (a GPU, or a renderer that could not be read): the platform's default.
[[nodiscard]] SceneGraphChoice chooseSceneGraph(std::string_view configured, bool openGL, std::string_view renderer);

// Whether an OpenGL renderer's name is a software rasteriser: Mesa's llvmpipe (also under
// zink), softpipe and swrast ("Software Rasterizer"), SwiftShader, and the "Microsoft Basic
// Render Driver". Letter case is ignored.
[[nodiscard]] bool isSoftwareRasterizer(std::string_view renderer);

}  // namespace velvane::app
