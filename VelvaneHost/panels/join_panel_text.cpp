/*
 * Assembles the join panel's strings and QR blocks from the caller's values, leaving code
 * formatting to network and version details to engine.
 */
#include "panels/join_panel_text.h"

#include "network/join_code.h"

namespace velvane::panels {
namespace {

constexpr double kStoreQrSide = 132;
constexpr double kJoinQrSide = 148;

}  // namespace

// The link and payload are copied into the blocks, so the result does not depend on the caller's
// buffers. The captions are views of literals, which last as long as the program.
std::vector<JoinQrBlock> joinQrBlocks(std::string_view storeLink, std::string_view joinPayload) {
    std::vector<JoinQrBlock> blocks;
    blocks.push_back({std::string(storeLink), kStoreQrSide, "QR code for the App Store", "Scan to install"});
    if (!joinPayload.empty()) {
        blocks.push_back({std::string(joinPayload), kJoinQrSide, "QR code to join this party on the LAN", "Scan to join"});
    }
    return blocks;
}

std::string shownPartyName(std::string_view partyName) {
    return std::string(partyName.empty() ? kPartyNameStandIn : partyName);
}

std::string shownJoinCode(std::string_view rawCode) { return network::formatJoinCode(rawCode); }

// Built on shownJoinCode() so that the name read aloud and the code on screen keep the same
// grouping.
std::string joinCodeAccessibleName(std::string_view rawCode) { return "Join code " + shownJoinCode(rawCode); }

std::string_view copyCaption(bool copied) noexcept { return copied ? kCopied : kClickToCopy; }

std::string joinPanelVersionLine(const engine::AppBundleInfo& bundle) {
    return engine::appVersionLine(engine::appDisplayName(bundle, kJoinPanelAppName), engine::appVersion(bundle),
                                  engine::appBuild(bundle));
}

std::string protocolLine() { return "Protocol " + std::to_string(kShownProtocolVersion); }

}  // namespace velvane::panels
