/*
 * Publishes, browses and resolves DNS-SD services through one Avahi client, which all requests
 * reach by way of a Shared object. A request makes a heap record whose address Avahi gets as
 * userdata; the record then moves into the returned handle, which frees the Avahi object and
 * clears the alive flag when it goes. The callbacks copy what they need out of the record and post
 * it, so a result reaches the owner only while that flag is set. clientCallback drives recovery:
 * it parks or fails registrations as the daemon's state changes and has a lost client replaced
 * through the retry timeout. Failed browses and registrations are not started again here; the
 * caller makes new ones, for which the availability watches give the cue.
 */
#include "network/avahi_dns_sd.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>

#include <atomic>
#include <list>
#include <map>
#include <utility>

namespace velvane::network {
namespace {

// How often to try again to reach the system bus when even that is missing. A client that
// reached the bus waits for the daemon by itself (AVAHI_CLIENT_NO_FAIL).
constexpr unsigned kRetryClientMs = 5000;

using Alive = std::shared_ptr<std::atomic<bool>>;

// Strips every trailing dot, so "_http._tcp." becomes "_http._tcp" and "local." becomes "local".
// Text made of dots alone ends up empty.
std::string withoutTrailingDot(std::string text) {
    while (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// Sorts Avahi's codes by what the owner can do about them: pick another name, wait for the daemon,
// or give up. A code not listed, such as one for a malformed service type, counts as failed.
DnsSdErrorKind kindFor(int code) noexcept {
    switch (code) {
        case AVAHI_ERR_COLLISION: return DnsSdErrorKind::nameConflict;
        case AVAHI_ERR_NO_DAEMON:
        case AVAHI_ERR_DISCONNECTED:
        case AVAHI_ERR_DBUS_ERROR:
        case AVAHI_ERR_BAD_STATE: return DnsSdErrorKind::unavailable;
        default: return DnsSdErrorKind::failed;
    }
}

DnsSdError errorFor(int code) { return DnsSdError{kindFor(code), code, avahi_strerror(code)}; }

// Forces the kind to unavailable whatever the code is. AVAHI_ERR_NO_MEMORY, set when no poll could
// be made, would come out of kindFor as failed, although to the owner the whole service is
// missing.
DnsSdError unavailableError(int code) {
    return DnsSdError{DnsSdErrorKind::unavailable, code, avahi_strerror(code)};
}

}  // namespace

// Everything below is guarded by the poll's lock (held by Avahi around its callbacks, and by
// the owner's calls), except `owner`, `poll` and `watches`, which are set once or touched on
// the owner queue only.
struct AvahiDnsSd::Shared {
    // The strings and port are kept for the life of the record because a registration can be made
    // more than once: each time the daemon has re-registered its host name, startRegistration
    // reads them again.
    struct Registration {
        Shared* shared = nullptr;
        std::string name, type, domain;
        std::uint16_t port = 0;
        DnsSdRegistrationEvents events;
        // Shared with the posted tasks, so the flag can still be read after the record itself has
        // been destroyed.
        Alive alive = std::make_shared<std::atomic<bool>>(true);
        AvahiEntryGroup* group = nullptr;
        bool waiting = false;  // for the daemon to reach the running state
        bool done = false;     // refused or withdrawn; nothing more will be reported
    };
    struct Browse {
        Shared* shared = nullptr;
        std::string type, domain;
        // A record fills either the by-name callback or the two instance callbacks below;
        // browseCallback tests each before calling it, so one callback serves both kinds of
        // browse.
        DnsSdBrowseEvents events;  // onFound by name (plain browse) and onFailed
        // Record by record (browseInstances); onFound by name is unset then.
        std::function<void(const DnsSdInstanceRecord& record)> onInstanceFound;
        std::function<void(const DnsSdInstanceRecord& record)> onInstanceRemoved;
        Alive alive = std::make_shared<std::atomic<bool>>(true);
        AvahiServiceBrowser* browser = nullptr;
    };
    // Owner queue only.
    struct Watches {
        std::uint64_t nextId = 1;
        std::map<std::uint64_t, std::function<void()>> handlers;
    };

    explicit Shared(platform::TaskQueue& ownerQueue) : owner(ownerQueue) {}
    ~Shared();

    // The flag is tested when the task runs, not when it is posted. Handles are destroyed on the
    // same queue, so a task runs either wholly before its handle goes or finds the flag false and
    // does nothing.
    void post(const Alive& alive, std::function<void()> fn) {
        // The task must not capture Shared: were it the last holder, the time at which Avahi's
        // thread is stopped would depend on the queue. It carries only the flag and the copied
        // values.
        owner.post([alive, fn = std::move(fn)] {
            if (alive->load()) fn();
        });
    }
    // The handlers are read when the task runs, so a watch added after the post but before that
    // moment is called too. A watch added by one of the handlers is not in the id list and waits
    // for the next round.
    void postAvailable() {
        owner.post([w = watches] {
            // A handler may drop watches; call only those still present.
            std::vector<std::uint64_t> ids;
            for (const auto& [id, fn] : w->handlers) ids.push_back(id);
            for (auto id : ids) {
                auto it = w->handlers.find(id);
                if (it != w->handlers.end() && it->second) it->second();
            }
        });
    }

    // True also while the daemon is registering its host name or has a collision: browsing and
    // resolving may start then, while startRegistration waits for the running state. Callers hold
    // the poll's lock or run on Avahi's thread.
    [[nodiscard]] bool connected() const noexcept {
        return client != nullptr && state != AVAHI_CLIENT_CONNECTING && state != AVAHI_CLIENT_FAILURE;
    }
    // Without a client the stored reason of the last failure is given. With a client that is not
    // connected, the daemon is what is missing.
    [[nodiscard]] int unavailableCode() const noexcept {
        return client == nullptr ? clientError : AVAHI_ERR_NO_DAEMON;
    }

    void createClient();
    void scheduleClientRetry(unsigned ms);
    void startRegistration(Registration& r);
    void failRegistration(Registration& r, const DnsSdError& error);
    void startBrowse(Browse& b);

    static void clientCallback(AvahiClient* c, AvahiClientState state, void* userdata);
    static void groupCallback(AvahiEntryGroup* g, AvahiEntryGroupState state, void* userdata);
    static void browseCallback(AvahiServiceBrowser* b, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                               const char* name, const char* type, const char* domain, AvahiLookupResultFlags,
                               void* userdata);
    static void retryCallback(AvahiTimeout* t, void* userdata);

    platform::TaskQueue& owner;
    // Stays null when the poll could not be created; pollStarted is then false too, and that is
    // the flag the other methods test before they lock or use it.
    AvahiThreadedPoll* poll = nullptr;
    bool pollStarted = false;
    std::shared_ptr<Watches> watches = std::make_shared<Watches>();

    AvahiClient* client = nullptr;
    AvahiClientState state = AVAHI_CLIENT_CONNECTING;
    // Meaningful only while client is null; it starts with a real error code so that a report made
    // from it never says success.
    int clientError = AVAHI_ERR_NO_DAEMON;
    AvahiTimeout* retryTimeout = nullptr;
    std::list<Registration*> registrations;
    std::list<Browse*> browses;
};

namespace {

// Holds Avahi's lock for a scope. Without a running thread there is nothing to exclude, and the
// poll may be null, so it does nothing. Avahi's callbacks must not use it, since they already run
// with the lock held.
class PollLock {
public:
    explicit PollLock(AvahiDnsSd::Shared& s) : s_(s) {
        if (s_.pollStarted) avahi_threaded_poll_lock(s_.poll);
    }
    ~PollLock() {
        if (s_.pollStarted) avahi_threaded_poll_unlock(s_.poll);
    }
    PollLock(const PollLock&) = delete;
    PollLock& operator=(const PollLock&) = delete;

private:
    AvahiDnsSd::Shared& s_;
};

class AvahiRegistrationHandle final : public DnsSdRegistration {
public:
    AvahiRegistrationHandle(std::shared_ptr<AvahiDnsSd::Shared> shared,
                            std::unique_ptr<AvahiDnsSd::Shared::Registration> record)
        : shared_(std::move(shared)), record_(std::move(record)) {}
    // Frees the group, which withdraws the service, and takes the record off the list under one
    // lock, so clientCallback never walks a list with a dying record in it.
    ~AvahiRegistrationHandle() override {
        {
            PollLock lock(*shared_);
            if (record_->group != nullptr) avahi_entry_group_free(record_->group);
            record_->group = nullptr;
            shared_->registrations.remove(record_.get());
        }
        // Silences the tasks that were posted before the lock was taken and still wait in the
        // owner queue.
        record_->alive->store(false);
    }

private:
    std::shared_ptr<AvahiDnsSd::Shared> shared_;
    std::unique_ptr<AvahiDnsSd::Shared::Registration> record_;
};

class AvahiBrowseHandle final : public DnsSdBrowse {
public:
    AvahiBrowseHandle(std::shared_ptr<AvahiDnsSd::Shared> shared, std::unique_ptr<AvahiDnsSd::Shared::Browse> record)
        : shared_(std::move(shared)), record_(std::move(record)) {}
    // Once the browser is freed under the lock, browseCallback can no longer be entered with this
    // record as its userdata, so the record may be destroyed after the body ends.
    ~AvahiBrowseHandle() override {
        {
            PollLock lock(*shared_);
            if (record_->browser != nullptr) avahi_service_browser_free(record_->browser);
            record_->browser = nullptr;
            shared_->browses.remove(record_.get());
        }
        record_->alive->store(false);
    }

private:
    std::shared_ptr<AvahiDnsSd::Shared> shared_;
    std::unique_ptr<AvahiDnsSd::Shared::Browse> record_;
};

class AvahiWatchHandle final : public DnsSdWatch {
public:
    AvahiWatchHandle(std::shared_ptr<AvahiDnsSd::Shared::Watches> watches, std::uint64_t id)
        : watches_(std::move(watches)), id_(id) {}
    // Needs no lock, as the handlers are touched on the owner queue only. It holds just the
    // Watches, so it works even after Shared has gone.
    ~AvahiWatchHandle() override { watches_->handlers.erase(id_); }

private:
    std::shared_ptr<AvahiDnsSd::Shared::Watches> watches_;
    std::uint64_t id_;
};

}  // namespace

// Runs when the backend and the handles that share this object have all let go. No lock may be
// held here, because the thread being joined may need it to finish its current round.
AvahiDnsSd::Shared::~Shared() {
    // Stopping joins Avahi's thread, so no callback runs while the objects go.
    if (pollStarted) avahi_threaded_poll_stop(poll);
    for (auto* r : registrations) r->group = nullptr;  // freed with the client
    for (auto* b : browses) b->browser = nullptr;
    const AvahiPoll* api = poll ? avahi_threaded_poll_get(poll) : nullptr;
    // The timeout and the client's own watches live in the poll, so both must go before the poll
    // is freed.
    if (retryTimeout != nullptr && api != nullptr) api->timeout_free(retryTimeout);
    if (client != nullptr) avahi_client_free(client);
    if (poll != nullptr) avahi_threaded_poll_free(poll);
}

// Must run on Avahi's thread, or before that thread starts. With AVAHI_CLIENT_NO_FAIL a missing
// daemon still gives a client, in the connecting state; null means that not even the bus could be
// reached or that the call failed otherwise.
void AvahiDnsSd::Shared::createClient() {
    int error = 0;
    AvahiClient* created = avahi_client_new(avahi_threaded_poll_get(poll), AVAHI_CLIENT_NO_FAIL, &clientCallback,
                                            this, &error);
    if (created == nullptr) {
        // clientCallback may have stored a pointer during the call that just failed, so it is
        // cleared rather than left as it was.
        client = nullptr;
        state = AVAHI_CLIENT_FAILURE;
        // Puts a real error in place of 0, so that the owner is not told of a failure whose code
        // means success.
        clientError = error != 0 ? error : AVAHI_ERR_DBUS_ERROR;
        scheduleClientRetry(kRetryClientMs);
        return;
    }
    client = created;
    state = avahi_client_get_state(created);
}

// One timeout is made on first use and re-armed after that, so a later call replaces the pending
// time instead of adding a second retry. With ms = 0 it fires in the poll's next round, with 5000
// about five seconds from now.
void AvahiDnsSd::Shared::scheduleClientRetry(unsigned ms) {
    const AvahiPoll* api = avahi_threaded_poll_get(poll);
    timeval when{};
    // Gives the current time plus ms; the last argument is the random spread, none here.
    avahi_elapse_time(&when, ms, 0);
    if (retryTimeout == nullptr) {
        retryTimeout = api->timeout_new(api, &when, &retryCallback, this);
    } else {
        api->timeout_update(retryTimeout, &when);
    }
}

// Runs on Avahi's thread from the timeout, outside any client callback, which is what allows the
// old client to be freed here. If the new client cannot be made either, createClient arms the same
// timeout again, which gives the steady retry.
void AvahiDnsSd::Shared::retryCallback(AvahiTimeout* t, void* userdata) {
    auto& s = *static_cast<Shared*>(userdata);
    const AvahiPoll* api = avahi_threaded_poll_get(s.poll);
    api->timeout_update(t, nullptr);  // disarm until needed again
    if (s.client != nullptr) {
        avahi_client_free(s.client);
        s.client = nullptr;
    }
    s.createClient();
}

// Ends a registration for good: with done set, neither clientCallback nor groupCallback acts on it
// again. It frees the group, so it must not be called from groupCallback. The list is left alone,
// which lets clientCallback call it while walking that list.
void AvahiDnsSd::Shared::failRegistration(Registration& r, const DnsSdError& error) {
    if (r.group != nullptr) {
        avahi_entry_group_free(r.group);
        r.group = nullptr;
    }
    r.waiting = false;
    r.done = true;
    // The events are copied into the task because the handle may destroy the record before the
    // queue gets to it.
    post(r.alive, [events = r.events, error] {
        if (events.onNotPublished) events.onNotPublished(error);
    });
}

// Called by publish and again by clientCallback for waiting records. There are three ways out:
// failed at once, parked until the daemon runs, or committed, in which case success is reported
// later by groupCallback.
void AvahiDnsSd::Shared::startRegistration(Registration& r) {
    if (!connected()) {
        failRegistration(r, unavailableError(unavailableCode()));
        return;
    }
    if (state != AVAHI_CLIENT_S_RUNNING) {
        r.waiting = true;  // the daemon is still registering its own host name
        return;
    }
    r.waiting = false;
    r.group = avahi_entry_group_new(client, &groupCallback, &r);
    if (r.group == nullptr) {
        failRegistration(r, errorFor(avahi_client_errno(client)));
        return;
    }
    // The null host stands for the daemon's own host name, and the last null ends an empty list of
    // TXT strings. The service is offered on all interfaces and for both IP versions.
    int result = avahi_entry_group_add_service(r.group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, static_cast<AvahiPublishFlags>(0),
                                               r.name.c_str(), r.type.c_str(), r.domain.c_str(), nullptr, r.port,
                                               nullptr);
    // Entries stay unpublished until the group is committed, and the commit is tried only if the
    // service was accepted. A negative result from either step ends up in the same failure report.
    if (result >= 0) result = avahi_entry_group_commit(r.group);
    if (result < 0) failRegistration(r, errorFor(result));
}

// Tried once per browse. A failure is posted rather than called, so it cannot run while the poll's
// lock is held here.
void AvahiDnsSd::Shared::startBrowse(Browse& b) {
    if (!connected()) {
        post(b.alive, [events = b.events, error = unavailableError(unavailableCode())] {
            if (events.onFailed) events.onFailed(error);
        });
        return;
    }
    b.browser = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, b.type.c_str(), b.domain.c_str(),
                                          static_cast<AvahiLookupFlags>(0), &browseCallback, &b);
    if (b.browser == nullptr) {
        post(b.alive, [events = b.events, error = errorFor(avahi_client_errno(client))] {
            if (events.onFailed) events.onFailed(error);
        });
    }
}

void AvahiDnsSd::Shared::clientCallback(AvahiClient* c, AvahiClientState newState, void* userdata) {
    auto& s = *static_cast<Shared*>(userdata);
    // The registrations started below use the client field, and in the middle of avahi_client_new
    // it would still be null or out of date.
    s.client = c;  // also during avahi_client_new, before it has returned the pointer
    const AvahiClientState previous = s.state;
    s.state = newState;

    switch (newState) {
        case AVAHI_CLIENT_S_RUNNING:
            // startRegistration clears waiting, so being told of the running state twice does not
            // register a service twice.
            for (auto* r : s.registrations) {
                if (r->waiting && !r->done) s.startRegistration(*r);
            }
            // Only a change into the running state is announced. A pass through registering counts
            // as a change, so running, registering, running notifies the watches twice.
            if (previous != AVAHI_CLIENT_S_RUNNING) s.postAvailable();
            break;

        case AVAHI_CLIENT_S_REGISTERING:
        case AVAHI_CLIENT_S_COLLISION:
            // The daemon is (re)registering its host name: withdraw and register again once
            // it runs.
            for (auto* r : s.registrations) {
                // Nothing is reported to the owner here. Once the daemon runs again the service is
                // committed anew and onPublished is posted a second time.
                if (r->group != nullptr && !r->done) {
                    avahi_entry_group_free(r->group);
                    r->group = nullptr;
                    r->waiting = true;
                }
            }
            break;

        case AVAHI_CLIENT_CONNECTING:
            // No daemon (yet): nothing registered can stay.
            for (auto* r : s.registrations) {
                if (!r->done) s.failRegistration(*r, unavailableError(AVAHI_ERR_NO_DAEMON));
            }
            break;

        // The client is lost for good in this state. Registrations and browses are told so with
        // the kind unavailable, whatever the code, and their Avahi objects are freed before the
        // client that owns them.
        case AVAHI_CLIENT_FAILURE: {
            const int error = avahi_client_errno(c);
            for (auto* r : s.registrations) {
                if (!r->done) s.failRegistration(*r, unavailableError(error));
            }
            for (auto* b : s.browses) {
                // A browse that failed to start has no browser and has already been reported, so
                // it is not reported again.
                if (b->browser != nullptr) {
                    avahi_service_browser_free(b->browser);
                    b->browser = nullptr;
                    s.post(b->alive, [events = b->events, e = unavailableError(error)] {
                        if (events.onFailed) events.onFailed(e);
                    });
                }
            }
            // Replace the client outside its own callback: a new one waits for the daemon.
            s.scheduleClientRetry(0);
            break;
        }
    }
}

// Follows one group after its commit. Once done is set, later state changes are ignored, so the
// owner hears of no success after a failure.
void AvahiDnsSd::Shared::groupCallback(AvahiEntryGroup* g, AvahiEntryGroupState groupState, void* userdata) {
    auto& r = *static_cast<Registration*>(userdata);
    if (r.done) return;
    switch (groupState) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            r.shared->post(r.alive, [events = r.events, name = r.name] {
                if (events.onPublished) events.onPublished(name);
            });
            break;
        case AVAHI_ENTRY_GROUP_COLLISION:
        case AVAHI_ENTRY_GROUP_FAILURE: {
            // The group stays until the handle goes: it must not be freed inside its own callback.
            const int code = groupState == AVAHI_ENTRY_GROUP_COLLISION
                                 ? AVAHI_ERR_COLLISION
                                 : avahi_client_errno(avahi_entry_group_get_client(g));
            r.done = true;
            r.shared->post(r.alive, [events = r.events, error = errorFor(code)] {
                if (events.onNotPublished) events.onNotPublished(error);
            });
            break;
        }
        case AVAHI_ENTRY_GROUP_UNCOMMITED:
        case AVAHI_ENTRY_GROUP_REGISTERING: break;
    }
}

// Avahi reports an instance once per interface and protocol: a service seen on two interfaces over
// IPv4 and IPv6 can bring four events. The plain browse passes each on as the same name, so its
// owner must expect repeats; the instance browse can tell them apart.
void AvahiDnsSd::Shared::browseCallback(AvahiServiceBrowser* b, AvahiIfIndex interface, AvahiProtocol protocol,
                                        AvahiBrowserEvent event, const char* name, const char*, const char*,
                                        AvahiLookupResultFlags, void* userdata) {
    auto& record = *static_cast<Browse*>(userdata);
    switch (event) {
        case AVAHI_BROWSER_NEW:
            if (name != nullptr) {
                // Interface and protocol are part of the value, so that a later removal can be
                // matched to the very record that was found.
                record.shared->post(record.alive, [events = record.events, onInstance = record.onInstanceFound,
                                                   found = DnsSdInstanceRecord{name, interface, protocol}] {
                    if (onInstance) onInstance(found);
                    if (events.onFound) events.onFound(found.name);
                });
            }
            break;
        // The browser is not freed here; it stays with the record until the handle goes or the
        // client fails.
        case AVAHI_BROWSER_FAILURE: {
            const int code = avahi_client_errno(avahi_service_browser_get_client(b));
            record.shared->post(record.alive, [events = record.events, error = errorFor(code)] {
                if (events.onFailed) events.onFailed(error);
            });
            break;
        }
        // Only browseInstances sets a removal callback; for a plain browse the posted task does
        // nothing.
        case AVAHI_BROWSER_REMOVE:
            if (name != nullptr) {
                record.shared->post(record.alive, [onRemoved = record.onInstanceRemoved,
                                                   gone = DnsSdInstanceRecord{name, interface, protocol}] {
                    if (onRemoved) onRemoved(gone);
                });
            }
            break;
        case AVAHI_BROWSER_CACHE_EXHAUSTED:
        case AVAHI_BROWSER_ALL_FOR_NOW: break;
    }
}

// Never throws for a missing daemon: each failure leaves pollStarted false or the client
// unconnected, and later requests report unavailable through their events. Without a poll or its
// thread there is no retry either.
AvahiDnsSd::AvahiDnsSd(platform::TaskQueue& ownerQueue) : shared_(std::make_shared<Shared>(ownerQueue)) {
    Shared& s = *shared_;
    s.poll = avahi_threaded_poll_new();
    if (s.poll == nullptr) {
        s.clientError = AVAHI_ERR_NO_MEMORY;
        return;
    }
    // The thread is not running yet, so no lock is needed for the first client.
    s.createClient();
    s.pollStarted = avahi_threaded_poll_start(s.poll) >= 0;
    if (!s.pollStarted) {
        // Without a thread nobody would serve this client's events, so it is dropped and
        // connected() stays false.
        if (s.client != nullptr) avahi_client_free(s.client);
        s.client = nullptr;
        s.state = AVAHI_CLIENT_FAILURE;
        s.clientError = AVAHI_ERR_FAILURE;
    }
}

AvahiDnsSd::~AvahiDnsSd() = default;

// Stricter than connected(): while the daemon registers its host name this is false, though
// browses can already start. The lock is needed because Avahi's thread changes both fields.
bool AvahiDnsSd::available() const {
    PollLock lock(*shared_);
    return shared_->client != nullptr && shared_->state == AVAHI_CLIENT_S_RUNNING;
}

namespace {

// Starts the browse of a filled-in record (its events) and hands out its handle.
std::unique_ptr<DnsSdBrowse> beginBrowse(const std::shared_ptr<AvahiDnsSd::Shared>& shared, const std::string& type,
                                         const std::string& domain, std::unique_ptr<AvahiDnsSd::Shared::Browse> record) {
    // The record must be complete before startBrowse, since Avahi gets its address. Moving the
    // unique_ptr into the handle later does not move the record, so that address stays valid.
    record->shared = shared.get();
    record->type = withoutTrailingDot(type);
    record->domain = withoutTrailingDot(domain);
    {
        PollLock lock(*shared);
        shared->browses.push_back(record.get());
        if (shared->pollStarted) {
            shared->startBrowse(*record);
        } else {
            shared->post(record->alive, [events = record->events, e = unavailableError(shared->clientError)] {
                if (events.onFailed) events.onFailed(e);
            });
        }
    }
    // The lock is already released here, so browseCallback may run before the handle exists; it
    // only posts to the owner queue.
    return std::make_unique<AvahiBrowseHandle>(shared, std::move(record));
}

}  // namespace

std::unique_ptr<DnsSdBrowse> AvahiDnsSd::browse(const std::string& type, const std::string& domain,
                                                DnsSdBrowseEvents events) {
    auto record = std::make_unique<Shared::Browse>();
    record->events = std::move(events);
    return beginBrowse(shared_, type, domain, std::move(record));
}

// Leaves onFound by name unset, so each find is reported once, as a record.
std::unique_ptr<DnsSdBrowse> AvahiDnsSd::browseInstances(const std::string& type, const std::string& domain,
                                                         DnsSdInstanceEvents events) {
    auto record = std::make_unique<Shared::Browse>();
    record->events.onFailed = std::move(events.onFailed);
    record->onInstanceFound = std::move(events.onFound);
    record->onInstanceRemoved = std::move(events.onRemoved);
    return beginBrowse(shared_, type, domain, std::move(record));
}

// Returns a handle even when publishing failed at once. The outcome comes only through the events,
// and dropping the handle withdraws the service.
std::unique_ptr<DnsSdRegistration> AvahiDnsSd::publish(const std::string& name, const std::string& type,
                                                       const std::string& domain, std::uint16_t port,
                                                       DnsSdRegistrationEvents events) {
    auto record = std::make_unique<Shared::Registration>();
    record->shared = shared_.get();
    record->name = name;
    record->type = withoutTrailingDot(type);
    record->domain = withoutTrailingDot(domain);
    record->port = port;
    record->events = std::move(events);
    {
        PollLock lock(*shared_);
        shared_->registrations.push_back(record.get());
        if (shared_->pollStarted) {
            shared_->startRegistration(*record);
        } else {
            shared_->failRegistration(*record, unavailableError(shared_->clientError));
        }
    }
    return std::make_unique<AvahiRegistrationHandle>(shared_, std::move(record));
}

// Calls nothing by itself, so a caller that needs the present state asks available(). Ids are not
// reused, so a notification round that is under way cannot mistake a new watch for one that was
// dropped.
std::unique_ptr<DnsSdWatch> AvahiDnsSd::watchAvailability(std::function<void()> onAvailable) {
    auto& watches = *shared_->watches;
    const auto id = watches.nextId++;
    watches.handlers.emplace(id, std::move(onAvailable));
    return std::make_unique<AvahiWatchHandle>(shared_->watches, id);
}

namespace {

// One resolution. Its fields are guarded by the poll's lock, like Shared's.
struct AvahiResolveRecord {
    AvahiDnsSd::Shared* shared = nullptr;
    DnsSdResolveEvents events;
    Alive alive = std::make_shared<std::atomic<bool>>(true);
    AvahiServiceResolver* resolver = nullptr;
};

// Dropping the handle cancels a lookup that has not been answered; after an answer the resolver is
// already null and only the flag is left to clear.
class AvahiResolveHandle final : public DnsSdResolve {
public:
    AvahiResolveHandle(std::shared_ptr<AvahiDnsSd::Shared> shared, std::unique_ptr<AvahiResolveRecord> record)
        : shared_(std::move(shared)), record_(std::move(record)) {}
    ~AvahiResolveHandle() override {
        {
            PollLock lock(*shared_);
            if (record_->resolver != nullptr) avahi_service_resolver_free(record_->resolver);
            record_->resolver = nullptr;
        }
        record_->alive->store(false);
    }

private:
    std::shared_ptr<AvahiDnsSd::Shared> shared_;
    std::unique_ptr<AvahiResolveRecord> record_;
};

}  // namespace

// Runs on Avahi's thread with the poll's lock held.
static void avahiResolveCallback(AvahiServiceResolver* r, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                                 const char* name, const char*, const char*, const char*, const AvahiAddress* address,
                                 std::uint16_t port, AvahiStringList*, AvahiLookupResultFlags, void* userdata) {
    auto& record = *static_cast<AvahiResolveRecord*>(userdata);
    auto& owner = record.shared->owner;
    // A found service whose address is absent or not IPv4 takes the failure branch, so onResolved
    // always carries an IPv4 address in text form.
    if (event == AVAHI_RESOLVER_FOUND && address != nullptr && address->proto == AVAHI_PROTO_INET) {
        char text[AVAHI_ADDRESS_STR_MAX] = {};
        avahi_address_snprint(text, sizeof text, address);
        DnsSdResolved result{name != nullptr ? name : "", text, port};
        owner.post([alive = record.alive, events = record.events, result = std::move(result)] {
            if (alive->load() && events.onResolved) events.onResolved(result);
        });
    } else {
        const int code = avahi_client_errno(avahi_service_resolver_get_client(r));
        owner.post([alive = record.alive, events = record.events, error = errorFor(code)] {
            if (alive->load() && events.onFailed) events.onFailed(error);
        });
    }
    // One answer ends the lookup. The pointer is cleared under the same lock, so the handle will
    // not free the resolver a second time.
    avahi_service_resolver_free(r);
    record.resolver = nullptr;
}

std::unique_ptr<DnsSdResolve> AvahiDnsSd::resolveIPv4(const std::string& name, const std::string& type,
                                                      const std::string& domain, DnsSdResolveEvents events) {
    auto record = std::make_unique<AvahiResolveRecord>();
    record->shared = shared_.get();
    record->events = std::move(events);
    // Held until after the resolver is stored: the callback could otherwise answer and clear the
    // field first, and the assignment would then put back a freed pointer.
    PollLock lock(*shared_);
    if (shared_->pollStarted && shared_->connected()) {
        // The first AVAHI_PROTO_INET chooses the protocol the query uses, the second the kind of
        // address wanted. The temporary strings behind c_str() live until the call returns.
        record->resolver = avahi_service_resolver_new(
            shared_->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, name.c_str(), withoutTrailingDot(type).c_str(),
            withoutTrailingDot(domain).c_str(), AVAHI_PROTO_INET, static_cast<AvahiLookupFlags>(0),
            &avahiResolveCallback, record.get());
    }
    // Covers both a lookup that was never tried and one that Avahi refused; only the refusal has
    // its kind worked out from the client's error code.
    if (record->resolver == nullptr) {
        const int code = shared_->connected() ? avahi_client_errno(shared_->client) : shared_->unavailableCode();
        const DnsSdError error = shared_->connected() ? errorFor(code) : unavailableError(code);
        shared_->owner.post([alive = record->alive, events = record->events, error] {
            if (alive->load() && events.onFailed) events.onFailed(error);
        });
    }
    return std::make_unique<AvahiResolveHandle>(shared_, std::move(record));
}

}  // namespace velvane::network
