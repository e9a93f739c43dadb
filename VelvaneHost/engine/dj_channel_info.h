#pragma once
// What a seated DJ is told about its channel every second: the crowd's reaction tallies on all
// three channels, its listeners and the guests on its channel with their sync grades. A pure
// function of the published values; safe on any thread (the engine calls it on main).

#include "engine/guest_info.h"
#include "engine/support_values.h"
#include "extras/reaction_summary.h"
#include "protocol/channel.h"
#include "protocol/dj_wire.h"

#include <cstdint>
#include <map>
#include <vector>

namespace velvane::engine {

// The record for the DJ holding `channel`:
//   - items: for each emoji of the summary's tallies in display order, one item per channel
//     (red, green, blue) whose count is above 0, the count capped at 255; the first 24 only;
//   - guests: the first 12 guests on the channel, in the given (published) order, with muted
//     1 when their mute mask has the channel's bit, their display name and sync grade;
//   - listeners: the guests on the channel; the three per-channel counts from `listeners`
//     (absent: 0). Counts above 65535 are capped.
[[nodiscard]] protocol::DJChannelInfoWire makeDJChannelInfo(VelvaneChannel channel, bool live,
                                                            const extras::VelvaneReactionSummary& summary,
                                                            const std::vector<GuestInfo>& guests,
                                                            const std::map<VelvaneChannel, std::int64_t>& listeners);

}  // namespace velvane::engine
