#pragma once
// Which of a channel's frames each guest has had, so a replay to a guest that (re)joins a
// channel sends only what it has not: the frames after it last left that channel's live
// destinations, up to the moment it joined them again (later frames reach it live).
//
// Positions are those of RecentFrames; the network core records each change of the live
// destinations here with the edges RecentFrames::switchLive returned for it. Owning queue:
// the network queue. Ids come from the guest table, so the ledger is bounded by it; a guest
// that left every channel is forgotten once the history has moved past its leaving, or once
// its leaving is kForgetAfterNs old: frames remembered that long ago are due, and a replay
// leaves them out anyway.

#include "network/recent_frames.h"
#include "platform/clock.h"
#include "platform/sequence_checker.h"
#include "platform/task_queue.h"
#include "protocol/channel.h"
#include "protocol/uuid.h"

#include <array>
#include <optional>
#include <unordered_map>
#include <vector>

namespace velvane::network {

class ReplayLedger {
public:
    using Position = RecentFrames::Position;
    using Edges = RecentFrames::Edges;
    using Members = std::array<std::vector<protocol::Uuid>, RecentFrames::kChannels>;

    static constexpr platform::HostNanos kForgetAfterNs = 10'000'000'000;

    explicit ReplayLedger(platform::TaskQueue& netQueue) : queue_(netQueue) {}
    ReplayLedger(const ReplayLedger&) = delete;
    ReplayLedger& operator=(const ReplayLedger&) = delete;

    // The guests in each channel's live destinations since the change, at host time nowNs,
    // whose edges are given.
    void update(const Members& members, const Edges& edges, platform::HostNanos nowNs);

    // The positions a replay of the channel may send the guest: after `after`, up to `through`.
    // None when the guest is not in the channel's destinations or has had everything.
    struct Range {
        Position after = 0;
        Position through = 0;
    };
    [[nodiscard]] std::optional<Range> replayRange(const protocol::Uuid& guest, protocol::VelvaneChannel channel) const;

    // Forgets the guests in no channel whose leavings lie beyond the history (`edges`: each
    // channel's newest position now) or kForgetAfterNs before nowNs.
    void sweep(const Edges& edges, platform::HostNanos nowNs);
    [[nodiscard]] std::size_t size() const;

private:
    struct Span {
        bool member = false;
        Position joinedAt = 0;  // the edge at which the guest last joined the channel
        Position leftAt = 0;    // the edge at which it last left it (0: never)
        platform::HostNanos leftAtNs = 0;
    };
    using Spans = std::array<Span, RecentFrames::kChannels>;

    platform::TaskQueue& queue_;
    std::unordered_map<protocol::Uuid, Spans> spans_ VELVANE_GUARDED_BY(queue_);
};

}  // namespace velvane::network
