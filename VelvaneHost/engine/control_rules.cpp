/*
 * Turns published channel state, settings and clock values into decisions: which clicks to
 * schedule, what beat grid to announce, which channel to monitor or act on. Each function works
 * from its arguments alone and keeps nothing between calls. Absence is reported as an empty
 * optional or a default grid, so callers have to handle those results. The channel lookup at the
 * end also serves the beat grid.
 */
#include "engine/control_rules.h"


#include <algorithm>
#include <cmath>

namespace velvane::engine {

std::vector<ScheduledClick> clickSchedule(const std::vector<platform::HostNanos>& beats, std::uint64_t latencyNs,
                                          platform::HostNanos nowNs) {
    std::vector<ScheduledClick> out;
    out.reserve(beats.size());
    // Floating point, so adding the margin to a very large host time cannot wrap.
    const auto earliest = static_cast<long double>(nowNs) + kClickSkipNs;
    for (std::size_t i = 0; i < beats.size(); ++i) {
        // Signed: a beat earlier than the latency lies in the past.
        const auto render = static_cast<long double>(beats[i]) - static_cast<long double>(latencyNs);
        if (render <= earliest) continue;
        // The unsigned subtraction cannot wrap here, since the check above left only render times
        // after now. The accent follows the beat's own index, not its place in the output: with
        // beat 0 skipped, beat 1 stays plain and beat 4 is the next accent.
        out.push_back({i, beats[i] - latencyNs, i % 4 == 0});
    }
    return out;
}

double clampedBufferDelayMs(double ms) noexcept {
    // Written as a negated comparison because any comparison with NaN is false, which sends NaN to
    // the minimum too.
    if (!(ms >= 300.0)) return 300.0;
    return std::min(ms, 1500.0);
}

double clampedOpusBitrate(double bitsPerSecond) noexcept {
    if (!(bitsPerSecond >= 128000.0)) return 128000.0;
    return std::min(bitsPerSecond, 160000.0);
}

std::uint64_t bufferDelayNs(double ms) noexcept {
    if (!(ms >= 300.0)) return 300'000'000;
    // For example 500.5 ms gives 500,500,000 ns, and 2000 ms is capped to 1,500,000,000.
    return static_cast<std::uint64_t>(std::llround(std::min(ms, 1500.0) * 1'000'000.0));
}

protocol::SyncCheckStateWire syncCheckGrid(const std::array<ChannelState, 3>& channels, double bufferDelayMs,
                                           std::uint64_t clickStartNs, protocol::ChannelMask djHeld) {
    protocol::SyncCheckStateWire grid;
    grid.bpm = kClickBPM;
    const auto channel = channelPlaying(channels, protocol::VelvaneAudioSource::syncCheck());
    // Only the channel the lookup picks is checked against djHeld; when a DJ holds it, no second
    // channel is tried.
    if (!channel || (djHeld & protocol::channelBit(*channel)) != 0) return grid;  // 255, 0, 0, 60, 0
    grid.channel = protocol::rawValue(*channel);
    grid.beatCount = kClickBeats;
    // Indexes by raw value, so the array must hold each channel at the position of its raw value.
    const auto& state = channels[protocol::rawValue(*channel)];
    if (!state.isStreaming || state.source != protocol::VelvaneAudioSource::syncCheck()) return grid;
    grid.streaming = 1;
    // A click started at 1,000,000,000 ns with a 500 ms delay is announced at 1,500,000,000, when
    // guests hear it. While the click is stopped the start stays 0, not the bare delay.
    if (clickStartNs != 0) grid.startHostNs = clickStartNs + bufferDelayNs(bufferDelayMs);
    return grid;
}

std::optional<std::string_view> monitorBlockedReason(const ChannelsState& state, VelvaneChannel channel) {
    for (const auto& c : state.channels) {
        if (c.channel == channel && c.source == protocol::VelvaneAudioSource::system()) return kMonitorBlockedText;
    }
    return std::nullopt;
}

std::optional<VelvaneChannel> monitoredChannel(const ChannelsState& state) {
    if (!state.hearWhatCrowdHears) return std::nullopt;
    // Any solo bit overrides the monitored channel. Mute bits play no part here; isMonitorMuted
    // answers for them.
    if (state.monitorSoloMask != 0) {
        for (auto channel : protocol::kAllChannels) {
            if (state.monitorSoloMask & protocol::channelBit(channel)) return channel;
        }
        return std::nullopt;
    }
    return state.monitorChannel;
}

bool isMonitorMuted(const ChannelsState& state, VelvaneChannel channel) {
    // The range test comes first, so channelBit is asked only for values that have a bit in an
    // eight-bit mask.
    return protocol::rawValue(channel) < 8 && (state.monitorMuteMask & protocol::channelBit(channel)) != 0;
}

bool isMonitorSoloed(const ChannelsState& state, VelvaneChannel channel) {
    return state.monitorSoloMask != 0 && protocol::rawValue(channel) < 8 &&
           (state.monitorSoloMask & protocol::channelBit(channel)) != 0;
}

bool monitorInUse(const ChannelsState& state) {
    return state.hearWhatCrowdHears || state.monitorMuteMask != 0 || state.monitorSoloMask != 0;
}

bool listenerDelayNeedsMeasuring(const std::optional<platform::WallTime>& measuredAt, double recordedMs,
                                 double latencySeconds) noexcept {
    if (!measuredAt) return true;
    // A recorded 20 ms against 0.02004 s differs by 0.04 ms and stands; against 0.0201 s it
    // differs by 0.1 ms and is measured again.
    return std::fabs(recordedMs - latencySeconds * 1000.0) > 0.05;
}

VelvaneChannel resyncEveryoneTarget(std::optional<VelvaneChannel> given, std::optional<VelvaneChannel> focused,
                                    VelvaneChannel monitor) noexcept {
    if (given) return *given;
    if (focused) return *focused;
    return monitor;
}

std::vector<VelvaneChannel> safeSourceTargets(const ChannelsState& state, std::optional<VelvaneChannel> focused) {
    if (focused) return {*focused};
    std::vector<VelvaneChannel> targets;
    for (const auto& channel : state.channels) {
        if (channel.isStreaming && channel.source != protocol::VelvaneAudioSource::off()) {
            targets.push_back(channel.channel);
        }
    }
    // Guarantees at least one target, so the result is never empty.
    if (targets.empty()) targets.push_back(state.monitorChannel);
    return targets;
}

std::string channelWords(const std::vector<VelvaneChannel>& channels) {
    std::string text;
    for (auto channel : channels) {
        if (!text.empty()) text += ",";
        text += protocol::channelWord(channel);
    }
    return text;
}

bool hasOutdatedGuests(const std::vector<GuestInfo>& guests) noexcept {
    return std::any_of(guests.begin(), guests.end(), [](const GuestInfo& g) { return g.protocolVersion < 2; });
}

std::optional<VelvaneChannel> channelPlaying(const std::array<ChannelState, 3>& channels,
                                             const protocol::VelvaneAudioSource& source) {
    // Two passes, so a later channel that streams the source wins over an earlier one that merely
    // has it selected.
    for (const auto& channel : channels) {
        if (channel.isStreaming && channel.source == source) return channel.channel;
    }
    for (const auto& channel : channels) {
        if (channel.source == source) return channel.channel;
    }
    return std::nullopt;
}

}  // namespace velvane::engine
