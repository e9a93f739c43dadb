#pragma once
// DnsSdBackend over the Avahi client library and the system's avahi-daemon (reached through
// the D-Bus system bus, DBUS_SYSTEM_BUS_ADDRESS when set).
//
// Avahi runs its own thread (a threaded poll). Its callbacks never call the owner directly:
// each is turned into a value and posted to the owner queue given at construction; the
// owner's calls take the poll's lock for the short Avahi work they do.
//
// The daemon may be missing, or go away and come back: browse and publish then report
// DnsSdErrorKind::unavailable, and the backend keeps a client waiting for the daemon (and,
// when even the bus is missing, tries again every few seconds), firing the availability
// watches when the daemon answers. After a host-name conflict of the daemon itself, the
// registrations are withdrawn and registered again by the backend.
//
// Threading: construct, use and destroy on the owner queue. The owner queue must outlive the
// backend and every handle it returned; handles may outlive the backend object itself.

#include "network/dns_sd_backend.h"
#include "platform/task_queue.h"

#include <memory>

namespace velvane::network {

class AvahiDnsSd final : public DnsSdBackend {
public:
    explicit AvahiDnsSd(platform::TaskQueue& ownerQueue);
    ~AvahiDnsSd() override;
    AvahiDnsSd(const AvahiDnsSd&) = delete;
    AvahiDnsSd& operator=(const AvahiDnsSd&) = delete;

    [[nodiscard]] std::unique_ptr<DnsSdBrowse> browse(const std::string& type, const std::string& domain,
                                                      DnsSdBrowseEvents events) override;
    [[nodiscard]] std::unique_ptr<DnsSdRegistration> publish(const std::string& name, const std::string& type,
                                                             const std::string& domain, std::uint16_t port,
                                                             DnsSdRegistrationEvents events) override;
    [[nodiscard]] std::unique_ptr<DnsSdWatch> watchAvailability(std::function<void()> onAvailable) override;
    // Records are told apart by Avahi's interface index and protocol.
    [[nodiscard]] std::unique_ptr<DnsSdBrowse> browseInstances(const std::string& type, const std::string& domain,
                                                               DnsSdInstanceEvents events) override;
    // IPv4 only (AVAHI_PROTO_INET); the resolver is freed once it has answered.
    [[nodiscard]] std::unique_ptr<DnsSdResolve> resolveIPv4(const std::string& name, const std::string& type,
                                                            const std::string& domain,
                                                            DnsSdResolveEvents events) override;

    // Whether the daemon answers now (the client is connected and the daemon running).
    [[nodiscard]] bool available() const;
    [[nodiscard]] bool answers() const override { return available(); }

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace velvane::network
