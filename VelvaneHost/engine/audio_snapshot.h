#pragma once
// The audio settings as the real-time paths and the network queue see them: copied from the
// published channels state on the main queue, read under one lock by the send path (audio
// queue), the DJ relay and the core's live-channel provider (network queue). Readers copy
// what they need under the lock and work on the copy; the lock is never held across a call.

#include "engine/published_state.h"
#include "platform/mutex.h"
#include "protocol/channel.h"
#include "protocol/channel_mask.h"

#include <cstdint>
#include <map>
#include <set>

namespace velvane::engine {

// The audio queue's copy of one channel.
struct HostChannelRuntime {
    protocol::VelvaneAudioSource source;
    bool streaming = false;
    std::uint32_t sequence = 0;  // last sequence sent
    friend bool operator==(const HostChannelRuntime&, const HostChannelRuntime&) = default;
};

struct AudioSnapshotValues {
    double delayMs = 750.0;  // unclamped
    bool hear = false;
    VelvaneChannel monitor = VelvaneChannel::red;
    std::uint8_t mute = 0;
    std::uint8_t solo = 0;
    protocol::VelvaneCodec codec = protocol::VelvaneCodec::opus;
    int bitrate = 144000;
    bool fec = true;
    std::map<VelvaneChannel, HostChannelRuntime> channels;
    bool pendingMonitorReanchor = false;
    friend bool operator==(const AudioSnapshotValues&, const AudioSnapshotValues&) = default;
};

// Bit 1 << channel for each channel whose runtime exists and streams.
[[nodiscard]] protocol::ChannelMask liveChannelMask(const std::map<VelvaneChannel, HostChannelRuntime>& channels);

class AudioSnapshot {
public:
    // Any thread: a copy of everything.
    [[nodiscard]] AudioSnapshotValues copy() const;
    // Any thread: the live-channel mask, the lock held only for the copy.
    [[nodiscard]] protocol::ChannelMask liveMask() const;
    // Main queue: copies the published settings; the channels in `resetting` start their
    // sequences again; a re-anchor is asked for when `reanchor` or any channel was reset.
    void publish(const ChannelsState& state, const std::set<VelvaneChannel>& resetting, bool reanchor);

private:
    mutable platform::Mutex mutex_;
    AudioSnapshotValues values_ VELVANE_GUARDED_BY(mutex_);
};

}  // namespace velvane::engine
