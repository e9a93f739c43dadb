#pragma once
// Where the application keeps its files on Linux.
//   settings: $VELVANE_CONFIG_DIR, else $XDG_CONFIG_HOME/velvane, else ~/.config/velvane
//   day logs: $VELVANE_LOG_DIR, else $XDG_STATE_HOME/velvane/logs, else ~/.local/state/velvane/logs
//   runtime:  $XDG_RUNTIME_DIR when it is a folder of this user's that no one else may use
//             (owner this user, no rights for group or others), else
//             $XDG_STATE_HOME/velvane/run, else ~/.local/state/velvane/run: never a folder
//             other users can write, such as the shared temporary folder
// None of these functions creates the folder; ensurePrivateDirectory() makes a runtime folder.

#include "platform/status.h"

#include <filesystem>

namespace velvane::platform {

std::filesystem::path configDirectory();
std::filesystem::path logDirectory();
std::filesystem::path runtimeDirectory();

// Makes the folder (and its missing parents), then checks that it is a folder and not a
// symbolic link, owned by this user, with no rights for group or others; a folder of this
// user's with wider rights is narrowed to 0700. Fails, saying why, when the folder cannot be
// made or belongs to someone else.
Status ensurePrivateDirectory(const std::filesystem::path& folder);

}  // namespace velvane::platform
