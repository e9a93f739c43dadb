// The DJ engine finds a party through the real avahi-daemon (the private one the test
// command starts, whose only interface is loopback), resolves it to an address and port,
// and joins the scripted host listening there.

#include "dj/role/helpers/dj_engine_harness.h"

#include "dj/role/dns_sd_party_discovery.h"
#include "network/avahi_dns_sd.h"
#include "platform/helpers/hang_bound.h"
#include "services/service_env.h"

namespace velvane::dj::test {
namespace {

class DJAvahi : public DJEngineFixture {
protected:
    ~DJAvahi() override {
        engine.reset();
        main.sync([&] {
            registration.reset();
            discovery_.reset();
            avahi.reset();
        });
    }
    std::unique_ptr<network::AvahiDnsSd> avahi;
    std::unique_ptr<DnsSdPartyDiscovery> discovery_;
    std::unique_ptr<network::DnsSdRegistration> registration;
};

TEST_F(DJAvahi, FindsAPartyAndJoinsIt) {
    const auto service = velvane::test::avahi_service();
    if (!service) return;
    ScriptedHost host;
    bool published = false;
    main.sync([&] {
        avahi = std::make_unique<network::AvahiDnsSd>(main);
        discovery_ = std::make_unique<DnsSdPartyDiscovery>(*avahi, main);
        discovery->real = discovery_.get();
        network::DnsSdRegistrationEvents events;
        events.onPublished = [&](const std::string&) { published = true; };
        registration = avahi->publish("DJ Night", kPartyServiceType, kPartyServiceDomain, host.port(), std::move(events));
    });
    // Real daemon work: wait in real time (the hang bound at most).
    const auto deadline = std::chrono::steady_clock::now() + velvane::testing::kHangBound;
    const auto waitFor = [&](const std::function<bool()>& condition) {
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            if (loop.waitForDueTask(50ms)) loop.runDue();
        }
        return condition();
    };
    ASSERT_TRUE(waitFor([&] { return published; }));
    onMain([](DJEngine& e) { e.start(); });
    ASSERT_TRUE(waitFor([&] {
        for (const auto& party : state().parties) {
            if (party.name == "DJ Night" && party.endpoint.port == host.port()) return true;
        }
        return false;
    }));
    DJDiscoveredParty party;
    for (const auto& p : state().parties) {
        if (p.name == "DJ Night") party = p;
    }
    EXPECT_EQ(party.endpoint.host, "127.0.0.1");
    EXPECT_TRUE(logHas("found count="));
    onMain([&](DJEngine& e) { e.connect(party, 1, "user"); });
    const auto hello = awaitDatagram(host);
    ASSERT_TRUE(hello);
    ASSERT_EQ(ScriptedHost::messagesOf<VelvaneMessage::DJHello>({*hello}).size(), 1u);
    host.reply(VelvaneMessage::DJHelloAck{});
    ASSERT_TRUE(pumpUntil([&] { return state().phase == DJPhase::waiting; }));
    EXPECT_EQ(state().partyName, "DJ Night");
    // The party goes away: the list follows.
    main.sync([&] { registration.reset(); });
    ASSERT_TRUE(waitFor([&] { return state().parties.empty(); }));
}

}  // namespace
}  // namespace velvane::dj::test
