#pragma once
// EngineCore: what every part of the host engine shares, and nothing else: the environment
// with its queues and clocks, the published state (read it, edit one group), the state other
// queues read (EngineShared), the day log, the connection log and the party log, and the
// engine's lifetime for posted work. A part takes `EngineCore&` and, for what it needs of the
// other parts, a narrow interface of its own (declared in its header, implemented by the
// engine); no part knows the engine itself.
//
// Owning queue: main (logs from any queue). Made first and destroyed last by the engine.
//
// Lifetime: posted work holds the engine weakly, through weakTo(part) (made on the main queue:
// a weak pointer to the part that locks only while the engine is alive) or lifetime(). Work
// off the main queue only carries them; they are locked on the main queue.

#include "engine/engine_environment.h"
#include "engine/engine_shared.h"
#include "engine/published_state.h"
#include "network/connection_log.h"
#include "platform/sequence_checker.h"

#include <memory>
#include <string>
#include <utility>

namespace velvane::engine {

class EngineCore {
public:
    explicit EngineCore(HostEngineEnvironment environment);
    EngineCore(const EngineCore&) = delete;
    EngineCore& operator=(const EngineCore&) = delete;

    // Main queue: the engine's own shared owner, once it exists (posted work locks it).
    void setLifetime(std::weak_ptr<const void> owner) { lifetime_ = std::move(owner); }
    // Any queue: the engine's lifetime (expired once the engine is gone).
    [[nodiscard]] const std::weak_ptr<const void>& lifetime() const noexcept { return lifetime_; }
    // Main queue: a weak pointer to `part` (anything the engine owns) that locks only while the
    // engine lives.
    template <class T>
    [[nodiscard]] std::weak_ptr<T> weakTo(T& part) const {
        return std::shared_ptr<T>(std::const_pointer_cast<void>(lifetime_.lock()), &part);
    }

    // --- Published state (main queue) ---
    [[nodiscard]] const HostPublishedState& state() const { return published_.get(); }
    template <class Fn>
    void edit(StateGroup group, Fn&& fn) {
        published_.edit(group, std::forward<Fn>(fn));
    }
    void addObserver(EngineStateObserver* observer) { published_.addObserver(observer); }
    void removeObserver(EngineStateObserver* observer) { published_.removeObserver(observer); }
    [[nodiscard]] PublishedState& published() noexcept { return published_; }

    [[nodiscard]] const HostEngineEnvironment& environment() const noexcept { return env_; }
    [[nodiscard]] const EngineQueues& queues() const noexcept { return queues_; }
    [[nodiscard]] platform::TaskQueue& mainQueue() const noexcept { return env_.mainQueue; }
    [[nodiscard]] EngineShared& shared() const noexcept { return *shared_; }
    [[nodiscard]] const std::shared_ptr<EngineShared>& sharedOwner() const noexcept { return shared_; }

    // --- Logs ---
    // Any queue.
    void dayLog(const std::string& line) const { shared_->dayLog(line); }
    // Any queue: the day-log line at once; the in-memory line on the main queue.
    void appendConnectionLog(network::ConnectionLogStage stage, const std::string& detail);
    // Any queue: the in-memory line alone (on the main queue), for a caller that limits its
    // day-log lines itself.
    void showConnectionEvent(network::ConnectionLogStage stage, const std::string& detail);
    // Main queue; the newest 2000 events are kept.
    void logPartyEvent(const std::string& kind, const std::string& detail);

private:
    HostEngineEnvironment env_;
    EngineQueues queues_;
    const std::shared_ptr<EngineShared> shared_;
    PublishedState published_;
    std::weak_ptr<const void> lifetime_;
};

}  // namespace velvane::engine
