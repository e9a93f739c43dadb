#pragma once
// The texts of the application menu and the About window: the app's name and version from
// the build's bundle values, the protocol line, and the two links.

#include "engine/support_values.h"

#include <string>
#include <string_view>

namespace velvane::app {

inline constexpr std::string_view kAppNameFallback = "Velvane Host";

struct AboutLink {
    std::string title;
    std::string address;
};

struct AboutText {
    std::string menuTitle;     // "About " and the name
    std::string name;          // the display name, else the bundle name, else "Velvane Host"
    std::string version;       // version and build joined by a point: "1.4.27"; "0.0" at least
    std::string protocolLine;  // "Protocol 2"
    AboutLink privacyPolicy;   // "Privacy policy"
    AboutLink website;         // "Website"
};

[[nodiscard]] AboutText aboutText(const engine::AppBundleInfo& bundle);

}  // namespace velvane::app
