#pragma once
// The three streaming channels by short names, for tables of cases.

#include "protocol/channel.h"

namespace velvane::engine::testing {

inline constexpr auto kRed = protocol::VelvaneChannel::red;
inline constexpr auto kGreen = protocol::VelvaneChannel::green;
inline constexpr auto kBlue = protocol::VelvaneChannel::blue;

}  // namespace velvane::engine::testing
