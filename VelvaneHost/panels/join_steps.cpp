/*
 * Holds two fixed lists of join steps and hands out a view of one of them, chosen by whether a
 * join code is on show.
 */
#include "panels/join_steps.h"

#include <array>

namespace velvane::panels {

namespace {

constexpr HostJoinStep kGet{1, "Get Velvane", "Scan the code to install Velvane on iPhone from the App Store."};
constexpr HostJoinStep kJoinWiFi{2, "Join this Wi-Fi",
                                 "Same network as this computer. Cellular and isolated guest Wi-Fi cannot find the DJ."};
constexpr HostJoinStep kAllow{3, "Allow Local Network", "When iPhone asks, tap Allow so it can see tonight\u2019s party."};
constexpr std::string_view kTapTitle = "Tap the party name";

}  // namespace

// The arrays are static, so the returned span stays valid after the call and nothing is allocated.
std::span<const HostJoinStep> hostJoinSteps(bool joinCodeShown) {
    static constexpr std::array<HostJoinStep, 4> withCode{{
        kGet,
        kJoinWiFi,
        kAllow,
        {4, kTapTitle,
         "The Bonjour name you set here is what guests tap on the join screen. If it doesn\u2019t "
         "show up, they can type the join code next to the QR."},
    }};
    // Differs from withCode in the last detail text only. Id 4 and the title stay the same, so a
    // list keyed by id keeps its row when the code appears.
    static constexpr std::array<HostJoinStep, 4> withoutCode{{
        kGet,
        kJoinWiFi,
        kAllow,
        {4, kTapTitle, "The Bonjour name you set here is what guests tap on the join screen."},
    }};
    return joinCodeShown ? std::span<const HostJoinStep>(withCode) : std::span<const HostJoinStep>(withoutCode);
}

}  // namespace velvane::panels
