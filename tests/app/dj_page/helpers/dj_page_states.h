#pragma once
// DJ page states for the window's tests and saved screens, built on the published state of
// the DJ engine: the join screen (no party, another subnet), a refusal, the booth waiting for
// approval, live on green with listeners, reactions, requests and bubbles, and paused.

#include "dj/role/dj_model.h"
#include "platform/clock.h"

namespace velvane::testing {

// Browsing with no party found, the host on another subnet, a few log lines.
void fillDJJoin(dj::DJEngineState& state, platform::WallTime now);
// The host said no: denied, its status, two parties listed.
void fillDJDenied(dj::DJEngineState& state, platform::WallTime now);
// Asked, waiting for the host's answer: no channel yet.
void fillDJWaiting(dj::DJEngineState& state, platform::WallTime now);
// Live on green: link figures, listeners on each channel, six listener cards, reactions,
// two song requests and bubbles born at `now`.
void fillDJLiveGreen(dj::DJEngineState& state, platform::WallTime now);
// fillDJLiveGreen with the send paused.
void fillDJPaused(dj::DJEngineState& state, platform::WallTime now);

}  // namespace velvane::testing
