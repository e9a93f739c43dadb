/*
 * Gathers the name, version, protocol line and links into one value for the menu and About window;
 * the name is resolved first because the menu title is built from it.
 */
#include "app/about/about_text.h"

#include "panels/join_panel_text.h"

namespace velvane::app {

AboutText aboutText(const engine::AppBundleInfo& bundle) {
    AboutText text;
    text.name = engine::appDisplayName(bundle, kAppNameFallback);
    text.menuTitle = "About " + text.name;
    text.version = engine::versionWithBuild(engine::appVersion(bundle), engine::appBuild(bundle));
    text.protocolLine = panels::protocolLine();
    text.privacyPolicy = {"Privacy policy", std::string(engine::kPrivacyPolicyURL)};
    text.website = {"Website", std::string(engine::kProductPageURL)};
    return text;
}

}  // namespace velvane::app
