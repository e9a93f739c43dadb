#pragma once
// The body of songRequest in every direction: a guest's request, the host's state of an
// entry, a DJ's approval, skip or clearing. 30 to 134 bytes. A plain value compared on all
// eight fields.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "protocol/uuid.h"
#include "protocol/wire_reader.h"
#include "protocol/wire_writer.h"

namespace velvane::protocol {

struct SongRequestWire {
    static constexpr std::size_t kTitleLimit = 48;
    static constexpr std::size_t kArtistLimit = 32;
    static constexpr std::size_t kNameLimit = 24;

    // action byte: 0 request, 1 done, 2 remove, 3 approve, 4 clear, 5 and up unknown.
    static constexpr std::uint8_t kActionRequest = 0;
    static constexpr std::uint8_t kActionDone = 1;
    static constexpr std::uint8_t kActionRemove = 2;
    static constexpr std::uint8_t kActionApprove = 3;
    static constexpr std::uint8_t kActionClear = 4;
    static constexpr std::uint8_t kActionUnknown = 5;

    Uuid guestID;
    std::uint8_t channel = 0;
    std::uint8_t action = 0;
    std::uint64_t trackID = 0;  // 0 for a request by title and artist only
    std::uint8_t count = 0;
    std::string title;
    std::string artist;
    std::string name;

    // The action as 0 to 4, any byte of 5 or more as 5.
    [[nodiscard]] std::uint8_t actionCode() const noexcept { return action < kActionUnknown ? action : kActionUnknown; }

    void encode(WireWriter& writer) const;
    // The UUID, then at least 11 bytes, then three texts (48, 32, 24 bytes) that must read.
    [[nodiscard]] static std::optional<SongRequestWire> decode(WireReader& reader);

    friend bool operator==(const SongRequestWire&, const SongRequestWire&) = default;
};

}  // namespace velvane::protocol
