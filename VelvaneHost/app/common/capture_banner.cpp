/*
 * Decides what the capture banner says and which commands its buttons lead to, without starting a
 * process. captureBannerItems turns two independent flags into texts and buttons in display order.
 * lineBesideBanner needs the same flag and advice, since it blanks a line by comparing it with
 * that advice, both reduced by coreSentence. soundSettingsCommand learns from its caller what is
 * installed.
 */
#include "app/common/capture_banner.h"

#include "audio/capture/system_audio_capture_error.h"

#include <algorithm>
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

// The sentence a line carries: without a leading "Word: " label (letters and blanks, before the
// first ": ") and without parenthesised parts, blanks folded.
std::string coreSentence(std::string_view text) {
    // A colon past index 32 is taken as part of the sentence. In "Audio: No output" it sits at 5,
    // so 7 characters go.
    if (const auto colon = text.find(": "); colon != std::string_view::npos && colon <= 32) {
        const auto label = text.substr(0, colon);
        const bool plain = !label.empty() && std::all_of(label.begin(), label.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ';
        });
        if (plain) text.remove_prefix(colon + 2);
    }
    std::string out;
    int depth = 0;
    for (char c : text) {
        if (c == '(') ++depth;
        // The closing bracket is dropped too, because depth falls only after this test. An
        // unclosed "(" drops the rest of the text.
        if (depth == 0 && !(c == ' ' && (out.empty() || out.back() == ' '))) out += c;
        if (c == ')' && depth > 0) --depth;
    }
    // "running (detail). Start" leaves "running . Start": no blank before the stop.
    std::string folded;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == ' ' && i + 1 < out.size() && (out[i + 1] == '.' || out[i + 1] == ',')) continue;
        folded += out[i];
    }
    while (!folded.empty() && folded.back() == ' ') folded.pop_back();
    return folded;
}

std::vector<std::string> commandOf(const std::array<std::string_view, 2>& parts) {
    std::vector<std::string> command;
    for (auto part : parts) {
        // An empty part is left out, so the program gets no empty argument.
        if (!part.empty()) command.emplace_back(part);
    }
    return command;
}

}  // namespace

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
        // The short text says "it" and so relies on the advice shown above; alone, the full
        // description is needed.
        items.push_back({Kind::text, std::string(missing ? kRelaunchAfterTurningOn
                                                         : audio::describe(audio::SystemAudioCaptureError::relaunchRequired))});
        items.push_back({Kind::relaunch, std::string(kQuitAndReopen)});
    }
    return items;
}

std::string lineBesideBanner(std::string_view line, bool missing, std::string_view recordingAdvice) {
    if (missing && !line.empty() && !recordingAdvice.empty()) {
        const auto advice = coreSentence(recordingAdvice);
        // Advice that reduces to nothing, such as one wholly in parentheses, must not hide a line
        // that also reduces to nothing.
        if (!advice.empty() && coreSentence(line) == advice) return {};
    }
    return std::string(line);
}

std::optional<std::vector<std::string>> soundSettingsCommand(
    std::string_view currentDesktop, const std::function<bool(std::string_view program)>& isInstalled) {
    if (isInstalled("pavucontrol")) return std::vector<std::string>{"pavucontrol"};
    while (!currentDesktop.empty()) {
        const auto colon = currentDesktop.find(':');
        const std::string_view name = currentDesktop.substr(0, colon);
        // Moves on before the lookup, so an unknown name cannot stall the loop: "ubuntu:GNOME"
        // tries "ubuntu", then "GNOME". Names match exactly, case included, and the earliest entry
        // with an installed program wins.
        currentDesktop = colon == std::string_view::npos ? std::string_view() : currentDesktop.substr(colon + 1);
        for (const auto& settings : kDesktopSettings) {
            if (settings.desktop == name && isInstalled(settings.command[0])) return commandOf(settings.command);
        }
    }
    return std::nullopt;
}

RelaunchCommand relaunchCommand(std::string_view executable, pid_t pid) {
    // Option and number form one argument, for example "--wait-for-pid=4120".
    return {std::string(executable), {"--wait-for-pid=" + std::to_string(pid)}};
}

}  // namespace velvane::app
