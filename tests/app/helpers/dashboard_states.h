#pragma once
// Published states of a live party for the dashboard's tests, screens and benchmark: plain
// edits of HostPublishedState, no engine.

#include "engine/published_state.h"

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

// A bubble on `channel` born at `born`.
[[nodiscard]] extras::HostReactionBubble bubbleAt(std::uint64_t id, protocol::VelvaneChannel channel,
                                                  platform::WallTime born, double xNorm, double duration,
                                                  std::string emoji = "\xF0\x9F\x94\xA5");

}  // namespace velvane::testing
