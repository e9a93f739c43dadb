/*
 * Keeps a mutex-guarded copy of the channel and monitor settings, which publish writes and the
 * frame path reads while advancing sequence numbers. A publish leaves a channel's sequence alone
 * unless the channel is in the reset set, so numbering carries on across settings changes. A reset
 * also gives the channel a new run number, by which takeFrame tells a plan made before the reset
 * from one made for the current run. The re-anchor request is a latch: publish sets it and the
 * next takeFrame consumes it, whatever source that frame belongs to.
 */
#include "engine/audio_snapshot.h"

namespace velvane::engine {

protocol::ChannelMask liveChannelMask(const std::map<VelvaneChannel, HostChannelRuntime>& channels) {
    protocol::ChannelMask mask = 0;
    for (auto channel : protocol::kAllChannels) {
        auto it = channels.find(channel);
        if (it != channels.end() && it->second.streaming) mask |= protocol::channelBit(channel);
    }
    return mask;
}

ChannelSequences advanceChannelSequences(std::map<VelvaneChannel, HostChannelRuntime>& channels,
                                         const protocol::VelvaneAudioSource& source) {
    ChannelSequences advanced;
    for (auto channel : protocol::kAllChannels) {
        auto it = channels.find(channel);
        if (it == channels.end() || !it->second.streaming || !(it->second.source == source)) continue;
        ++it->second.sequence;  // unsigned: 4294967295 wraps to 0
        advanced.push_back({channel, it->second.sequence, it->second.run});
    }
    return advanced;
}

bool monitorHearsChannel(const MonitorSettings& settings, VelvaneChannel channel) noexcept {
    if (!settings.hear) return false;
    const auto bit = protocol::channelBit(channel);
    if ((settings.mute & bit) != 0) return false;
    // Mute was tested first, so it wins over solo, and any solo overrides the monitored channel:
    // solo 6 with mute 2 leaves only bit 4 audible, even when the monitored channel is the one of
    // bit 1.
    if (settings.solo != 0) return (settings.solo & bit) != 0;
    return settings.monitor == channel;
}

FrameTake AudioSnapshot::takeFrame(const protocol::VelvaneAudioSource& source, protocol::ChannelMask djHeld,
                                   const ChannelFramePlans& plans) {
    FrameTake take;
    platform::MutexLock lock(mutex_);
    take.delayMs = values_.delayMs;
    take.hear = values_.hear;
    take.monitor = values_.monitor;
    take.mute = values_.mute;
    take.solo = values_.solo;
    take.reanchor = values_.pendingMonitorReanchor;
    values_.pendingMonitorReanchor = false;
    for (auto channel : protocol::kAllChannels) {
        auto it = values_.channels.find(channel);
        if (it == values_.channels.end() || !it->second.streaming || !(it->second.source == source)) continue;
        auto& runtime = it->second;
        const bool held = (djHeld & protocol::channelBit(channel)) != 0;
        const auto& plan = plans[protocol::rawValue(channel)];
        // The plan was made before this lock was taken, so the channel may have been reset since:
        // with knownRun 5 and the runtime now in run 6, dropIfNewRun decides. A held channel skips
        // the plan and still advances.
        if (!held && (runtime.run == plan.knownRun ? plan.dropIfKnownRun : plan.dropIfNewRun)) {
            take.dropped.push_back({channel, runtime.sequence, runtime.run});
            continue;
        }
        ++runtime.sequence;  // unsigned: 4294967295 wraps to 0
        if (!held) take.targets.push_back({channel, runtime.sequence, runtime.run});
    }
    return take;
}

EncoderSettings AudioSnapshot::encoderSettings() const {
    platform::MutexLock lock(mutex_);
    return {values_.codec, values_.bitrate, values_.fec};
}

MonitorSettings AudioSnapshot::monitorSettings() const {
    platform::MutexLock lock(mutex_);
    return {values_.hear, values_.monitor, values_.mute, values_.solo};
}

double AudioSnapshot::delayMs() const {
    platform::MutexLock lock(mutex_);
    return values_.delayMs;
}

AudioSnapshotValues AudioSnapshot::copy() const {
    platform::MutexLock lock(mutex_);
    return values_;
}

protocol::ChannelMask AudioSnapshot::liveMask() const {
    std::map<VelvaneChannel, HostChannelRuntime> channels;
    {
        platform::MutexLock lock(mutex_);
        channels = values_.channels;
    }
    return liveChannelMask(channels);
}

void AudioSnapshot::publish(const ChannelsState& state, const std::set<VelvaneChannel>& resetting, bool reanchor) {
    platform::MutexLock lock(mutex_);
    values_.delayMs = state.bufferDelayMs;
    values_.hear = state.hearWhatCrowdHears;
    values_.monitor = state.monitorChannel;
    values_.mute = state.monitorMuteMask;
    values_.solo = state.monitorSoloMask;
    values_.codec = state.codec;
    values_.bitrate = static_cast<int>(state.opusBitrate);
    values_.fec = true;
    for (const auto& channel : state.channels) {
        auto& runtime = values_.channels[channel.channel];
        // Each channel's chosen file is a source of its own.
        runtime.source = frameSource(channel);
        runtime.streaming = channel.isStreaming;
        if (resetting.count(channel.channel)) {
            runtime.sequence = 0;
            // One counter serves all channels, so from lastRun_ 7 two resets give runs 8 and 9.
            // The sequence is the last one sent, so the first frame of the run goes out as 1.
            runtime.run = ++lastRun_;
        }
    }
    // Set but never cleared here, so a later publish without a reset cannot erase a request that
    // no frame has taken yet.
    if (reanchor || !resetting.empty()) values_.pendingMonitorReanchor = true;
}

}  // namespace velvane::engine
