#pragma once
// Published states of a live party seen from one channel's page, for the page's tests, screens
// and benchmark: plain edits of HostPublishedState, no engine.

#include "engine/published_state.h"

#include <cstddef>

namespace velvane::testing {

// The party "Friday night", live, with the page on `channel`:
//   red streams the chosen file "Night Drive" with the caption "Side A", heard in the
//   headphones, three listeners (good, fair, poor; the first with app 2.1 build 40);
//   green streams a test track with two listeners; blue is off with nobody.
void fillChannelPage(engine::HostPublishedState& state, protocol::VelvaneChannel channel);

// The red page of the party above playing the Crowd Queue: reactions on red (and one only on
// green), two song requests, "Skyline" playing and two songs up next, the second with 1 up vote
// and 3 down votes (-2).
void fillChannelCrowd(engine::HostPublishedState& state);

// The green page with the DJ "Nova" holding green, approved and not heard from yet.
void fillChannelDJ(engine::HostPublishedState& state);

// The red page with `guests` hostile-named listeners on red and a Crowd Queue of `upNext`
// hostile songs playing there.
void fillChannelHostile(engine::HostPublishedState& state, std::size_t guests, std::size_t upNext);

}  // namespace velvane::testing
