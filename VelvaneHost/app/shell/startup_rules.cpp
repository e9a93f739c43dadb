/*
 * Settles start-up questions from plain inputs: text, flags and callbacks. The rules themselves
 * touch no system state, so they can be run with made-up values; processIsRunning and
 * systemReduceMotion are the parts that ask the operating system. systemReduceMotion gathers its
 * two texts and leaves the decision to reduceMotionSetting, while chooseSceneGraph relies on
 * isSoftwareRasterizer for the renderer's name.
 */
#include "app/shell/startup_rules.h"

#include "platform/regular_file.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <limits>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <signal.h>

namespace velvane::app {
namespace {

constexpr std::size_t kGtkSettingsLimit = 64 * 1024;

// The casts to unsigned char matter: isspace and tolower are undefined for negative char values,
// which bytes outside ASCII can be.
std::string trimmedLower(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// None means "no usable answer", which lets reduceMotionSetting go on to its next source instead
// of taking it for false.
std::optional<bool> flag(std::string_view text) {
    const std::string value = trimmedLower(text);
    if (value == "1" || value == "true") return true;
    if (value == "0" || value == "false") return false;
    return std::nullopt;
}

}  // namespace

std::optional<pid_t> waitForPidOption(const std::vector<std::string>& arguments) {
    constexpr std::string_view kPrefix = "--wait-for-pid=";
    for (const std::string& argument : arguments) {
        if (argument.rfind(kPrefix, 0) != 0) continue;
        const std::string_view digits = std::string_view(argument).substr(kPrefix.size());
        long long value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // from_chars stops at the first character that is not a digit, so "12x" leaves end short
        // of the text, and a number too large for long long sets error. The first matching
        // argument decides: a malformed one ends the search even if a good one follows.
        if (error != std::errc() || end != digits.data() + digits.size() || value <= 0 ||
            value > static_cast<long long>(std::numeric_limits<pid_t>::max())) {
            return std::nullopt;
        }
        return static_cast<pid_t>(value);
    }
    return std::nullopt;
}

bool waitForProcessEnd(pid_t pid, const std::function<bool(pid_t)>& isRunning,
                       const std::function<void(std::chrono::milliseconds)>& sleep, std::chrono::milliseconds limit,
                       std::chrono::milliseconds step) {
    // Counts the sleep asked for, not time measured by a clock. With the default 5000 ms limit and
    // 50 ms step that is at most 100 sleeps, with a last check after the final one.
    std::chrono::milliseconds slept{0};
    while (isRunning(pid)) {
        if (slept >= limit) return false;
        sleep(step);
        slept += step;
    }
    return true;
}

// EPERM means that the process exists but may not be signalled by this user. The pid must be
// positive, since kill takes 0 and negative values for process groups; waitForPidOption returns no
// others.
bool processIsRunning(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

bool reduceMotionSetting(const std::optional<std::string>& overrideValue,
                         const std::optional<std::string>& gtkSettingsText) {
    if (overrideValue) {
        if (const auto value = flag(*overrideValue)) return *value;
    }
    if (gtkSettingsText) {
        std::istringstream lines(*gtkSettingsText);
        std::string line;
        while (std::getline(lines, line)) {
            const auto equals = line.find('=');
            if (equals == std::string::npos) continue;
            if (trimmedLower(std::string_view(line).substr(0, equals)) != "gtk-enable-animations") continue;
            // The GTK key says whether animations run, so the answer is inverted. A value that
            // flag cannot read does not end the search; a later line with the same key may still
            // decide.
            if (const auto enabled = flag(std::string_view(line).substr(equals + 1))) return !*enabled;
        }
    }
    return false;
}

SceneGraphChoice chooseSceneGraph(std::string_view configured, bool openGL, std::string_view renderer) {
    if (!configured.empty()) return {SceneGraph::platformDefault, "Drawing: as " + std::string(configured) + " says"};
    if (!openGL) return {SceneGraph::software, "Drawing: software scene graph (no OpenGL context could be made)"};
    // An empty renderer contains none of the names, so it falls through to the next test and keeps
    // the platform's default.
    if (isSoftwareRasterizer(renderer)) {
        return {SceneGraph::software,
                "Drawing: software scene graph (OpenGL is " + std::string(renderer) + ", a software rasteriser)"};
    }
    if (renderer.empty()) return {SceneGraph::platformDefault, "Drawing: OpenGL (its renderer could not be read)"};
    return {SceneGraph::platformDefault, "Drawing: OpenGL on " + std::string(renderer)};
}

bool isSoftwareRasterizer(std::string_view renderer) {
    const std::string name = trimmedLower(renderer);
    // These are matched as substrings of the lowered name, so entries must be lower case;
    // "llvmpipe (LLVM 15.0, 256 bits)" matches the first.
    for (const std::string_view software :
         {"llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader", "basic render driver"}) {
        if (name.find(software) != std::string::npos) return true;
    }
    return false;
}

bool systemReduceMotion() {
    std::optional<std::string> overrideValue;
    if (const char* value = std::getenv("VELVANE_REDUCE_MOTION")) overrideValue = value;
    std::filesystem::path config;
    // An empty XDG_CONFIG_HOME counts as unset. With no usable HOME either, config stays empty and
    // no file is read.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        config = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        config = std::filesystem::path(home) / ".config";
    }
    std::optional<std::string> gtk;
    // The desktop's file: read only when it is a small regular file, never waiting on a pipe
    // or reading a device without end at start-up.
    if (!config.empty()) gtk = platform::readRegularFile(config / "gtk-3.0" / "settings.ini", kGtkSettingsLimit).text;
    return reduceMotionSetting(overrideValue, gtk);
}

}  // namespace velvane::app
