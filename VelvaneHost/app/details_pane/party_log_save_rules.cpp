/*
 * Settles the folder, the suggested name and the chosen path for a party-log save by path
 * arithmetic alone, asking about the disk only through the predicates passed in.
 */
#include "app/details_pane/party_log_save_rules.h"

namespace velvane::app {

std::filesystem::path partyLogSaveFolder(const std::filesystem::path& downloads, const std::filesystem::path& home,
                                         const PathTest& isFolder) {
    if (!downloads.empty() && isFolder(downloads)) return downloads;
    return home;
}

std::string uniqueFileName(std::string_view name, const std::filesystem::path& folder, const PathTest& taken) {
    const std::filesystem::path file(name);
    if (!taken(folder / file)) return std::string(name);
    // The stem ends at the last dot, so "a.b.txt" gives "a.b-2.txt".
    const std::string stem = file.stem().string();
    const std::string extension = file.extension().string();
    for (int n = 2;; ++n) {
        std::string candidate = stem + "-" + std::to_string(n) + extension;
        if (!taken(folder / candidate)) return candidate;
    }
}

std::filesystem::path chosenSaveFile(std::string_view chosen, const std::filesystem::path& panelFolder,
                                     const std::filesystem::path& home) {
    const std::filesystem::path path(chosen);
    if (path.is_absolute()) return path.lexically_normal();
    if (chosen == "~") return home;
    // Dropping both characters matters: a right side that still began with a slash would replace
    // home in the join.
    if (chosen.starts_with("~/")) return (home / std::filesystem::path(chosen.substr(2))).lexically_normal();
    return (panelFolder / path).lexically_normal();
}

}  // namespace velvane::app
