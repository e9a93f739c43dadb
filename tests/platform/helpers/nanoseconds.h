#pragma once
// Durations in the nanoseconds the clocks and frame timestamps count.

#include <cstdint>

namespace velvane::testing {

inline constexpr std::uint64_t kMs = 1'000'000;  // one millisecond

}  // namespace velvane::testing
