#pragma once
// Published states of a live party for the dashboard's tests, screens and benchmark: plain
// edits of HostPublishedState, no engine.

#include "engine/published_state.h"
#include "extras/party_superlatives.h"

#include <cstdint>
#include <string>

namespace velvane::testing {

// A live party in live mode at wall time `now`:
//   red streams this computer's audio, muted in the headphones, 3 guests asking for a skip
//   (the summary counted no listeners there), one listener and two bubbles (one new, one half
//   way through its life);
//   green streams the chosen file "Night Drive", soloed and heard, two listeners, one bubble;
//   blue is off with nobody listening;
//   two guests in the lobby, one of them on an older protocol; the party "Friday night"
//   advertised as "Friday night (2)".
void fillLiveDashboard(engine::HostPublishedState& state, platform::WallTime now);

// The same party in click mode.
void fillClickDashboard(engine::HostPublishedState& state, platform::WallTime now);

// The live party with the details pane's figures: the buffer delay at 750 ms, four guests with
// link and playback figures (one with a placeholder name and no channel, one with a headphone
// route and an app version), and twelve party-log events a second apart from `now`.
void fillDetailsPane(engine::HostPublishedState& state, platform::WallTime now);

// Every award, and two high-score heroes (Dance Run, then Light Keys).
[[nodiscard]] extras::MiniGamePartySuperlatives everySuperlative();

// A bubble on `channel` born at `born`.
[[nodiscard]] extras::HostReactionBubble bubbleAt(std::uint64_t id, protocol::VelvaneChannel channel,
                                                  platform::WallTime born, double xNorm, double duration,
                                                  std::string emoji = "\xF0\x9F\x94\xA5");

}  // namespace velvane::testing
