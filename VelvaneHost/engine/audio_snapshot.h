#pragma once
// The audio settings as the real-time paths and the network queue see them: copied from the
// published channels state on the main queue, read under one lock by the send path (audio
// queue), the DJ relay and the core's live-channel provider (network queue). Readers copy
// what they need under the lock and work on the copy; the lock is never held across a call.

#include "engine/published_state.h"
#include "platform/mutex.h"
#include "protocol/channel.h"
#include "protocol/channel_mask.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>

namespace velvane::engine {

// The audio queue's copy of one channel.
struct HostChannelRuntime {
    protocol::VelvaneAudioSource source;
    bool streaming = false;
    std::uint32_t sequence = 0;  // last sequence sent
    std::uint64_t run = 0;       // which run of the channel: every reset of its sequence begins a new one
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

// A channel and the sequence number of the frame it sends now, in its run.
struct ChannelSequence {
    VelvaneChannel channel = VelvaneChannel::red;
    std::uint32_t sequence = 0;
    std::uint64_t run = 0;
    friend bool operator==(const ChannelSequence&, const ChannelSequence&) = default;
};

// At most one entry per channel, red to blue; a fixed array, so the per-frame path builds it
// without allocating.
class ChannelSequences {
public:
    void push_back(ChannelSequence item) { items_[count_++] = item; }
    [[nodiscard]] std::size_t size() const noexcept { return count_; }
    [[nodiscard]] bool empty() const noexcept { return count_ == 0; }
    [[nodiscard]] const ChannelSequence* begin() const noexcept { return items_.data(); }
    [[nodiscard]] const ChannelSequence* end() const noexcept { return items_.data() + count_; }
    [[nodiscard]] const ChannelSequence& operator[](std::size_t i) const { return items_[i]; }

private:
    std::array<ChannelSequence, 3> items_{};
    std::size_t count_ = 0;
};

// For red, green and blue in turn: a channel that streams `source` (a test track: the same
// track) gets its sequence increased by one, wrapping from 4294967295 to 0. Lists the
// channels advanced with their new sequences.
[[nodiscard]] ChannelSequences advanceChannelSequences(std::map<VelvaneChannel, HostChannelRuntime>& channels,
                                                       const protocol::VelvaneAudioSource& source);

// What the send path has decided, before the take, for one channel's frame: the run it
// follows, and whether the frame is dropped (its sequence held back) if the channel is still
// in that run, or if it has begun a new one since.
struct ChannelFramePlan {
    std::uint64_t knownRun = 0;
    bool dropIfKnownRun = false;
    bool dropIfNewRun = false;
};
using ChannelFramePlans = std::array<ChannelFramePlan, 3>;  // red, green, blue

// What the send path takes out of the snapshot for one frame, in one lock round.
struct FrameTake {
    double delayMs = 750.0;  // unclamped
    bool hear = false;
    VelvaneChannel monitor = VelvaneChannel::red;
    std::uint8_t mute = 0;
    std::uint8_t solo = 0;
    bool reanchor = false;     // a re-anchor was pending (and is now cleared)
    ChannelSequences targets;  // advanced channels that no DJ holds, red to blue
    ChannelSequences dropped;  // channels whose frame the plans drop: not advanced (sequence: the last sent)
};

// The encoder settings of the snapshot.
struct EncoderSettings {
    protocol::VelvaneCodec codec = protocol::VelvaneCodec::opus;
    int bitrate = 144000;
    bool fec = true;
};

// The monitor's side of the snapshot.
struct MonitorSettings {
    bool hear = false;
    VelvaneChannel monitor = VelvaneChannel::red;
    std::uint8_t mute = 0;
    std::uint8_t solo = 0;
};

// The monitor hears channel c: it is on, c is not muted, and c is soloed or, with no solo,
// is the monitored channel.
[[nodiscard]] bool monitorHearsChannel(const MonitorSettings& settings, VelvaneChannel channel) noexcept;

class AudioSnapshot {
public:
    // Any thread: a copy of everything.
    [[nodiscard]] AudioSnapshotValues copy() const;
    // Any thread: the live-channel mask, the lock held only for the copy.
    [[nodiscard]] protocol::ChannelMask liveMask() const;
    // Main queue: copies the published settings; the channels in `resetting` start their
    // sequences again; a re-anchor is asked for when `reanchor` or any channel was reset.
    void publish(const ChannelsState& state, const std::set<VelvaneChannel>& resetting, bool reanchor);

    // The audio queue, once per frame of `source`: the settings, the pending re-anchor
    // (cleared), and the channels of the source advanced. A channel in djHeld (the DJ seat
    // map's occupied channels) is advanced but is no target. A channel whose plan drops the
    // frame in the run it is in is not advanced and is listed as dropped. Does not allocate.
    [[nodiscard]] FrameTake takeFrame(const protocol::VelvaneAudioSource& source, protocol::ChannelMask djHeld,
                                      const ChannelFramePlans& plans = {});
    // Any thread, one short lock each.
    [[nodiscard]] EncoderSettings encoderSettings() const;
    [[nodiscard]] MonitorSettings monitorSettings() const;
    // The buffer delay as published (ms, unclamped).
    [[nodiscard]] double delayMs() const;

private:
    mutable platform::Mutex mutex_;
    AudioSnapshotValues values_ VELVANE_GUARDED_BY(mutex_);
    std::uint64_t lastRun_ VELVANE_GUARDED_BY(mutex_) = 0;
};

}  // namespace velvane::engine
