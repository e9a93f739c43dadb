#pragma once
// The numbered steps of "HOW TO JOIN" that the join panel shows beside its QR codes, in the
// order guests follow them. The last step offers the join code only while the panel shows one
// (there is none before the party listens, nor without a private address to make it of).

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

// The four steps, numbered 1 to 4; `joinCodeShown`: the panel shows a join code next to its QR
// codes.
[[nodiscard]] std::span<const HostJoinStep> hostJoinSteps(bool joinCodeShown = true);

}  // namespace velvane::panels
