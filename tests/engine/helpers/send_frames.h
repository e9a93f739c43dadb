#pragma once
// Helpers for the send-path tests: channel settings published the way the host's operations
// publish them, a PCM tone frame, and what the party's network core was handed per channel
// (its recent-frame history).

#include "engine/helpers/engine_fixture.h"
#include "network/helpers/core_probe.h"
#include "protocol/audio_packet.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <set>
#include <vector>

namespace velvane::engine::testing {

// 20 ms of a stereo sine at `hz`, 48 kHz PCM16 little-endian.
inline std::vector<std::uint8_t> toneFrame(double hz = 440.0, double amplitude = 0.4, std::size_t startSample = 0) {
    std::vector<std::uint8_t> frame(protocol::kPCMFrameBytes);
    for (std::size_t i = 0; i < protocol::kPCMFrameBytes / 4; ++i) {
        const double t = static_cast<double>(startSample + i) / 48000.0;
        const auto sample = static_cast<std::int16_t>(std::lround(amplitude * 32767.0 * std::sin(2 * std::numbers::pi * hz * t)));
        const auto bits = static_cast<std::uint16_t>(sample);
        for (std::size_t c = 0; c < 2; ++c) {
            frame[i * 4 + c * 2] = static_cast<std::uint8_t>(bits & 0xFF);
            frame[i * 4 + c * 2 + 1] = static_cast<std::uint8_t>(bits >> 8);
        }
    }
    return frame;
}

// One edit of the channels group on the main queue, then the audio snapshot published with
// the channels in `resetting` restarting their sequences.
inline void publishChannels(EngineFixture& f, const std::function<void(ChannelsState&)>& change,
                            const std::set<VelvaneChannel>& resetting = {}, bool reanchor = false) {
    f.onMain([&](HostEngine& e) {
        e.edit(StateGroup::channels, [&](HostPublishedState& s) { change(s.channels); });
        e.channels().publishAudioSnapshot(resetting, reanchor);
    });
}

// Streams `source` on `channel` (its sequence restarts).
inline void stream(EngineFixture& f, VelvaneChannel channel, const protocol::VelvaneAudioSource& source) {
    publishChannels(
        f,
        [&](ChannelsState& c) {
            c.channels[protocol::rawValue(channel)].source = source;
            c.channels[protocol::rawValue(channel)].isStreaming = true;
        },
        {channel});
}

// What the party's core was handed for `channel`, oldest first (its last 50 frames).
inline std::vector<protocol::VelvaneAudioFrame> sentFrames(EngineFixture& f, VelvaneChannel channel) {
    auto core = f.read([](HostEngine& e) { return e.network(); });
    return network::HostNetworkCoreProbe(*core).recentFrames(channel);
}

// The lines of the day log that begin with `prefix`.
inline std::vector<std::string> logLinesStarting(const EngineFixture& f, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& line : f.logLines()) {
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    }
    return out;
}

}  // namespace velvane::engine::testing
