#pragma once
// DNS-SD browse and publish, as the network core needs them, behind an interface the core
// owns: AvahiDnsSd (avahi_dns_sd.h) talks to the system's avahi-daemon, tests use a fake.
//
// Threading: a backend is bound to one owner queue (the main queue). browse() and publish()
// are called on it, every event is delivered on it as a posted task, never inside the call
// that started the operation, and handles are destroyed on it. Destroying a handle stops the
// browse or withdraws the service; no event of that handle runs afterwards, even one already
// posted.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velvane::network {

enum class DnsSdErrorKind {
    nameConflict,  // the name is in use by another service on the network or on this machine
    unavailable,   // no DNS-SD daemon answers (not running, lost, or no system bus)
    failed,        // any other refusal
};

struct DnsSdError {
    DnsSdErrorKind kind = DnsSdErrorKind::failed;
    int code = 0;          // the library's own error code (Avahi: a negative AVAHI_ERR_* value)
    std::string text;      // the library's own error text
};

struct DnsSdBrowseEvents {
    std::function<void(const std::string& name)> onFound;   // a service instance of the type
    std::function<void(const DnsSdError& error)> onFailed;  // the browse ended
};

// One record of a browse: a service instance as seen on one network interface over one IP
// protocol. An instance the network offers on two interfaces (or over IPv4 and IPv6) gives
// one record each, found and removed separately.
struct DnsSdInstanceRecord {
    std::string name;
    int interfaceIndex = -1;  // the system's interface index; -1 when the backend cannot tell
    int protocol = -1;        // the backend's protocol number (Avahi: 0 IPv4, 1 IPv6); -1 when it cannot tell
    friend auto operator<=>(const DnsSdInstanceRecord&, const DnsSdInstanceRecord&) = default;
};

struct DnsSdInstanceEvents {
    std::function<void(const DnsSdInstanceRecord& record)> onFound;
    std::function<void(const DnsSdInstanceRecord& record)> onRemoved;
    std::function<void(const DnsSdError& error)> onFailed;  // the browse ended
};

struct DnsSdRegistrationEvents {
    // The service is registered, under this name.
    std::function<void(const std::string& name)> onPublished;
    // The registration is refused or withdrawn; the handle stays inert until destroyed.
    std::function<void(const DnsSdError& error)> onNotPublished;
};

// A running browse; destroying it stops the browse.
class DnsSdBrowse {
public:
    virtual ~DnsSdBrowse() = default;
};

// A requested service registration; destroying it withdraws the service.
class DnsSdRegistration {
public:
    virtual ~DnsSdRegistration() = default;
};

// The IPv4 address and port of one service instance, as resolved.
struct DnsSdResolved {
    std::string name;
    std::string address;  // dotted quad
    std::uint16_t port = 0;
};

struct DnsSdResolveEvents {
    std::function<void(const DnsSdResolved& result)> onResolved;  // once
    std::function<void(const DnsSdError& error)> onFailed;        // once, instead
};

// A running resolution; destroying it stops it.
class DnsSdResolve {
public:
    virtual ~DnsSdResolve() = default;
};

// A subscription to the daemon's return; destroying it unsubscribes.
class DnsSdWatch {
public:
    virtual ~DnsSdWatch() = default;
};

class DnsSdBackend {
public:
    virtual ~DnsSdBackend() = default;

    // Browses for instances of type ("_velvane._udp.") in domain ("local."). A backend that
    // cannot browse now still returns a handle and reports onFailed.
    [[nodiscard]] virtual std::unique_ptr<DnsSdBrowse> browse(const std::string& type, const std::string& domain,
                                                              DnsSdBrowseEvents events) = 0;

    // Registers name.type.domain on port. The outcome arrives as onPublished or onNotPublished.
    [[nodiscard]] virtual std::unique_ptr<DnsSdRegistration> publish(const std::string& name, const std::string& type,
                                                                     const std::string& domain, std::uint16_t port,
                                                                     DnsSdRegistrationEvents events) = 0;

    // Calls onAvailable on the owner queue each time the daemon becomes reachable after it
    // was not, so an owner whose registration failed as unavailable can register again.
    [[nodiscard]] virtual std::unique_ptr<DnsSdWatch> watchAvailability(std::function<void()> onAvailable) = 0;

    // Whether the daemon answers now, as far as the backend knows without asking it (owner
    // queue; cheap enough for a timer). A backend that cannot tell answers true.
    [[nodiscard]] virtual bool answers() const { return true; }

    // Like browse, record by record: each record found and each record that goes away. A
    // backend that cannot tell records apart or see removals browses by name (the default):
    // one record per name, on no particular interface, never removed.
    [[nodiscard]] virtual std::unique_ptr<DnsSdBrowse> browseInstances(const std::string& type,
                                                                       const std::string& domain,
                                                                       DnsSdInstanceEvents events) {
        DnsSdBrowseEvents byName;
        byName.onFound = [onFound = std::move(events.onFound)](const std::string& name) {
            if (onFound) onFound(DnsSdInstanceRecord{name});
        };
        byName.onFailed = std::move(events.onFailed);
        return browse(type, domain, std::move(byName));
    }

    // Resolves one instance found by browse to an IPv4 address and port. Reports exactly one
    // of the two events, unless the handle is destroyed first. A backend that cannot resolve
    // returns null (the default).
    [[nodiscard]] virtual std::unique_ptr<DnsSdResolve> resolveIPv4(const std::string& name, const std::string& type,
                                                                    const std::string& domain,
                                                                    DnsSdResolveEvents events) {
        (void)name, (void)type, (void)domain, (void)events;
        return nullptr;
    }
};

}  // namespace velvane::network
