/*
 * Stands in for a service discovery daemon by keeping a shared record for each browse and
 * registration, with the event callbacks the caller passed. The caller owns only a handle; the
 * record and its alive flag stay here, so a test can still inspect them after the handle is gone.
 * Events go through the owner queue and the flag is tested when the task runs, not just when it is
 * posted. Availability watches are kept apart in a map and are called when the test brings the
 * daemon back. Nothing here takes a lock, apart from the atomic flags.
 */
#pragma once
// A DnsSdBackend for logic tests. It remembers every browse and registration; the test plays
// the daemon: it reports found names, confirms or refuses registrations and announces the
// daemon's return. Like the real backend, events are posted to the owner queue (run them by
// driving the test loop) and a destroyed handle's events are dropped.

#include "network/dns_sd_backend.h"
#include "platform/task_queue.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velvane::network::testing {

class FakeDnsSd final : public DnsSdBackend {
public:
    struct BrowseRecord {
        std::string type, domain;
        DnsSdBrowseEvents events;
        // The aggregate initialisation in browse() leaves this member out, so each record gets a
        // fresh flag of its own, true until its handle is destroyed.
        std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    };
    struct RegistrationRecord {
        std::string name, type, domain;
        std::uint16_t port = 0;
        DnsSdRegistrationEvents events;
        std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    };

    explicit FakeDnsSd(platform::TaskQueue& owner) : owner_(owner) {}

    std::unique_ptr<DnsSdBrowse> browse(const std::string& type, const std::string& domain,
                                        DnsSdBrowseEvents events) override {
        auto record = std::make_shared<BrowseRecord>(BrowseRecord{type, domain, std::move(events)});
        browses.push_back(record);
        if (!available) {
            // Posted rather than called, so the failure cannot reach the caller before browse()
            // has returned its handle. Capturing the record keeps its callbacks in existence until
            // the task has run.
            post(record->alive, [record] { record->events.onFailed(unavailableError()); });
        }
        return std::make_unique<Handle>(record->alive);
    }

    std::unique_ptr<DnsSdRegistration> publish(const std::string& name, const std::string& type,
                                               const std::string& domain, std::uint16_t port,
                                               DnsSdRegistrationEvents events) override {
        auto record = std::make_shared<RegistrationRecord>(RegistrationRecord{name, type, domain, port, std::move(events)});
        registrations.push_back(record);
        if (!available) {
            post(record->alive, [record] { record->events.onNotPublished(unavailableError()); });
        }
        return std::make_unique<Handle>(record->alive);
    }

    bool answers() const override { return available; }

    // Only stores the callback, even when the daemon is already available; it first runs at a
    // later comeBack().
    std::unique_ptr<DnsSdWatch> watchAvailability(std::function<void()> onAvailable) override {
        const auto id = nextWatch_++;
        watches_[id] = std::move(onAvailable);
        return std::make_unique<WatchHandle>(*this, id);
    }

    // --- the test's side of the daemon ---

    // Another host's service seen by every live browse.
    void announce(const std::string& name) {
        for (auto& b : browses) {
            // The flag is read twice: here to skip browses already dropped, and again in post()
            // for a handle destroyed before the queue gets to the task. The type and domain of the
            // browse are not compared.
            if (b->alive->load()) post(b->alive, [b, name] { b->events.onFound(name); });
        }
    }
    void confirm(const std::shared_ptr<RegistrationRecord>& r) {
        // Reports the name exactly as it was requested. With the handle already destroyed, nothing
        // is delivered.
        post(r->alive, [r] { r->events.onPublished(r->name); });
    }
    void refuse(const std::shared_ptr<RegistrationRecord>& r, DnsSdErrorKind kind = DnsSdErrorKind::nameConflict,
                int code = -8) {
        post(r->alive, [r, kind, code] { r->events.onNotPublished(DnsSdError{kind, code, "refused by test"}); });
    }
    // The daemon goes away: every live registration is withdrawn as unavailable.
    void goAway() {
        // Changed before the events are posted, so a caller that publishes again from
        // onNotPublished is refused as well. Browses get no event from this.
        available = false;
        for (auto& r : registrations) {
            if (r->alive->load()) post(r->alive, [r] { r->events.onNotPublished(unavailableError()); });
        }
    }
    void comeBack() {
        // Takes effect at once, while the watchers hear of it only when the queue runs. Earlier
        // browses and registrations are not replayed; a watcher has to make them again.
        available = true;
        owner_.post([this] {
            // Iterates over a copy because a callback may destroy its own or another watch, which
            // erases from the map. The copy also keeps the running function intact, and a watch
            // added meanwhile waits for the next return.
            auto copy = watches_;
            for (auto& [id, fn] : copy) {
                // Skips a watch that an earlier callback in this round has removed.
                if (watches_.count(id)) fn();
            }
        });
    }

    // The latest request, whether or not its handle still exists; null before the first one.
    [[nodiscard]] std::shared_ptr<RegistrationRecord> lastRegistration() const {
        return registrations.empty() ? nullptr : registrations.back();
    }
    // Live means the handle still exists: a registration that was refused or never confirmed is
    // included until its owner drops it.
    [[nodiscard]] std::vector<std::shared_ptr<RegistrationRecord>> liveRegistrations() const {
        std::vector<std::shared_ptr<RegistrationRecord>> out;
        for (auto& r : registrations) {
            if (r->alive->load()) out.push_back(r);
        }
        return out;
    }
    [[nodiscard]] std::size_t liveBrowses() const {
        std::size_t n = 0;
        for (auto& b : browses) n += b->alive->load() ? 1 : 0;
        return n;
    }
    [[nodiscard]] std::size_t watchCount() const { return watches_.size(); }

    static DnsSdError unavailableError() { return DnsSdError{DnsSdErrorKind::unavailable, -26, "Daemon not running"}; }

    bool available = true;
    // Records are only appended, so an index into either list stays valid and counts requests in
    // the order made.
    std::vector<std::shared_ptr<BrowseRecord>> browses;
    std::vector<std::shared_ptr<RegistrationRecord>> registrations;

private:
    // One class serves both kinds of request, since each handle does no more than end its record's
    // life.
    class Handle final : public DnsSdBrowse, public DnsSdRegistration {
    public:
        explicit Handle(std::shared_ptr<std::atomic<bool>> alive) : alive_(std::move(alive)) {}
        ~Handle() override { alive_->store(false); }

    private:
        std::shared_ptr<std::atomic<bool>> alive_;
    };
    class WatchHandle final : public DnsSdWatch {
    public:
        WatchHandle(FakeDnsSd& owner, std::uint64_t id) : owner_(owner), id_(id) {}
        // Reaches back into the fake, so the fake must outlive every watch handle it gave out.
        ~WatchHandle() override { owner_.watches_.erase(id_); }

    private:
        FakeDnsSd& owner_;
        std::uint64_t id_;
    };

    // The task holds the flag itself and not the fake, so a handle destroyed between posting and
    // running silences the event.
    void post(const std::shared_ptr<std::atomic<bool>>& alive, std::function<void()> fn) {
        owner_.post([alive, fn = std::move(fn)] {
            if (alive->load()) fn();
        });
    }

    platform::TaskQueue& owner_;
    // Ids are never reused, so the check in comeBack() cannot mistake a new watch for a removed
    // one.
    std::uint64_t nextWatch_ = 1;
    std::map<std::uint64_t, std::function<void()>> watches_;
};

}  // namespace velvane::network::testing
