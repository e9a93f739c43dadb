#pragma once
// The capture banner's rules: which items it shows for the engine's two flags, which program
// "Open Settings" starts, and the command that reopens the application. Pure functions; any
// thread.
//
// On this platform nothing has to be granted: system audio can be recorded once the sound
// server runs and has an output. The banner's "missing" text is the engine's own advice about
// that (recordingAdvice), followed by a line saying the computer keeps playing normally. The
// relaunch items stay for a process that was told to reopen, though the engine never asks for
// it here.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace velvane::app {

inline constexpr std::string_view kKeepsPlaying =
    "This computer\u2019s own speakers and headphones keep playing normally \u2014 Velvane only taps a copy.";
inline constexpr std::string_view kOpenSettings = "Open Settings";
inline constexpr std::string_view kRelaunchAfterTurningOn = "If you just turned it on, quit and reopen Velvane Host.";
inline constexpr std::string_view kQuitAndReopen = "Quit and Reopen";
// Under the banner once "Open Settings" found no sound settings program it could start: what
// happened, never the banner's advice a second time.
inline constexpr std::string_view kNoSoundSettings =
    "No sound settings program could be opened here: do as the advice above says.";

struct CaptureBannerItem {
    enum class Kind { text, openSettings, relaunch };
    Kind kind = Kind::text;
    std::string text;  // the text, or the button's title
    friend bool operator==(const CaptureBannerItem&, const CaptureBannerItem&) = default;
};

// In order: when missing, the advice and the keeps-playing line, then "Open Settings"; when a
// relaunch is needed, its line (short when missing too) and "Quit and Reopen". Nothing when
// neither flag is set.
[[nodiscard]] std::vector<CaptureBannerItem> captureBannerItems(bool missing, bool needsRelaunch,
                                                                std::string_view recordingAdvice);

// A line drawn under the banner (the last error, the capture alert) as the page shows it: the
// empty text while the banner is up (`missing`) and the line says the banner's own sentence
// again (the same words once a "Word: " prefix such as "Audio: " or "Capture stopped: " and any
// parenthesised detail are set aside), so the sentence shows once; else the line itself.
[[nodiscard]] std::string lineBesideBanner(std::string_view line, bool missing, std::string_view recordingAdvice);

// The program (with its arguments) that shows the sound settings: pavucontrol when installed,
// else the settings of the desktop named in $XDG_CURRENT_DESKTOP (a colon-separated list) when
// its program is installed; none otherwise (the banner then shows the advice instead).
[[nodiscard]] std::optional<std::vector<std::string>> soundSettingsCommand(
    std::string_view currentDesktop, const std::function<bool(std::string_view program)>& isInstalled);

// How this application reopens itself: the executable, with the option that makes the new
// process wait until `pid` (this one) has ended before it checks for a running instance.
struct RelaunchCommand {
    std::string program;
    std::vector<std::string> arguments;
    friend bool operator==(const RelaunchCommand&, const RelaunchCommand&) = default;
};
[[nodiscard]] RelaunchCommand relaunchCommand(std::string_view executable, pid_t pid);

}  // namespace velvane::app
