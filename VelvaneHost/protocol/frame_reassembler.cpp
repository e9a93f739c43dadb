/*
 * Turns audio packets into whole frames. Both add overloads hand over to addImpl, which sends a
 * single-packet frame straight to finish and gathers fragments in partials_, keyed by sequence,
 * until the last one arrives. Every completed frame passes through finish, which applies the size
 * rules of its codec. Pruning by age and eviction by count keep partials_ small, and both depend
 * on the caller's nowNs.
 */
#include "protocol/frame_reassembler.h"

#include <algorithm>

namespace velvane::protocol {

std::optional<VelvaneAudioFrame> FrameReassembler::add(const VelvaneAudioPacket& packet, std::uint64_t nowNs) {
    return addImpl(packet, std::vector<std::uint8_t>(packet.payload), nowNs);
}

std::optional<VelvaneAudioFrame> FrameReassembler::add(VelvaneAudioPacket&& packet, std::uint64_t nowNs) {
    // Only the payload is moved out; addImpl then reads just the header fields of packet, which
    // are still intact.
    std::vector<std::uint8_t> payload = std::move(packet.payload);
    return addImpl(packet, std::move(payload), nowNs);
}

std::optional<VelvaneAudioFrame> FrameReassembler::addImpl(const VelvaneAudioPacket& packet,
                                                           std::vector<std::uint8_t>&& payload,
                                                           std::uint64_t nowNs) {
    ++addCount_;
    // Runs before the packet is checked, so ignored packets also advance the count and trigger
    // pruning.
    if (addCount_ % 16 == 0 || partials_.size() > 24) pruneStale(nowNs);

    if (packet.codec >= 2 || packet.fragmentCount == 0 || packet.fragmentIndex >= packet.fragmentCount) {
        return std::nullopt;
    }
    if (packet.fragmentCount == 1) {
        return finish(packet.channel, packet.codec, packet.sequence, packet.presentationNs, std::move(payload));
    }

    // The partial is taken out of the map while it is worked on and goes back only if it is still
    // incomplete, so every return before that point discards it.
    Partial partial;
    if (auto it = partials_.find(packet.sequence); it != partials_.end()) {
        if (it->second.fragmentCount == packet.fragmentCount) partial = std::move(it->second);
        partials_.erase(it);
    }

    auto [slot, inserted] = partial.parts.try_emplace(packet.fragmentIndex);
    // A repeated index replaces its part, so the old size comes off first; otherwise duplicates
    // would inflate storedBytes.
    if (!inserted) partial.storedBytes -= slot->second.size();
    partial.storedBytes += payload.size();
    slot->second = std::move(payload);

    // 4000 bytes in 8 parts are charged 4000 + 512 = 4512, exactly the limit; the same bytes in 9
    // parts come to 4576 and are dropped.
    if (partial.storedBytes > kMaxFrameBytes || partial.chargedBytes() > kMaxPartialBytes) {
        // Larger than any real frame, or cut into more pieces than any sender uses.
        ++incompleteDropped_;
        return std::nullopt;
    }

    // Indices are distinct and below fragmentCount, so an equal size means that none is missing.
    // The map iterates in index order, which joins the parts correctly whatever order they arrived
    // in.
    if (partial.parts.size() == packet.fragmentCount) {
        std::vector<std::uint8_t> joined;
        joined.reserve(std::max(kPCMFrameBytes, partial.storedBytes));
        for (auto& [index, part] : partial.parts) joined.insert(joined.end(), part.begin(), part.end());
        return finish(packet.channel, packet.codec, packet.sequence, packet.presentationNs, std::move(joined));
    }

    // Stale partials go first, so eviction takes a live one only when needed. The current partial
    // is outside the map and cannot be evicted, and storing it leaves at most 64.
    if (partials_.size() > 32) pruneStale(nowNs);
    while (partials_.size() >= kMaxOpenPartials) evictOldestPartial();
    partial.channel = packet.channel;
    partial.presentationNs = packet.presentationNs;
    partial.fragmentCount = packet.fragmentCount;
    partial.lastSeen = nowNs;
    partials_.emplace(packet.sequence, std::move(partial));
    return std::nullopt;
}

void FrameReassembler::pruneStale(std::uint64_t nowNs) {
    for (auto it = partials_.begin(); it != partials_.end();) {
        // A fragment stamped after now (a clock that moved back) is not stale.
        const bool stale = nowNs >= it->second.lastSeen && nowNs - it->second.lastSeen >= kStaleNs;
        if (stale) {
            ++incompleteDropped_;
            it = partials_.erase(it);
        } else {
            ++it;
        }
    }
}

void FrameReassembler::evictOldestPartial() {
    // On an equal lastSeen the lowest sequence goes, because min_element returns the first minimum
    // in map order.
    auto oldest = std::min_element(partials_.begin(), partials_.end(), [](const auto& a, const auto& b) {
        return a.second.lastSeen < b.second.lastSeen;
    });
    if (oldest == partials_.end()) return;
    ++incompleteDropped_;
    partials_.erase(oldest);
}

std::optional<VelvaneAudioFrame> FrameReassembler::finish(std::uint8_t channel, std::uint8_t codec,
                                                          std::uint32_t sequence, std::uint64_t presentationNs,
                                                          std::vector<std::uint8_t> bytes) {
    bool accepted = false;
    if (codec == 1) {
        accepted = !bytes.empty() && bytes.size() <= kMaxFrameBytes;
    } else if (codec == 0) {
        // Half a frame, 1920 bytes, is the least accepted: 1919 is rejected, while 1920 gains 1920
        // zero bytes.
        if (bytes.size() >= kPCMFrameBytes / 2) {
            bytes.resize(kPCMFrameBytes, 0);  // pads a short frame with silence, cuts a long one
            accepted = true;
        }
    }
    if (!accepted) {
        ++incompleteDropped_;
        return std::nullopt;
    }
    return VelvaneAudioFrame{channel, codec, sequence, presentationNs, std::move(bytes)};
}

}  // namespace velvane::protocol
