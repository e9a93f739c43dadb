#pragma once
// The DJ's local lists: floating reaction bubbles and the song requests of its channel. Pure
// functions over plain values; the engine applies them on its main queue.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "extras/reaction_summary.h"
#include "extras/song_request_item.h"
#include "protocol/reaction_wire.h"
#include "platform/clock.h"
#include "protocol/song_request_wire.h"

namespace velvane::dj {

inline constexpr std::size_t kMaxReactionBubbles = 12;
// The DJ keeps the highest-ranked requests only: the host has no limit on how many guests ask.
inline constexpr std::size_t kMaxDJSongRequests = 100;

// Each emoji's count summed over every channel.
[[nodiscard]] std::map<std::string, std::int64_t> reactionTotals(
    const std::vector<protocol::VelvaneReactionCount>& reactions);
// The entries of one channel, in list order.
[[nodiscard]] std::vector<protocol::VelvaneReactionCount> reactionsOn(
    const std::vector<protocol::VelvaneReactionCount>& reactions, protocol::VelvaneChannel channel);

// Drops the bubbles whose age (now - born) reached their duration; the others keep their order.
void pruneReactionBubbles(std::vector<extras::HostReactionBubble>& bubbles, platform::WallTime now);

// Drops bubbles whose age reached their duration, then adds up to 3 per valid item (1 for a
// count of 0) on channels 0 to 2 with a valid emoji, keeping the newest 12. random01 gives
// uniform values in [0, 1]; serial is the last id handed out and advances.
void addReactionBubbles(std::vector<extras::HostReactionBubble>& bubbles,
                        const std::vector<protocol::VelvaneReactionCount>& items, platform::WallTime now,
                        std::uint64_t& serial, const std::function<double()>& random01);

// Applies one host record to the local list of a DJ on `channel` (none: every channel).
// Entries are told apart by channel and request key (track id, or title and artist for
// title-only requests). The list stays ranked, higher count first, entries of equal count in
// the order they reached it: a request is inserted at its rank (an update moves only as far as
// its new count takes it past others). It holds at most kMaxDJSongRequests entries: a new
// request that would rank last in a full list is not taken, and one that ranks higher pushes
// the last entry out. Returns whether the list changed.
bool applySongRequestRecord(std::vector<extras::SongRequestItem>& list, const protocol::SongRequestWire& record,
                            std::optional<protocol::VelvaneChannel> channel);

// Removes the entries with the item's channel and key.
void removeSongRequest(std::vector<extras::SongRequestItem>& list, const extras::SongRequestItem& item);

}  // namespace velvane::dj
