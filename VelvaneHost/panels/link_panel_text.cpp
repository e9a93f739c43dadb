#include "panels/link_panel_text.h"

namespace velvane::panels {

using network::GuestSignalQuality;

Rgb qualityDotColour(GuestSignalQuality quality) noexcept {
    switch (quality) {
        case GuestSignalQuality::good: return {0.188, 0.89, 0.478};
        case GuestSignalQuality::ok: return {1.0, 0.839, 0.039};
        case GuestSignalQuality::weak: return {1.0, 0.176, 0.333};
    }
    return {1.0, 0.839, 0.039};
}

std::string_view qualityName(GuestSignalQuality quality) noexcept {
    switch (quality) {
        case GuestSignalQuality::good: return "good";
        case GuestSignalQuality::ok: return "ok";
        case GuestSignalQuality::weak: return "weak";
    }
    return "ok";
}

std::optional<GuestSignalQuality> qualityFromName(std::string_view name) noexcept {
    for (auto quality : {GuestSignalQuality::good, GuestSignalQuality::ok, GuestSignalQuality::weak}) {
        if (qualityName(quality) == name) return quality;
    }
    return std::nullopt;
}

std::string connectionLogShownText(std::string_view logText) {
    return std::string(logText.empty() ? kNoConnectionEvents : logText);
}

}  // namespace velvane::panels
