/*
 * Builds the capture banner's rows from two flags and picks the commands behind its buttons.
 * Everything is a plain value: nothing is started here, and whether a program is installed is
 * asked through the caller's function.
 */
#include "app/capture_banner.h"

#include "audio/capture/system_audio_capture_error.h"

#include <array>

namespace velvane::app {
namespace {

struct DesktopSettings {
    std::string_view desktop;  // as $XDG_CURRENT_DESKTOP names it
    std::array<std::string_view, 2> command;
};

// The sound settings of the common desktops.
constexpr std::array<DesktopSettings, 9> kDesktopSettings{{
    {"GNOME", {"gnome-control-center", "sound"}},
    {"Unity", {"gnome-control-center", "sound"}},
    {"Budgie", {"gnome-control-center", "sound"}},
    {"KDE", {"systemsettings", "kcm_pulseaudio"}},
    {"Cinnamon", {"cinnamon-settings", "sound"}},
    {"MATE", {"mate-volume-control", ""}},
    {"XFCE", {"pavucontrol", ""}},
    {"LXQt", {"pavucontrol-qt", ""}},
    {"Deepin", {"dde-control-center", "--show"}},
}};

std::vector<std::string> commandOf(const std::array<std::string_view, 2>& parts) {
    std::vector<std::string> command;
    for (auto part : parts) {
        // An empty entry in the table means no argument; passing it on would hand the program an
        // empty one.
        if (!part.empty()) command.emplace_back(part);
    }
    return command;
}

}  // namespace

// Each set flag adds a text row followed by its button, so both flags give four rows, with the
// settings pair first.
std::vector<CaptureBannerItem> captureBannerItems(bool missing, bool needsRelaunch, std::string_view recordingAdvice) {
    using Kind = CaptureBannerItem::Kind;
    std::vector<CaptureBannerItem> items;
    if (missing) {
        std::string text(recordingAdvice);
        if (!text.empty()) text += ' ';
        text += kKeepsPlaying;
        items.push_back({Kind::text, std::move(text)});
        items.push_back({Kind::openSettings, std::string(kOpenSettings)});
    }
    if (needsRelaunch) {
        items.push_back({Kind::text, std::string(missing ? kRelaunchAfterTurningOn
                                                         : audio::describe(audio::SystemAudioCaptureError::relaunchRequired))});
        items.push_back({Kind::relaunch, std::string(kQuitAndReopen)});
    }
    return items;
}

std::optional<std::vector<std::string>> soundSettingsCommand(
    std::string_view currentDesktop, const std::function<bool(std::string_view program)>& isInstalled) {
    if (isInstalled("pavucontrol")) return std::vector<std::string>{"pavucontrol"};
    // Takes the colon-separated names from left to right: "ubuntu:GNOME" finds nothing for
    // "ubuntu", then matches "GNOME". A matching desktop whose program is not installed does not
    // end the search.
    while (!currentDesktop.empty()) {
        const auto colon = currentDesktop.find(':');
        const std::string_view name = currentDesktop.substr(0, colon);
        currentDesktop = colon == std::string_view::npos ? std::string_view() : currentDesktop.substr(colon + 1);
        for (const auto& settings : kDesktopSettings) {
            if (settings.desktop == name && isInstalled(settings.command[0])) return commandOf(settings.command);
        }
    }
    return std::nullopt;
}

// The new process gets this pid as an argument, for example --wait-for-pid=4321 for pid 4321.
RelaunchCommand relaunchCommand(std::string_view executable, pid_t pid) {
    return {std::string(executable), {"--wait-for-pid=" + std::to_string(pid)}};
}

}  // namespace velvane::app
