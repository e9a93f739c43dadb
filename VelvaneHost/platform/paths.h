#pragma once
// Where the application keeps its files on Linux.
//   settings: $VELVANE_CONFIG_DIR, else $XDG_CONFIG_HOME/velvane, else ~/.config/velvane
//   day logs: $VELVANE_LOG_DIR, else $XDG_STATE_HOME/velvane/logs, else ~/.local/state/velvane/logs
// Neither function creates the folder.

#include <filesystem>

namespace velvane::platform {

std::filesystem::path configDirectory();
std::filesystem::path logDirectory();

}  // namespace velvane::platform
