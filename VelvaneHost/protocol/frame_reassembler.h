#pragma once
// Joins a DJ's audio packets back into whole frames. The host keeps one per DJ; it is used
// only on the network core's serial network queue and takes no lock. Host time (ns) is passed
// in by the caller.
//
// A packet with count 1 is a whole frame. Fragments of a sequence are collected in a partial
// until all `fragmentCount` indices are present; a fragment with another count for the same
// sequence starts the partial afresh; a repeated index replaces the earlier payload. A
// partial unchanged for 400 ms is given up when stale partials are pruned (every 16th packet,
// when more than 24 partials are open, and before storing into more than 32).
//
// Memory is bounded whatever a sender does: a partial is capped near one real frame. Its
// payload bytes, plus a fixed charge for each part it holds (so empty fragments are not
// free), may not pass kMaxPartialBytes; past that it is given up. At most 64 partials are
// kept open; past that the one heard from longest ago is given up. An Opus frame longer than
// 4,000 bytes (the host encoder's own limit) is rejected, never handed on. Every frame given
// up or rejected counts in incompleteDropped.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "protocol/audio_packet.h"

namespace velvane::protocol {

class FrameReassembler {
public:
    static constexpr std::uint64_t kStaleNs = 400'000'000;
    // The largest frame kept: a PCM16 frame is 3,840 bytes, an Opus packet at most 4,000.
    static constexpr std::size_t kMaxFrameBytes = 4000;
    // What each stored part costs besides its payload, and how many such charges a partial
    // may carry: a full frame cut into up to eight fragments still fits.
    static constexpr std::size_t kPartChargeBytes = 64;
    static constexpr std::size_t kMaxPartialBytes = kMaxFrameBytes + 8 * kPartChargeBytes;
    static constexpr std::size_t kMaxOpenPartials = 64;

    struct Partial {
        std::uint8_t channel = 0;
        std::uint64_t presentationNs = 0;
        std::uint8_t fragmentCount = 0;
        std::map<std::uint8_t, std::vector<std::uint8_t>> parts;  // fragment index -> payload
        std::size_t storedBytes = 0;                               // payload bytes of the parts
        std::uint64_t lastSeen = 0;                                // host ns of the last fragment

        [[nodiscard]] std::size_t chargedBytes() const noexcept { return storedBytes + parts.size() * kPartChargeBytes; }
    };

    // The completed frame, or nothing when the packet does not complete one, is ignored (codec
    // 2 or more, count 0, index not below count) or the frame is rejected by finish.
    [[nodiscard]] std::optional<VelvaneAudioFrame> add(const VelvaneAudioPacket& packet, std::uint64_t nowNs);
    [[nodiscard]] std::optional<VelvaneAudioFrame> add(VelvaneAudioPacket&& packet, std::uint64_t nowNs);

    // Drops the partials for which now - lastSeen is 400 ms or more.
    void pruneStale(std::uint64_t nowNs);

    // Checks and normalises a joined frame: Opus must be 1 to 4,000 bytes; PCM16 of 3840 bytes is
    // kept, 1920 to 3839 padded with zeros to 3840, more cut to 3840, fewer rejected. Other
    // codecs are rejected. A rejection counts in incompleteDropped.
    [[nodiscard]] std::optional<VelvaneAudioFrame> finish(std::uint8_t channel, std::uint8_t codec,
                                                          std::uint32_t sequence, std::uint64_t presentationNs,
                                                          std::vector<std::uint8_t> bytes);

    [[nodiscard]] std::uint32_t incompleteDropped() const noexcept { return incompleteDropped_; }
    [[nodiscard]] std::uint32_t addCount() const noexcept { return addCount_; }
    [[nodiscard]] std::size_t openPartials() const noexcept { return partials_.size(); }

private:
    std::optional<VelvaneAudioFrame> addImpl(const VelvaneAudioPacket& packet, std::vector<std::uint8_t>&& payload,
                                             std::uint64_t nowNs);
    void evictOldestPartial();

    std::map<std::uint32_t, Partial> partials_;  // by sequence
    std::uint32_t addCount_ = 0;                 // wraps
    std::uint32_t incompleteDropped_ = 0;        // wraps
};

}  // namespace velvane::protocol
