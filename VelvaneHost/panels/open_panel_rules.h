#pragma once
// The open panels' rules without a toolkit: where a panel opens, which folder it remembers
// after a choice, what a path typed into its path field names and the name a save panel saves
// under. Pure; safe on any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velvane::panels {

// Where a panel opens: the folder its request names (the chosen file's, say), else the last
// folder a panel was used in, else the home folder. Never the working folder.
[[nodiscard]] std::filesystem::path panelStartFolder(const std::optional<std::filesystem::path>& requested,
                                                     const std::optional<std::filesystem::path>& lastUsed,
                                                     const std::filesystem::path& home);

// The folder to open the next panel in after `chosen` was chosen: a file's folder; for a
// folder, the folder it lies in (so the next panel shows it among its neighbours).
[[nodiscard]] std::optional<std::filesystem::path> folderToRemember(const std::filesystem::path& chosen);

// A path typed into the path field, made absolute: "~" and "~/…" start at home, a relative
// path at the folder shown; blanks around it are dropped; "." and ".." parts are folded. None
// for an empty text.
[[nodiscard]] std::optional<std::filesystem::path> typedPath(std::string_view text,
                                                             const std::filesystem::path& shownFolder,
                                                             const std::filesystem::path& home);

// The name a save panel saves under: `typed` without the blanks around it, with "." and
// `suffix` added when its last part has no extension of its own ("party" is "party.txt");
// nothing added to "~", to a name ending in "/", nor with an empty suffix.
[[nodiscard]] std::string nameWithSuffix(std::string_view typed, std::string_view suffix);

// The patterns of name filters such as "Audio files (*.mp3 *.m4a)": every word between the
// parentheses; a filter without parentheses is its own words. Empty: every file.
[[nodiscard]] std::vector<std::string> namePatterns(const std::vector<std::string>& filters);

}  // namespace velvane::panels
