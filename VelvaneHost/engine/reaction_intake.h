#pragma once
// Guest reactions on their way in: the owner of the reaction hub. Into the hub on the
// engine's reactions queue, the 0.25 s batch broadcast to every guest and DJ, the bubbles the
// host window shows, the summary the main queue asks for and the party's totals.
//
// Threads: reactions arrive on the network queue (arrive()) into an inbox that the reactions
// queue empties in one task per burst: a flood costs that queue one posted task while it is
// busy, not one per reaction. Every call into the hub runs on the reactions queue (the
// inbox's reactions, flush() and the posted reset and summary). takeBubbles() runs on the main
// queue; totals() on any queue reads the picture the reactions queue last published (after
// each burst of reactions and each reset). One lock guards the inbox, one the bubbles waiting
// for the main queue, another the totals.
//
// A flood of reactions never floods the main queue: only reactions the hub took make
// bubbles (it takes at most 512 per batch); at most kMaxWaiting per channel wait (older ones
// are dropped, since the window shows only the newest eight anyway); and at most one drain
// of them is posted to the main queue at a time, no sooner than kDrainInterval after the last.

#include "engine/engine_shared.h"
#include "extras/reaction_hub.h"
#include "network/host_guest_record.h"
#include "platform/mutex.h"
#include "platform/sequence_checker.h"
#include "platform/task_queue.h"
#include "protocol/reaction_wire.h"
#include "protocol/uuid.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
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

// The party's reaction totals as the hub last counted them (the end-of-party recap).
struct ReactionTotals {
    extras::ReactionRecap recap;
    std::int64_t lifetimeTotal = 0;
};

class ReactionIntake : public std::enable_shared_from_this<ReactionIntake> {
public:
    static constexpr std::size_t kMaxWaiting = 8;
    static constexpr std::chrono::milliseconds kDrainInterval{50};

    ReactionIntake(std::shared_ptr<EngineShared> shared, platform::TaskQueue& queue, platform::TaskQueue& main);
    ReactionIntake(const ReactionIntake&) = delete;
    ReactionIntake& operator=(const ReactionIntake&) = delete;

    using MainJob = std::function<void()>;

    // `drain` and `summary` are the main-queue jobs the caller hands in; each holds the engine
    // weakly and does nothing once it is gone.

    // Any queue (the network queue). One guest reaction, into the inbox; the reactions queue
    // takes it (see receive()) in arrival order, before any reset posted after it. A task to
    // empty the inbox is posted there unless one is already on its way.
    void arrive(const protocol::Uuid& guest, std::string_view emoji, std::uint8_t channel,
                const std::shared_ptr<const MainJob>& drain);
    // Reactions queue. The batch since the last flush to every guest and DJ, one copy, with the
    // listener counts; then `summary` is posted to the main queue. Nothing while reactions are
    // off or nothing is pending.
    void flush(const MainJob& summary);
    // Main queue (the drain). The waiting bubbles, oldest first, and the next drain may be posted.
    [[nodiscard]] std::vector<WaitingBubble> takeBubbles();

    // Main queue, as a party starts: the totals read empty at once; the hub is reset on the
    // reactions queue behind the reactions already posted.
    void postReset();
    // Any queue: the summary of `listeners` at the time of `nowNs`, made into `made` on the
    // reactions queue; then `done` is posted to the main queue.
    void postSummary(std::map<VelvaneChannel, std::int64_t> listeners, std::uint64_t nowNs,
                     std::shared_ptr<extras::VelvaneReactionSummary> made, MainJob done);
    // Any queue: the totals as last published.
    [[nodiscard]] std::shared_ptr<const ReactionTotals> totals() const;

    // Any queue: reactions the hub took and reactions it refused, since construction.
    [[nodiscard]] std::uint64_t acceptedCount() const;
    [[nodiscard]] std::uint64_t refusedCount() const;

private:
    struct Arrival {
        protocol::Uuid guest;
        std::string emoji;
        std::uint8_t channel = 0;
    };

    // Reactions queue. One guest reaction: into the hub while reactions are on; when the hub
    // took it, a bubble waits for the main queue and `drain` is posted there unless a drain is
    // already on its way.
    void receive(const protocol::Uuid& guest, const std::string& emoji, std::uint8_t channel, const MainJob& drain);
    // Reactions queue: every reaction in the inbox, oldest first, unless a reset took the
    // inbox since this task was posted (`round` is then behind).
    void takeInbox(std::uint64_t round);
    void receiveAll(std::vector<Arrival>& arrivals, const MainJob& drain);
    // Reactions queue: after the reactions already queued, the hub's totals are published.
    void postTotals();
    void publishTotals();

    const std::shared_ptr<EngineShared> shared_;
    platform::TaskQueue& queue_;
    platform::TaskQueue& main_;
    extras::VelvaneReactionHub hub_ VELVANE_GUARDED_BY(queue_){queue_};
    bool totalsPosted_ VELVANE_GUARDED_BY(queue_) = false;

    // Reactions waiting for the reactions queue, and the drain job they came with (every
    // caller's does the same). `inboxRound_` moves on at each reset, which takes the inbox
    // along: a take posted before it then leaves the later arrivals to the take after it.
    platform::Mutex inboxMutex_;
    std::vector<Arrival> inbox_ VELVANE_GUARDED_BY(inboxMutex_);
    std::shared_ptr<const MainJob> inboxDrain_ VELVANE_GUARDED_BY(inboxMutex_);
    bool takePosted_ VELVANE_GUARDED_BY(inboxMutex_) = false;
    std::uint64_t inboxRound_ VELVANE_GUARDED_BY(inboxMutex_) = 0;
    std::vector<Arrival> taken_ VELVANE_GUARDED_BY(queue_);  // the inbox's last contents; keeps its capacity

    mutable platform::Mutex totalsMutex_;
    std::shared_ptr<const ReactionTotals> totals_ VELVANE_GUARDED_BY(totalsMutex_) =
        std::make_shared<const ReactionTotals>();

    mutable platform::Mutex mutex_;
    std::deque<WaitingBubble> waiting_ VELVANE_GUARDED_BY(mutex_);  // at most kMaxWaiting per channel
    bool drainPosted_ VELVANE_GUARDED_BY(mutex_) = false;
    std::uint64_t lastDrainNs_ VELVANE_GUARDED_BY(mutex_) = 0;
    std::uint64_t accepted_ VELVANE_GUARDED_BY(mutex_) = 0;
    std::uint64_t refused_ VELVANE_GUARDED_BY(mutex_) = 0;
};

}  // namespace velvane::engine
