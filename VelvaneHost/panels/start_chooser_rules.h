#pragma once
// A channel's start button and start chooser, without a toolkit: the button's text, the
// chooser's question and the rows it lists. Pure functions, safe on any thread.

#include "dj/host/start_channel_chooser.h"
#include "protocol/channel.h"

#include <string>
#include <vector>

namespace velvane::panels {

// "STOP RED" when live, else "START RED" (the channel's upper-case name).
[[nodiscard]] std::string startButtonText(bool live, protocol::VelvaneChannel channel);
// "What do you want to play on Red?"
[[nodiscard]] std::string startChooserTitle(protocol::VelvaneChannel channel);

// One option row: the option's id (what a pick hands back) and its title.
struct StartChooserRow {
    std::string id;
    std::string title;
    friend bool operator==(const StartChooserRow&, const StartChooserRow&) = default;
};
[[nodiscard]] std::vector<StartChooserRow> startChooserRows(const dj::StartChannelRequest& request);

}  // namespace velvane::panels
