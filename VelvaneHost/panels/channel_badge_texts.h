#pragma once
// The help text of a channel's skip badge. Pure function, safe on any thread.

#include <cstdint>
#include <string>

namespace velvane::panels {

// The badge's help: "<skips> of <n> want a skip", n the larger of 1, the channel's skip
// listeners and the skips themselves (a guest who asked may have left the count of
// listeners, and the part never exceeds the whole).
[[nodiscard]] std::string skipHelpText(std::int64_t skips, std::int64_t skipListeners);

}  // namespace velvane::panels
