#pragma once
// The Crowd Queue records carried by queueSearchResults (songs) and queueState (the whole
// queue as guests see it). Plain values compared field by field. Writers never fail (texts are
// cut on character boundaries, the up-next list to six items); readers reject a record whole
// on any short, over-long or invalid field and may then leave the reader anywhere.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/uuid.h"
#include "protocol/wire_reader.h"
#include "protocol/wire_writer.h"

namespace velvane::protocol {

// One song of the music folder: 22 to 102 bytes.
struct CrowdQueueSongWire {
    static constexpr std::size_t kTitleLimit = 48;
    static constexpr std::size_t kArtistLimit = 32;
    static constexpr std::size_t kMaxWireBytes = 16 + 4 + 1 + kTitleLimit + 1 + kArtistLimit;

    Uuid id;
    std::uint32_t durationMs = 0;
    std::string title;
    std::string artist;

    // id, durationMs, title cut to 48 bytes, artist cut to 32 bytes.
    void encode(WireWriter& writer) const;
    [[nodiscard]] static std::optional<CrowdQueueSongWire> decode(WireReader& reader);

    friend bool operator==(const CrowdQueueSongWire&, const CrowdQueueSongWire&) = default;
};

// One queued song with its score and who added it: 41 to 145 bytes.
struct CrowdQueueItemWire {
    static constexpr std::size_t kNameLimit = 24;

    CrowdQueueSongWire song;
    std::int16_t score = 0;  // up votes minus down votes
    Uuid addedBy;
    std::string addedByName;

    // Up votes minus down votes limited to the signed 16-bit range.
    [[nodiscard]] static std::int16_t clampedScore(std::int64_t up, std::int64_t down) noexcept;

    void encode(WireWriter& writer) const;
    // The song, then at least 19 bytes (score, addedBy, the name's length byte).
    [[nodiscard]] static std::optional<CrowdQueueItemWire> decode(WireReader& reader);

    friend bool operator==(const CrowdQueueItemWire&, const CrowdQueueItemWire&) = default;
};

// The payload of queueState.
struct CrowdQueueStateWire {
    static constexpr std::uint8_t kFlagEnabled = 0x01;     // a channel has the Crowd Queue as source
    static constexpr std::uint8_t kFlagNowPlaying = 0x02;  // a now-playing item follows
    static constexpr std::uint8_t kFlagLibraryReady = 0x04;
    static constexpr std::uint8_t kFlagStreaming = 0x08;
    static constexpr std::size_t kMaxUpNextWritten = 6;
    static constexpr std::size_t kMessageByteCap = 1200;

    std::uint8_t channel = 255;  // 255 when no channel plays the Crowd Queue
    std::uint8_t flags = 0;
    std::optional<CrowdQueueItemWire> nowPlaying;
    std::vector<CrowdQueueItemWire> upNext;  // play order; at most 6 are written

    // channel, flags (bit 0x02 recomputed from nowPlaying), the now-playing item, the count
    // and at most 6 up-next items, stopping before an item would take the message past 1200
    // bytes (reserving 11 bytes, or 211 with a now-playing item).
    void encode(WireWriter& writer) const;
    // Needs 3 bytes; reads the now-playing item when bit 0x02 is set, then any count of
    // items up to 255.
    [[nodiscard]] static std::optional<CrowdQueueStateWire> decode(WireReader& reader);

    friend bool operator==(const CrowdQueueStateWire&, const CrowdQueueStateWire&) = default;
};

}  // namespace velvane::protocol
