#pragma once
// Where the sync-check click's beat grid lies: the whole payload of syncCheckState, 18 bytes,
// little-endian, no padding. A plain value.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "protocol/wire_reader.h"
#include "protocol/wire_writer.h"

namespace velvane::protocol {

struct SyncCheckStateWire {
    static constexpr std::size_t kWireBytes = 18;

    std::uint8_t channel = 255;      // channel carrying the sync check; 255 for none
    std::uint8_t streaming = 0;      // 1 while that channel streams the sync check
    std::uint64_t startHostNs = 0;   // host time at which beat 0 is heard; 0 before the source starts
    std::uint32_t bpm = 60;
    std::uint32_t beatCount = 0;

    void write(WireWriter& writer) const;
    // Nothing when fewer than 18 bytes remain.
    [[nodiscard]] static std::optional<SyncCheckStateWire> read(WireReader& reader);

    friend bool operator==(const SyncCheckStateWire&, const SyncCheckStateWire&) = default;
};

}  // namespace velvane::protocol
