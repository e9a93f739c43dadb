#pragma once
// DnsSdPartyDiscovery: parties of "_velvane._udp" found through a DnsSdBackend, each resolved
// to an IPv4 address and port. Reports the full current list each time it changes: an
// instance joins once resolved and leaves when the daemon has removed its last record. A
// party seen on several interfaces (or over IPv4 and IPv6) has one record each: losing one of
// them keeps the party and resolves it again, so its address is one still reachable. An
// instance that fails to resolve is listed by name with an empty endpoint (no host, port 0),
// so the page still shows it; connecting to it fails at once, without any name lookup, and the
// engine retries with its hint.
//
// Owning queue: the backend's owner queue (the DJ engine's main queue); start, stop and every
// report run there.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "dj/role/dj_environment.h"
#include "network/dns_sd_backend.h"
#include "platform/task_queue.h"

namespace velvane::dj {

inline constexpr const char* kPartyServiceType = "_velvane._udp.";
inline constexpr const char* kPartyServiceDomain = "local.";

class DnsSdPartyDiscovery final : public DJPartyDiscovery {
public:
    DnsSdPartyDiscovery(network::DnsSdBackend& backend, platform::TaskQueue& ownerQueue);
    ~DnsSdPartyDiscovery() override;

    void start() override;
    void stop() override;
    [[nodiscard]] bool running() const override;
    // The party stays listed at its old address until the answer comes.
    void resolveAgain(const std::string& name) override;

private:
    struct Instance {
        std::set<std::pair<int, int>> records;  // (interface index, protocol) of each record
        std::unique_ptr<network::DnsSdResolve> resolve;
        std::optional<DJLinkEndpoint> endpoint;
        bool failed = false;
    };
    void found(const network::DnsSdInstanceRecord& record);
    void removed(const network::DnsSdInstanceRecord& record);
    void resolve(const std::string& name, Instance& instance);
    void report();

    network::DnsSdBackend& backend_;
    platform::TaskQueue& queue_;
    std::unique_ptr<network::DnsSdBrowse> browse_ VELVANE_GUARDED_BY(queue_);
    std::map<std::string, Instance> instances_ VELVANE_GUARDED_BY(queue_);
    platform::SafetyFlag alive_;
};

}  // namespace velvane::dj
