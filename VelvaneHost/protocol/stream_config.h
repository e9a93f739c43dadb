#pragma once
// The stream settings announced to guests and DJs (streamConfig, helloAck, djDecision).
// A plain value; equality compares every field. Its 13-byte wire form is written by
// WireWriter::appendStreamConfig and read by WireReader::readStreamConfig, which checks no
// value (an unknown codec byte passes through).

#include <cstddef>
#include <cstdint>

namespace velvane::protocol {

struct VelvaneStreamConfig {
    std::uint8_t codec = 0;              // VelvaneCodec raw value
    std::uint32_t bitrate = 0;           // Opus bit rate, bit/s
    std::uint8_t multicastMask = 0;      // channel mask of the channels sent to multicast groups
    std::uint8_t fec = 0;                // 1 when Opus in-band FEC is on
    std::uint32_t multicastBaseIPv4 = 0; // first octet in the high byte (239.255.77.1 = 0xEFFF4D01)
    std::uint16_t multicastPort = 0;

    friend bool operator==(const VelvaneStreamConfig&, const VelvaneStreamConfig&) = default;
};

inline constexpr std::size_t kStreamConfigWireBytes = 13;

// The network core's configuration for a new party: Opus at 144000 bit/s with FEC, no
// multicast channels, groups from 239.255.77.1 on port 48791.
[[nodiscard]] constexpr VelvaneStreamConfig defaultStreamConfig() noexcept {
    return VelvaneStreamConfig{1, 144000, 0, 1, 0xEFFF4D01u, 48791};
}

}  // namespace velvane::protocol
