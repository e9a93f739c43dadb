#pragma once
// Guest reactions on their way in: into the reaction hub on the engine's reactions queue,
// the 0.25 s batch broadcast to every guest and DJ, and the bubbles the host window shows.
//
// Threads: receive() and flush() run on the reactions queue; takeBubbles() on the main
// queue. One lock guards the bubbles waiting for the main queue; the hub has its own.
//
// A flood of reactions never floods the main queue: only reactions the hub took make
// bubbles (it takes at most 512 per batch); at most kMaxWaiting per channel wait (older ones
// are dropped, since the window shows only the newest eight anyway); and at most one drain
// of them is posted to the main queue at a time, no sooner than kDrainInterval after the last.

#include "engine/engine_shared.h"
#include "network/host_guest_record.h"
#include "platform/mutex.h"
#include "platform/task_queue.h"
#include "protocol/reaction_wire.h"
#include "protocol/uuid.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velvane::engine {

using protocol::VelvaneChannel;

// Listener counts for the wire from the core's guest records: guests without a channel are not
// counted, muted ones are; each count clamped to 0...65535.
[[nodiscard]] protocol::VelvaneCrowdSnapshot crowdCountsOf(const std::vector<network::HostGuestRecord>& records);

struct WaitingBubble {
    std::string emoji;  // as the hub stored it (sanitized)
    VelvaneChannel channel = VelvaneChannel::red;
};

class ReactionIntake {
public:
    static constexpr std::size_t kMaxWaiting = 8;
    static constexpr std::chrono::milliseconds kDrainInterval{50};

    ReactionIntake(std::shared_ptr<EngineShared> shared, platform::TaskQueue& main);
    ReactionIntake(const ReactionIntake&) = delete;
    ReactionIntake& operator=(const ReactionIntake&) = delete;

    using MainJob = std::function<void()>;

    // `drain` and `summary` are the main-queue jobs the caller hands in; each holds the engine
    // weakly and does nothing once it is gone.

    // Reactions queue. One guest reaction: into the hub while reactions are on; when the hub
    // took it, a bubble waits for the main queue and `drain` is posted there unless a drain is
    // already on its way.
    void receive(const protocol::Uuid& guest, const std::string& emoji, std::uint8_t channel, const MainJob& drain);
    // Reactions queue. The batch since the last flush to every guest and DJ, one copy, with the
    // listener counts; then `summary` is posted to the main queue. Nothing while reactions are
    // off or nothing is pending.
    void flush(const MainJob& summary);
    // Main queue (the drain). The waiting bubbles, oldest first, and the next drain may be posted.
    [[nodiscard]] std::vector<WaitingBubble> takeBubbles();

    // Any queue: reactions the hub took and reactions it refused, since construction.
    [[nodiscard]] std::uint64_t acceptedCount() const;
    [[nodiscard]] std::uint64_t refusedCount() const;

private:
    const std::shared_ptr<EngineShared> shared_;
    platform::TaskQueue& main_;

    mutable platform::Mutex mutex_;
    std::deque<WaitingBubble> waiting_ VELVANE_GUARDED_BY(mutex_);  // at most kMaxWaiting per channel
    bool drainPosted_ VELVANE_GUARDED_BY(mutex_) = false;
    std::uint64_t lastDrainNs_ VELVANE_GUARDED_BY(mutex_) = 0;
    std::uint64_t accepted_ VELVANE_GUARDED_BY(mutex_) = 0;
    std::uint64_t refused_ VELVANE_GUARDED_BY(mutex_) = 0;
};

}  // namespace velvane::engine
