#pragma once
// The DJ page's advice texts (worded for this platform: avahi-daemon, the firewall, the same
// network), the rules that choose them, and the diagnostics text. Pure; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "network/connection_log.h"
#include "network/network_link.h"
#include "protocol/channel.h"

namespace velvane::dj {

inline constexpr std::string_view kDifferentSubnetHint = "Different network than the host — join the same Wi-Fi.";
inline constexpr std::string_view kOtherNetworkHint =
    "This computer may be on a different network than the host. Join the same network, then Retry.";
inline constexpr std::string_view kNoAnswerHint =
    "The host did not answer in time. Confirm the party is running, then Retry.";
// Three lines: discovery needs avahi-daemon and open ports, the same network, a running party.
[[nodiscard]] std::string noPartyHint();

// The hint after a failed attempt, the first that applies: different subnet; a network-level
// failure; no timeout and no party listed; otherwise the host did not answer.
[[nodiscard]] std::string failedAttemptHint(bool differentSubnet, bool connectFailed, bool timedOut, bool noParties);

// The chip's quality. Without a link (preferRSSI): the signal rule (-60 dBm or more good, -72
// to -61 ok, below weak) when a signal is known, else ok; the sync figures of a link that is
// gone grade nothing. Linked: the sync figures once anything was measured; else the signal;
// else ok.
[[nodiscard]] network::GuestSignalQuality djLinkQuality(bool preferRSSI, int rssi, std::uint64_t rttNs,
                                                        std::uint64_t jitterNs, double lossPercent) noexcept;
[[nodiscard]] network::GuestSignalQuality signalRule(int rssi) noexcept;
// The Wi-Fi name to show: none when absent, blank, or exactly "Wi-Fi".
[[nodiscard]] std::optional<std::string> shownWiFiName(const std::optional<std::string>& name);

// Seven parts joined by newlines: "Velvane DJ", "party " + name, "channel " + word or "—",
// "status " + status, "loss %.2f%", "rtt %.2f ms", the connection log text. Locale-free.
[[nodiscard]] std::string djDiagnosticsText(std::string_view partyName, std::optional<protocol::VelvaneChannel> channel,
                                            std::string_view status, double lossPercent, std::uint64_t rttNs,
                                            const network::ConnectionLogState& log,
                                            const network::LocalTimeConverter& toLocal = network::systemLocalTime);

// A figure with two decimals, locale-free ("12.35").
[[nodiscard]] std::string twoDecimals(double value);

}  // namespace velvane::dj
