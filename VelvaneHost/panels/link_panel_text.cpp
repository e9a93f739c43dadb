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

std::string connectionLogShownText(std::string_view logText) {
    return std::string(logText.empty() ? kNoConnectionEvents : logText);
}

}  // namespace velvane::panels
