#pragma once
// Names and lists made to break a window: control characters, bidirectional overrides, mixed
// scripts, emoji sequences, markup, and sizes far beyond a real party.

#include "engine/guest_info.h"
#include "extras/crowd_queue_snapshot.h"

#include <cstddef>
#include <string>
#include <vector>

namespace velvane::testing {

// The base set, each a valid UTF-8 name of at most 64 bytes, except where said.
struct HostileName {
    const char* what;
    std::string name;
};
[[nodiscard]] const std::vector<HostileName>& hostileNames();

// `count` guests with distinct ids, named from hostileNames() in turn, each name made unique by
// a number and cut to at most 64 bytes at a character boundary. Roster order.
[[nodiscard]] std::vector<engine::GuestInfo> hostileGuests(std::size_t count = 10'000);

// A Crowd Queue of `count` songs titled and added by hostile names, distinct ids.
[[nodiscard]] extras::CrowdQueueSnapshot hostileCrowdQueue(std::size_t count = 1'000);

}  // namespace velvane::testing
