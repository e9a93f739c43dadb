/*
 * Picks the advice shown after a failed connection attempt, grades the link, filters the Wi-Fi
 * name and builds the diagnostics text. Results depend on the arguments alone, with no state kept
 * between calls. The grading falls back from sync figures to signal strength through signalRule,
 * and the diagnostics format their figures through twoDecimals.
 */
#include "dj/role/dj_hints.h"

#include <cmath>
#include <cstdio>

#include "protocol/text_rules.h"

namespace velvane::dj {

std::string noPartyHint() {
    return "Discovery needs avahi-daemon running, and a firewall that allows mDNS (UDP 5353) and the party’s UDP "
           "port.\n" +
           std::string(kOtherNetworkHint) +
           "\nNo party on this Wi-Fi yet. Start the party on the host computer, then Retry.";
}

std::string failedAttemptHint(bool differentSubnet, bool connectFailed, bool timedOut, bool noParties) {
    if (differentSubnet) return std::string(kDifferentSubnetHint);
    if (connectFailed) return std::string(kOtherNetworkHint);
    // A timeout outranks an empty party list: with both true, the no-answer hint is returned.
    if (!timedOut && noParties) return noPartyHint();
    return std::string(kNoAnswerHint);
}

network::GuestSignalQuality signalRule(int rssi) noexcept {
    if (rssi >= -60) return network::GuestSignalQuality::good;
    if (rssi >= -72) return network::GuestSignalQuality::ok;
    return network::GuestSignalQuality::weak;
}

network::GuestSignalQuality djLinkQuality(bool preferRSSI, int rssi, std::uint64_t rttNs, std::uint64_t jitterNs,
                                          double lossPercent) noexcept {
    // An rssi of 0 means no known signal; passed to signalRule it would grade good, since 0 >=
    // -60.
    if (preferRSSI) return rssi != 0 ? signalRule(rssi) : network::GuestSignalQuality::ok;
    // Jitter alone does not count as a measurement; with rttNs and lossPercent both 0 the signal
    // decides.
    if (rttNs != 0 || lossPercent > 0) return network::signalQuality(rttNs, jitterNs, lossPercent);
    if (rssi != 0) return signalRule(rssi);
    return network::GuestSignalQuality::ok;
}

std::optional<std::string> shownWiFiName(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    const std::string trimmed = protocol::trimmedWhitespaceAndNewlines(*name);
    // The trimmed copy serves only the blank test; a name that passes is returned with its
    // whitespace intact.
    if (trimmed.empty() || *name == "Wi-Fi") return std::nullopt;
    return name;
}

std::string twoDecimals(double value) {
    // NaN and infinities print as 0.00, because llround has no defined result for them.
    if (!std::isfinite(value)) value = 0;
    // Integer arithmetic keeps the text free of the locale's decimal mark.
    const long long hundredths = std::llround(std::fabs(value) * 100.0);
    char buffer[48];
    // The sign is added separately because hundredths comes from the absolute value: -3.5 gives
    // 350 and "-3.50", while -0.004 rounds to 0 and prints "0.00" without a minus.
    std::snprintf(buffer, sizeof buffer, "%s%lld.%02lld", value < 0 && hundredths != 0 ? "-" : "", hundredths / 100,
                  hundredths % 100);
    return buffer;
}

std::string djDiagnosticsText(std::string_view partyName, std::optional<protocol::VelvaneChannel> channel,
                              std::string_view status, double lossPercent, std::uint64_t rttNs,
                              const network::ConnectionLogState& log, const network::LocalTimeConverter& toLocal) {
    std::string text = "Velvane DJ\n";
    text += "party " + std::string(partyName) + "\n";
    text += "channel " + (channel ? std::string(protocol::channelWord(*channel)) : std::string("—")) + "\n";
    text += "status " + std::string(status) + "\n";
    text += "loss " + twoDecimals(lossPercent) + "%\n";
    // Nanoseconds become milliseconds: 12345678 prints as "12.35".
    text += "rtt " + twoDecimals(static_cast<double>(rttNs) / 1'000'000.0) + " ms\n";
    text += log.text(toLocal);
    return text;
}

}  // namespace velvane::dj
