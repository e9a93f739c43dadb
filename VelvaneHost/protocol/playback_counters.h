#pragma once
// PlaybackCounters: the seven playback counters a guest reports in its stream status, in the
// order they travel (each a little-endian uint32 after the buffer depth); a report too short to
// carry them leaves them 0.
//
// The stream-status message, the network core's guest record and the host window's quality
// line all hold them through this one struct, under these names.

#include <cstdint>

namespace velvane::protocol {

struct PlaybackCounters {
    std::uint32_t framesPlayed = 0;
    std::uint32_t concealed = 0;
    std::uint32_t late = 0;
    std::uint32_t dropped = 0;
    std::uint32_t underruns = 0;
    std::uint32_t driftCorrections = 0;
    std::uint32_t renderStalls = 0;

    bool operator==(const PlaybackCounters&) const = default;
};

}  // namespace velvane::protocol
