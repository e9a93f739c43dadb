#pragma once
// Published states of the live dashboard's details row, monitor strip and DJ panels for the
// tests, screens and benchmark: plain edits of HostPublishedState, no engine.

#include "engine/published_state.h"

#include <cstddef>
#include <string>
#include <vector>

namespace velvane::testing {

// The nine emoji of the details row's screen, in display order; the second is the thumbs-down.
[[nodiscard]] const std::vector<std::string>& detailsEmoji();

// The live dashboard (fillLiveDashboard) with the details row's look: ten guests on channels,
// one drifting (fair: the gear has its badge); two weak guests, " iPhone " on red (id
// 1A2B3C…, 1 packet lost of 100) and "Tess" without a channel (dropped frames); nine emoji in
// the window, so eight tiles and "+1 more".
void fillDetailsRow(engine::HostPublishedState& state, platform::WallTime now);

// The live dashboard with the monitor strip and the DJs: red plays this computer's audio (its
// monitor button blocked) and is muted, the monitor on green; "Echo" waits for a channel;
// "Mira" holds green, "Nova" holds blue and asks for red.
void fillMonitorAndDJs(engine::HostPublishedState& state, platform::WallTime now);
// The DJs of fillMonitorAndDJs that hold a channel, as the seats answer for them.
[[nodiscard]] std::vector<dj::RemoteDJInfo> seatedDJs(const engine::HostPublishedState& state);

// `count` DJs waiting for a channel, "DJ 0" to "DJ count-1" in that order.
[[nodiscard]] std::vector<dj::RemoteDJInfo> pendingDJsNumbered(std::size_t count);

// `count` guests spread over the channels, every `weakEvery`-th of them with a weak link
// (0: none), named `prefix` and their number.
[[nodiscard]] std::vector<engine::GuestInfo> guestsWithWeakLinks(std::size_t count, std::size_t weakEvery,
                                                                 const std::string& prefix = "Guest ");

// A reaction summary over `types` emoji-like texts whose ranking turns with `turn`: the one at
// the top changes every turn and every count moves, as a busy party's would every 0.25 s.
[[nodiscard]] extras::VelvaneReactionSummary churningSummary(std::size_t types, std::size_t turn);

}  // namespace velvane::testing
