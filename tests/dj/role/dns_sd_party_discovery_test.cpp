// Party discovery over a scripted DNS-SD backend: instances join the list once resolved,
// leave when their last record is removed, and one that cannot be resolved is still listed,
// without a port.

#include "dj/role/dns_sd_party_discovery.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/virtual_time_loop.h"

namespace velvane::dj {
namespace {

class ScriptedBackend final : public network::DnsSdBackend {
public:
    std::unique_ptr<network::DnsSdBrowse> browse(const std::string&, const std::string&,
                                                 network::DnsSdBrowseEvents) override {
        return nullptr;
    }
    std::unique_ptr<network::DnsSdBrowse> browseInstances(const std::string& type, const std::string&,
                                                          network::DnsSdInstanceEvents events) override {
        browsedType = type;
        foundRecord = std::move(events.onFound);
        removedRecord = std::move(events.onRemoved);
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
        resolves[name] = std::move(events);
        ++resolveCount[name];
        struct Handle final : network::DnsSdResolve {};
        return std::make_unique<Handle>();
    }

    // A record of the instance on interface 2 over IPv4, unless told otherwise.
    void found(const std::string& name, int interfaceIndex = 2, int protocol = 0) {
        foundRecord({name, interfaceIndex, protocol});
    }
    void removed(const std::string& name, int interfaceIndex = 2, int protocol = 0) {
        removedRecord({name, interfaceIndex, protocol});
    }

    std::string browsedType;
    std::function<void(const network::DnsSdInstanceRecord&)> foundRecord;
    std::function<void(const network::DnsSdInstanceRecord&)> removedRecord;
    std::map<std::string, network::DnsSdResolveEvents> resolves;
    std::map<std::string, int> resolveCount;
};

TEST(DnsSdPartyDiscovery, ResolvesRemovesAndKeepsUnresolvedByName) {
    platform::VirtualTimeLoop loop;
    auto& main = loop.makeQueue("main");
    ScriptedBackend backend;
    DnsSdPartyDiscovery discovery(backend, main);
    std::vector<std::vector<DJDiscoveredParty>> reports;
    discovery.onParties = [&](std::vector<DJDiscoveredParty> parties) { reports.push_back(std::move(parties)); };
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
        backend.resolves["Saturday"].onFailed({network::DnsSdErrorKind::failed, -1, "timeout"});
    });
    ASSERT_EQ(reports.size(), 2u);
    ASSERT_EQ(reports.back().size(), 2u);
    EXPECT_EQ(reports.back()[0], (DJDiscoveredParty{"Friday", {"192.168.1.20", 41000}}));
    EXPECT_EQ(reports.back()[1].name, "Saturday");
    EXPECT_EQ(reports.back()[1].endpoint.host, "");
    EXPECT_EQ(reports.back()[1].endpoint.port, 0);
    main.sync([&] { backend.removed("Friday"); });
    ASSERT_EQ(reports.back().size(), 1u);
    EXPECT_EQ(reports.back()[0].name, "Saturday");
    main.sync([&] {
        discovery.stop();
        EXPECT_FALSE(discovery.running());
    });
}

// A discovery over the scripted backend on a virtual main queue, and the list it last reported.
class DnsSdPartyList : public ::testing::Test {
protected:
    DnsSdPartyList() {
        discovery.onParties = [this](std::vector<DJDiscoveredParty> parties) { listed = std::move(parties); };
    }
    platform::VirtualTimeLoop loop;
    platform::TaskQueue& main = loop.makeQueue("main");
    ScriptedBackend backend;
    DnsSdPartyDiscovery discovery{backend, main};
    std::vector<DJDiscoveredParty> listed;
};

// Fault: a party seen on two interfaces left the list when one of them went down, and never
// came back while the other still carried it.
TEST_F(DnsSdPartyList, APartyStaysUntilItsLastRecordGoes) {
    main.sync([&] {
        discovery.start();
        backend.found("Friday", 2, 0);  // wired
        backend.found("Friday", 3, 0);  // Wi-Fi
        backend.found("Friday", 3, 1);  // Wi-Fi, over IPv6
        backend.resolves["Friday"].onResolved({"Friday", "192.168.1.20", 41000});
    });
    EXPECT_EQ(backend.resolveCount["Friday"], 1);
    ASSERT_EQ(listed, (std::vector<DJDiscoveredParty>{{"Friday", {"192.168.1.20", 41000}}}));

    // The wired interface goes down: the party stays, asked for again on what is left.
    main.sync([&] { backend.removed("Friday", 2, 0); });
    ASSERT_EQ(listed, (std::vector<DJDiscoveredParty>{{"Friday", {"192.168.1.20", 41000}}}));
    EXPECT_EQ(backend.resolveCount["Friday"], 2);
    main.sync([&] { backend.resolves["Friday"].onResolved({"Friday", "10.0.0.7", 41000}); });
    ASSERT_EQ(listed, (std::vector<DJDiscoveredParty>{{"Friday", {"10.0.0.7", 41000}}}));

    // A removal of a record never seen, or seen already removed, changes nothing.
    main.sync([&] {
        backend.removed("Friday", 2, 0);
        backend.removed("Friday", 9, 0);
        backend.removed("Saturday", 3, 0);
    });
    EXPECT_EQ(listed.size(), 1u);
    EXPECT_EQ(backend.resolveCount["Friday"], 2);

    main.sync([&] { backend.removed("Friday", 3, 1); });
    EXPECT_EQ(listed.size(), 1u);
    main.sync([&] { backend.removed("Friday", 3, 0); });
    EXPECT_TRUE(listed.empty());
    main.sync([&] { discovery.stop(); });
}

// A host that registered again under its name on another port, its record never removed here
// (its goodbye lost): the connect's lookup lists it at the new port. A name not listed, or a
// lookup that fails, leaves the list as it was.
TEST_F(DnsSdPartyList, ResolvingAgainListsTheNewAddress) {
    main.sync([&] {
        discovery.start();
        backend.found("Friday");
        backend.resolves["Friday"].onResolved({"Friday", "192.168.1.20", 41000});
        discovery.resolveAgain("Saturday");
    });
    EXPECT_EQ(backend.resolveCount["Friday"], 1);
    EXPECT_EQ(backend.resolveCount.count("Saturday"), 0u);
    main.sync([&] { discovery.resolveAgain("Friday"); });
    EXPECT_EQ(backend.resolveCount["Friday"], 2);
    ASSERT_EQ(listed, (std::vector<DJDiscoveredParty>{{"Friday", {"192.168.1.20", 41000}}}));
    main.sync([&] { backend.resolves["Friday"].onResolved({"Friday", "192.168.1.20", 52713}); });
    ASSERT_EQ(listed, (std::vector<DJDiscoveredParty>{{"Friday", {"192.168.1.20", 52713}}}));
    main.sync([&] {
        discovery.resolveAgain("Friday");
        backend.resolves["Friday"].onFailed({network::DnsSdErrorKind::failed, -1, "timeout"});
    });
    ASSERT_EQ(listed, (std::vector<DJDiscoveredParty>{{"Friday", {"192.168.1.20", 52713}}}));
    main.sync([&] { discovery.stop(); });
}

}  // namespace
}  // namespace velvane::dj
