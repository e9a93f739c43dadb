/*
 * Browses for party services, resolves each name found to an IPv4 address and hands the complete
 * list to onParties after each change. A name enters instances_ in found, gains an endpoint or a
 * failure mark from its resolve callbacks, and leaves in removed or stop. The map is touched only
 * under RUN_ON(queue_), which is why it has no lock.
 */
#include "dj/dns_sd_party_discovery.h"

#include "platform/sequence_checker.h"

namespace velvane::dj {

DnsSdPartyDiscovery::DnsSdPartyDiscovery(network::DnsSdBackend& backend, platform::TaskQueue& ownerQueue)
    : backend_(backend), queue_(ownerQueue) {}

DnsSdPartyDiscovery::~DnsSdPartyDiscovery() { alive_.invalidate(); }

void DnsSdPartyDiscovery::start() {
    RUN_ON(queue_);
    if (browse_) return;
    network::DnsSdBrowseEvents events;
    events.onFound = [this](const std::string& name) { found(name); };
    events.onFailed = [](const network::DnsSdError&) {};
    browse_ = backend_.browseWithRemovals(kPartyServiceType, kPartyServiceDomain, std::move(events),
                                          [this](const std::string& name) { removed(name); });
}

void DnsSdPartyDiscovery::stop() {
    RUN_ON(queue_);
    browse_.reset();
    // Clears without a report, so onParties is not called with an empty list.
    instances_.clear();
}

bool DnsSdPartyDiscovery::running() const {
    RUN_ON(queue_);
    return browse_ != nullptr;
}

void DnsSdPartyDiscovery::found(const std::string& name) {
    RUN_ON(queue_);
    if (name.empty() || instances_.contains(name)) return;
    // The entry must exist before resolving starts, because both callbacks ignore a name that is
    // not in the map.
    auto& instance = instances_[name];
    network::DnsSdResolveEvents events;
    events.onResolved = [this, name](const network::DnsSdResolved& result) {
        RUN_ON(queue_);
        auto it = instances_.find(name);
        // The name may have been removed while its resolve was pending; a late answer must not
        // bring it back.
        if (it == instances_.end()) return;
        it->second.endpoint = DJLinkEndpoint{result.address, result.port};
        report();
    };
    events.onFailed = [this, name](const network::DnsSdError&) {
        RUN_ON(queue_);
        auto it = instances_.find(name);
        if (it == instances_.end()) return;
        it->second.failed = true;
        report();
    };
    instance.resolve = backend_.resolveIPv4(name, kPartyServiceType, kPartyServiceDomain, std::move(events));
    // No resolve handle counts as a failure, so the party is still listed.
    if (!instance.resolve) instance.failed = true;
    if (instance.failed) report();
}

void DnsSdPartyDiscovery::removed(const std::string& name) {
    RUN_ON(queue_);
    if (instances_.erase(name) > 0) report();
}

void DnsSdPartyDiscovery::report() {
    RUN_ON(queue_);
    std::vector<DJDiscoveredParty> parties;
    for (const auto& [name, instance] : instances_) {
        // An endpoint wins over a later failure, and a name with neither yet is left out.
        if (instance.endpoint) {
            parties.push_back({name, *instance.endpoint});
        } else if (instance.failed) {
            parties.push_back({name, DJLinkEndpoint{"", 0}});  // connecting fails at once, without a lookup
        }
    }
    if (onParties) onParties(std::move(parties));
}

}  // namespace velvane::dj
