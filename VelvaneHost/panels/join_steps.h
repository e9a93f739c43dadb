#pragma once
// The numbered steps of "HOW TO JOIN" that the join panel shows beside its QR codes: one fixed
// table, in the order guests follow it.

#include <span>
#include <string_view>

namespace velvane::panels {

// One step: its number (also its identity in lists), a short title and the line under it.
struct HostJoinStep {
    int id = 0;
    std::string_view title;
    std::string_view detail;

    friend bool operator==(const HostJoinStep&, const HostJoinStep&) = default;
};

// The four steps, numbered 1 to 4.
[[nodiscard]] std::span<const HostJoinStep> hostJoinSteps();

}  // namespace velvane::panels
