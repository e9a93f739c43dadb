// Party discovery over a scripted DNS-SD backend: instances join the list once resolved,
// leave when removed, and one that cannot be resolved is still listed, without a port.

#include "dj/dns_sd_party_discovery.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/virtual_time_loop.h"

namespace velvane::dj {
namespace {

// Stands in for the network: it keeps the callbacks it is handed and reports nothing by itself, so
// the test decides when an instance is found, resolved or removed, and in which order.
class ScriptedBackend final : public network::DnsSdBackend {
public:
    // Discovery is expected to use the variant with removals, so this one starts nothing and
    // returns no handle.
    std::unique_ptr<network::DnsSdBrowse> browse(const std::string&, const std::string&,
                                                 network::DnsSdBrowseEvents) override {
        return nullptr;
    }
    std::unique_ptr<network::DnsSdBrowse> browseWithRemovals(const std::string& type, const std::string&,
                                                             network::DnsSdBrowseEvents events,
                                                             std::function<void(const std::string&)> onRemoved) override {
        browsedType = type;
        found = events.onFound;
        removed = std::move(onRemoved);
        // An empty handle is enough, since no real browse stands behind it; a non-null result
        // tells the caller that browsing began.
        struct Handle final : network::DnsSdBrowse {};
        return std::make_unique<Handle>();
    }
    std::unique_ptr<network::DnsSdRegistration> publish(const std::string&, const std::string&, const std::string&,
                                                        std::uint16_t, network::DnsSdRegistrationEvents) override {
        return nullptr;
    }
    std::unique_ptr<network::DnsSdWatch> watchAvailability(std::function<void()>) override { return nullptr; }
    std::unique_ptr<network::DnsSdResolve> resolveIPv4(const std::string& name, const std::string&,
                                                       const std::string&, network::DnsSdResolveEvents events) override {
        // Nothing is answered during the call. The callbacks wait under the instance name, and a
        // later resolve of the same name would replace them.
        resolves[name] = std::move(events);
        struct Handle final : network::DnsSdResolve {};
        return std::make_unique<Handle>();
    }

    std::string browsedType;
    std::function<void(const std::string&)> found;
    std::function<void(const std::string&)> removed;
    std::map<std::string, network::DnsSdResolveEvents> resolves;
};

TEST(DnsSdPartyDiscovery, ResolvesRemovesAndKeepsUnresolvedByName) {
    platform::VirtualTimeLoop loop;
    auto& main = loop.makeQueue("main");
    ScriptedBackend backend;
    DnsSdPartyDiscovery discovery(backend, main);
    std::vector<std::vector<DJDiscoveredParty>> reports;
    discovery.onParties = [&](std::vector<DJDiscoveredParty> parties) { reports.push_back(std::move(parties)); };
    // Discovery was given this queue, so its methods and the scripted callbacks all run on it;
    // sync returns once the block is done, and the checks after it see the result.
    main.sync([&] {
        discovery.start();
        EXPECT_TRUE(discovery.running());
        EXPECT_EQ(backend.browsedType, "_velvane._udp.");
        backend.found("Friday");
        backend.found("Friday");  // reported twice: resolved once
        backend.found("Saturday");
    });
    EXPECT_EQ(backend.resolves.size(), 2u);
    EXPECT_TRUE(reports.empty());  // nothing listed before it resolves
    main.sync([&] {
        backend.resolves["Friday"].onResolved({"Friday", "192.168.1.20", 41000});
        // A failed resolve also ends the wait for that instance and so triggers a report of its
        // own.
        backend.resolves["Saturday"].onFailed({network::DnsSdErrorKind::failed, -1, "timeout"});
    });
    // One report for the success and one for the failure. Each carries the whole list rather than
    // the change, which is why the checks look at the last one.
    ASSERT_EQ(reports.size(), 2u);
    ASSERT_EQ(reports.back().size(), 2u);
    EXPECT_EQ(reports.back()[0], (DJDiscoveredParty{"Friday", {"192.168.1.20", 41000}}));
    EXPECT_EQ(reports.back()[1].name, "Saturday");
    // An empty host and port 0 mark a party that is known by name only.
    EXPECT_EQ(reports.back()[1].endpoint.host, "");
    EXPECT_EQ(reports.back()[1].endpoint.port, 0);
    // Removal goes by instance name and leaves the unresolved Saturday listed.
    main.sync([&] { backend.removed("Friday"); });
    ASSERT_EQ(reports.back().size(), 1u);
    EXPECT_EQ(reports.back()[0].name, "Saturday");
    main.sync([&] {
        discovery.stop();
        EXPECT_FALSE(discovery.running());
    });
}

}  // namespace
}  // namespace velvane::dj
