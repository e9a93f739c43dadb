#pragma once
// Where the party log's save panel opens, the name it suggests and which file the person
// chose, as rules without a toolkit (the details pane's model asks the file system through the
// predicates it passes). Never replacing a file silently starts here: the suggested name is
// one no file in the folder has yet, and the model asks before it writes over a file.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace velvane::app {

using PathTest = std::function<bool(const std::filesystem::path&)>;

// The folder the panel opens in: Downloads when it is a folder, else the home folder (a
// panel set to a folder that does not exist shows one folder's name over another's files).
[[nodiscard]] std::filesystem::path partyLogSaveFolder(const std::filesystem::path& downloads,
                                                       const std::filesystem::path& home, const PathTest& isFolder);

// `name` when nothing in `folder` has it, else the first free of "<stem>-2<ext>",
// "<stem>-3<ext>", ... (stem and extension of `name`). `taken` says whether a path is in use.
[[nodiscard]] std::string uniqueFileName(std::string_view name, const std::filesystem::path& folder,
                                         const PathTest& taken);

// The file a chosen or typed name stands for: an absolute path as it is; "~" and "~/..."
// under the home folder; any other (relative) name inside the folder the panel showed, never
// the process's working folder.
[[nodiscard]] std::filesystem::path chosenSaveFile(std::string_view chosen, const std::filesystem::path& panelFolder,
                                                   const std::filesystem::path& home);

}  // namespace velvane::app
