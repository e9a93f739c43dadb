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
        runtime.source = channel.source;
        runtime.streaming = channel.isStreaming;
        if (resetting.count(channel.channel)) runtime.sequence = 0;
    }
    if (reanchor || !resetting.empty()) values_.pendingMonitorReanchor = true;
}

}  // namespace velvane::engine
