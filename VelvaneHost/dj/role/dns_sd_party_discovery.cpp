/*
 * Turns browse events into a map of parties by name and reports the list built from it. A first
 * sighting starts a resolution, whose answer fills in the endpoint; a removed record either drops
 * the party or has it resolved again. The work runs on the owner queue, which keeps the map
 * consistent without a lock.
 */
#include "dj/role/dns_sd_party_discovery.h"

#include "platform/sequence_checker.h"

namespace velvane::dj {

DnsSdPartyDiscovery::DnsSdPartyDiscovery(network::DnsSdBackend& backend, platform::TaskQueue& ownerQueue)
    : backend_(backend), queue_(ownerQueue) {}

DnsSdPartyDiscovery::~DnsSdPartyDiscovery() { alive_.invalidate(); }

void DnsSdPartyDiscovery::start() {
    RUN_ON(queue_);
    if (browse_) return;
    network::DnsSdInstanceEvents events;
    events.onFound = [this](const network::DnsSdInstanceRecord& record) { found(record); };
    events.onRemoved = [this](const network::DnsSdInstanceRecord& record) { removed(record); };
    events.onFailed = [](const network::DnsSdError&) {};
    browse_ = backend_.browseInstances(kPartyServiceType, kPartyServiceDomain, std::move(events));
}

void DnsSdPartyDiscovery::stop() {
    RUN_ON(queue_);
    // No report follows, so the listener keeps the last list it got. Clearing the instances also
    // drops their pending resolutions.
    browse_.reset();
    instances_.clear();
}

bool DnsSdPartyDiscovery::running() const {
    RUN_ON(queue_);
    return browse_ != nullptr;
}

void DnsSdPartyDiscovery::resolveAgain(const std::string& name) {
    RUN_ON(queue_);
    if (auto it = instances_.find(name); it != instances_.end()) resolve(name, it->second);
}

void DnsSdPartyDiscovery::found(const network::DnsSdInstanceRecord& record) {
    RUN_ON(queue_);
    if (record.name.empty()) return;
    // Must be read before operator[] adds the entry, or a new party would look known and stay
    // unresolved. With records (2, 0) and then (2, 1) for one name, the first resolves and the
    // second only joins the set.
    const bool known = instances_.contains(record.name);
    auto& instance = instances_[record.name];
    instance.records.emplace(record.interfaceIndex, record.protocol);
    if (!known) resolve(record.name, instance);
}

void DnsSdPartyDiscovery::removed(const network::DnsSdInstanceRecord& record) {
    RUN_ON(queue_);
    auto it = instances_.find(record.name);
    if (it == instances_.end() || it->second.records.erase({record.interfaceIndex, record.protocol}) == 0) return;
    if (it->second.records.empty()) {
        instances_.erase(it);
        report();
        return;
    }
    // The address resolved may have been the one on the interface that went: ask again. The
    // party stays listed at its old address until the answer comes.
    resolve(record.name, it->second);
}

void DnsSdPartyDiscovery::resolve(const std::string& name, Instance& instance) {
    RUN_ON(queue_);
    network::DnsSdResolveEvents events;
    events.onResolved = [this, name](const network::DnsSdResolved& result) {
        RUN_ON(queue_);
        // Looked up again by name, since the instance may have been erased before the answer came.
        auto it = instances_.find(name);
        if (it == instances_.end()) return;
        it->second.endpoint = DJLinkEndpoint{result.address, result.port};
        it->second.failed = false;
        report();
    };
    events.onFailed = [this, name](const network::DnsSdError&) {
        RUN_ON(queue_);
        auto it = instances_.find(name);
        if (it == instances_.end()) return;
        // An endpoint from an earlier answer stays and report() prefers it, so this flag matters
        // only for a party without one.
        it->second.failed = true;
        report();
    };
    instance.resolve.reset();  // an earlier resolution reports nothing more
    instance.resolve = backend_.resolveIPv4(name, kPartyServiceType, kPartyServiceDomain, std::move(events));
    if (!instance.resolve) {
        instance.failed = true;
        report();
    }
}

void DnsSdPartyDiscovery::report() {
    RUN_ON(queue_);
    std::vector<DJDiscoveredParty> parties;
    // Parties go out in name order. With A resolved, B failed and C still waiting, the list holds
    // A with its address and B with an empty one; C is left out until its answer comes.
    for (const auto& [name, instance] : instances_) {
        if (instance.endpoint) {
            parties.push_back({name, *instance.endpoint});
        } else if (instance.failed) {
            parties.push_back({name, DJLinkEndpoint{"", 0}});  // connecting fails at once, without a lookup
        }
    }
    if (onParties) onParties(std::move(parties));
}

}  // namespace velvane::dj
