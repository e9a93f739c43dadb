/*
 * Decides the panels' paths, names and patterns by working on text and std::filesystem paths only,
 * without asking the disk whether anything exists. Typed text is trimmed before it is judged, and
 * paths are normalised before their parts are inspected, so the later checks see one form of each.
 * Home and the shown folder come in as arguments, which keeps the results dependent on the inputs
 * alone.
 */
#include "panels/open_panel_rules.h"

namespace velvane::panels {
namespace {

// Returns a view into `text`, so the caller's characters must outlive it. Text made only of blanks
// gives an empty view.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Splits at spaces only, and runs of them yield no empty words: " *.mp3  *.m4a" appends "*.mp3"
// and "*.m4a". Words are added to what `out` already holds.
void appendWords(std::string_view text, std::vector<std::string>& out) {
    while (!text.empty()) {
        const auto start = text.find_first_not_of(' ');
        if (start == std::string_view::npos) return;
        const auto end = text.find(' ', start);
        out.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return;
        text = text.substr(end);
    }
}

}  // namespace

std::filesystem::path panelStartFolder(const std::optional<std::filesystem::path>& requested,
                                       const std::optional<std::filesystem::path>& lastUsed,
                                       const std::filesystem::path& home) {
    // A present but empty path counts as no path, here and for the last used folder.
    if (requested && !requested->empty()) return *requested;
    if (lastUsed && !lastUsed->empty()) return *lastUsed;
    return home;
}

std::optional<std::filesystem::path> folderToRemember(const std::filesystem::path& chosen) {
    std::filesystem::path path = chosen.lexically_normal();
    // Without this step parent_path() below would only strip the slash, and "/music/" would give
    // "/music" instead of "/".
    if (path.has_relative_path() && !path.has_filename()) path = path.parent_path();  // "/music/" is "/music"
    // The root is remembered as itself because nothing lies above it; an empty path gives none.
    if (path.empty() || path == path.root_path()) return path.empty() ? std::nullopt : std::optional(path);
    return path.parent_path();
}

std::optional<std::filesystem::path> typedPath(std::string_view text, const std::filesystem::path& shownFolder,
                                               const std::filesystem::path& home) {
    const std::string_view typed = trimmed(text);
    if (typed.empty()) return std::nullopt;
    std::filesystem::path path;
    // Only a lone "~" or a leading "~/" means home. Text such as "~x/y" is an ordinary relative
    // path.
    if (typed == "~") {
        path = home;
    } else if (typed.starts_with("~/")) {
        // The slash is dropped along with the "~", since joining an absolute path replaces the
        // left side and home would be lost.
        path = home / std::filesystem::path(std::string(typed.substr(2)));
    } else {
        path = std::filesystem::path(std::string(typed));
        // The result is absolute only if `shownFolder` is.
        if (path.is_relative()) path = shownFolder / path;
    }
    // Folding is purely textual: "/music/party/../a.mp3" becomes "/music/a.mp3" even if "party" is
    // a symbolic link leading elsewhere.
    path = path.lexically_normal();
    if (path.has_relative_path() && !path.has_filename()) path = path.parent_path();
    return path;
}

std::string nameWithSuffix(std::string_view typed, std::string_view suffix) {
    std::string name(trimmed(typed));
    if (name.empty() || suffix.empty() || name == "~" || name.ends_with('/')) return name;
    const auto slash = name.rfind('/');
    // Only the part after the last slash is searched for a dot, so "v1.2/party" with "txt" still
    // becomes "v1.2/party.txt". Any dot in that part, even a leading or final one, keeps the name
    // as typed.
    const std::string_view last = std::string_view(name).substr(slash == std::string::npos ? 0 : slash + 1);
    if (last.find('.') != std::string_view::npos) return name;
    return name + "." + std::string(suffix);
}

std::vector<std::string> namePatterns(const std::vector<std::string>& filters) {
    std::vector<std::string> patterns;
    for (const std::string& filter : filters) {
        const std::string_view text(filter);
        const auto open = text.find('(');
        const auto close = text.rfind(')');
        // In "Audio files (*.mp3 *.m4a)" the parentheses sit at 12 and 24, so 11 characters from
        // 13 on are split into words. "()" adds no pattern. Order and duplicates across filters
        // are kept.
        if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
            appendWords(text.substr(open + 1, close - open - 1), patterns);
        } else {
            appendWords(text, patterns);
        }
    }
    return patterns;
}

}  // namespace velvane::panels
