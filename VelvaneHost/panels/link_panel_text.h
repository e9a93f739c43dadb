#pragma once
// What the network status chip and the connection log panel show: the quality dot's colour,
// when the chip warns about a different network, and the log panel's texts, including what
// its log area shows and its Copy button copies. Pure functions; any thread.

#include "network/network_link.h"

#include <optional>
#include <string>
#include <string_view>

namespace velvane::panels {

inline constexpr std::string_view kSubnetWarning = "Different network than the host \u2014 join the same Wi-Fi.";
inline constexpr std::string_view kConnectionLogTitle = "CONNECTION LOG";
inline constexpr std::string_view kConnectionLogName = "Connection log";
inline constexpr std::string_view kCopyLog = "Copy";
inline constexpr std::string_view kRetry = "Retry";
inline constexpr std::string_view kNoConnectionEvents = "No connection events yet.";

// The warning line shows only when the owner asks for it and the far side is on another subnet.
[[nodiscard]] constexpr bool showsSubnetWarning(bool warnSubnet, bool differentSubnet) noexcept {
    return warnSubnet && differentSubnet;
}

// A colour as sRGB fractions, opacity 1.
struct Rgb {
    double red = 0;
    double green = 0;
    double blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
// "#AARRGGBB" (opacity first, each component rounded to 255ths), the form a QML colour property
// takes from a model that does not link the GUI module.
[[nodiscard]] std::string colourText(const Rgb& colour, double opacity = 1.0);
// The relative luminance of an opaque colour, 0 (black) to 1 (white).
[[nodiscard]] double relativeLuminance(const Rgb& colour) noexcept;
// The contrast ratio of two opaque colours, 1 to 21: (L1 + 0.05) / (L2 + 0.05) of their
// relative luminances, the lighter over the darker. Text wants at least 4.5.
[[nodiscard]] double contrastRatio(const Rgb& a, const Rgb& b) noexcept;
// good green 0.188, 0.89, 0.478; ok yellow 1.0, 0.839, 0.039; weak red 1.0, 0.176, 0.333.
[[nodiscard]] Rgb qualityDotColour(network::GuestSignalQuality quality) noexcept;
// "good", "ok", "weak": how the window's models hand a quality to the views (network_link.h).
using network::qualityFromName;
using network::qualityName;

// The log text, or "No connection events yet." for an empty log: both what the log area shows
// and what Copy puts on the clipboard.
[[nodiscard]] std::string connectionLogShownText(std::string_view logText);

}  // namespace velvane::panels
