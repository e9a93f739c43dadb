#include "panels/join_steps.h"

#include <array>

namespace velvane::panels {

std::span<const HostJoinStep> hostJoinSteps() {
    static constexpr std::array<HostJoinStep, 4> steps{{
        {1, "Get Velvane", "Scan the code to install Velvane on iPhone from the App Store."},
        {2, "Join this Wi-Fi",
         "Same network as this computer. Cellular and isolated guest Wi-Fi cannot find the DJ."},
        {3, "Allow Local Network", "When iPhone asks, tap Allow so it can see tonight\u2019s party."},
        {4, "Tap the party name",
         "The Bonjour name you set here is what guests tap on the join screen. If it doesn\u2019t "
         "show up, they can type the join code next to the QR."},
    }};
    return steps;
}

}  // namespace velvane::panels
