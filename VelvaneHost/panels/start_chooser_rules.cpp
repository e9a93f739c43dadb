/*
 * Composes the start button's and chooser's texts from the channel's names, and copies a start
 * request's options into plain rows.
 */
#include "panels/start_chooser_rules.h"

namespace velvane::panels {

std::string startButtonText(bool live, protocol::VelvaneChannel channel) {
    return (live ? "STOP " : "START ") + std::string(protocol::channelWord(channel));
}

std::string startChooserTitle(protocol::VelvaneChannel channel) {
    return "What do you want to play on " + std::string(protocol::channelTitle(channel)) + "?";
}

std::vector<StartChooserRow> startChooserRows(const dj::StartChannelRequest& request) {
    std::vector<StartChooserRow> rows;
    rows.reserve(request.options.size());
    // Rows keep the request's order, and a request without options gives an empty list.
    for (const auto& option : request.options) rows.push_back({option.id(), option.title()});
    return rows;
}

}  // namespace velvane::panels
