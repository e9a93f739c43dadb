#pragma once
// DJCrowdDesk: the crowd as the booth shows it and what the DJ does with it: listener counts,
// reactions (totals, the ranked order, the floating bubbles), the channel's guests, their song
// requests (approve, skip, clear) and moderation (mute, kick, resync one guest, resync
// everyone at most every 10 s of host time). Every request to the host is one datagram sent
// once.
//
// Owning queue: main.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dj/role/dj_engine_core.h"
#include "dj/role/dj_intake.h"
#include "dj/role/dj_link.h"
#include "extras/song_request_item.h"
#include "protocol/dj_wire.h"
#include "protocol/uuid.h"

namespace velvane::dj {

class DJCrowdDesk final : public DJCrowdMessages {
public:
    DJCrowdDesk(DJEngineCore& core, DJLink& link);
    DJCrowdDesk(const DJCrowdDesk&) = delete;
    DJCrowdDesk& operator=(const DJCrowdDesk&) = delete;

    // --- Song requests on the DJ's channel ---
    void approveSongRequest(const extras::SongRequestItem& item);
    void skipSongRequest(const extras::SongRequestItem& item);
    void clearSongRequests();

    // --- Moderation ---
    void toggleGuestMute(const protocol::DJGuestWire& row);
    void kickGuest(const protocol::Uuid& guestID);
    void hardResyncGuest(const protocol::Uuid& guestID);
    // At most one request every 10 s of host time (monotonic: a change of the date neither
    // shortens nor stretches the pause); inside the pause nothing is sent.
    void resyncEveryone();
    // Host time at which the pause after the last resync-everyone ends; none before the first
    // request and after leaving the seat.
    [[nodiscard]] std::optional<platform::HostNanos> everyoneResyncPauseEndsNs() const;
    [[nodiscard]] bool everyoneResyncPaused() const;

    // --- Reactions ---
    // Drops the bubbles whose age reached their duration and publishes the crowd group.
    void pruneReactionBubbles();
    [[nodiscard]] std::map<std::string, std::int64_t> reactionTotals() const;
    [[nodiscard]] std::vector<protocol::VelvaneReactionCount> reactions(protocol::VelvaneChannel channel) const;

    // The seat was left: the crowd starts afresh (the caller publishes).
    void left();

    // DJCrowdMessages.
    void channelInfo(const protocol::DJChannelInfoWire& info) override;
    void crowdSnapshot(const protocol::VelvaneCrowdSnapshot& snapshot) override;
    void reactionBatch(const std::vector<protocol::VelvaneReactionCount>& items) override;
    void songRequest(const protocol::SongRequestWire& record) override;

private:
    void resolveSongRequest(const extras::SongRequestItem& item, std::uint8_t action);

    DJEngineCore& core_;
    platform::TaskQueue& main_;
    DJLink& link_;
    std::optional<platform::HostNanos> everyoneResyncPauseEndsNs_ VELVANE_GUARDED_BY(main_);
    std::uint64_t reactionLastRankNs_ VELVANE_GUARDED_BY(main_) = 0;
    std::uint64_t reactionBubbleSerial_ VELVANE_GUARDED_BY(main_) = 0;
};

}  // namespace velvane::dj
