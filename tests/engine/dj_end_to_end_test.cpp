// A host engine and a DJ engine in one process, on one virtual clock and on loopback: the DJ
// finds the party through an in-process DNS-SD directory, asks for a channel and waits for
// the host user's decision.

#include "engine/helpers/dj_end_to_end.h"
#include "engine/helpers/engine_fixture.h"

namespace velvane::engine::testing {
namespace {

using namespace std::chrono_literals;

class DJEndToEnd : public ::testing::Test {
protected:
    DJEndToEnd() : host(hostOptions()), dj(host.loop(), host.mainQueue(), directory) {}

    EngineFixture::Options hostOptions() {
        EngineFixture::Options options;
        options.publish = false;
        options.adjust = [this](HostEngineEnvironment& env) {
            directory.bind(env.mainQueue);
            env.dnsSd = &directory;
        };
        return options;
    }

    // The host live and published, the DJ browsing, the party listed with the host's port.
    dj::DJDiscoveredParty findParty() {
        host.prepare();
        host.startParty("Roof");
        EXPECT_TRUE(host.waitUntil([&] { return directory.published() == 1; }));
        dj.onMain([](dj::DJEngine& e) { e.start(); });
        const auto port = host.port();
        std::optional<dj::DJDiscoveredParty> found;
        EXPECT_TRUE(host.waitUntil([&] {
            for (const auto& party : dj.state().parties) {
                if (party.name == "Roof" && party.endpoint.port == port) found = party;
            }
            return found.has_value();
        }));
        return found.value_or(dj::DJDiscoveredParty{});
    }

    // findParty, then the request: the host lists the DJ as pending, the DJ waits.
    void askForChannel() {
        const auto party = findParty();
        ASSERT_EQ(party.endpoint.host, "127.0.0.1");
        dj.onMain([&](dj::DJEngine& e) { e.connect(party, 1, "user"); });
        ASSERT_TRUE(host.waitUntil([&] { return dj.state().phase == dj::DJPhase::waiting; }));
        ASSERT_TRUE(host.waitUntil([&] { return host.state().djs.pendingDJs.size() == 1; }));
    }

    LoopbackDirectory directory;
    EngineFixture host;
    DJSide dj;
};

TEST_F(DJEndToEnd, TheDJFindsThePartyAndAsks) {
    askForChannel();
    EXPECT_EQ(dj.state().status, "Waiting for the host to approve…");
    EXPECT_EQ(dj.state().partyName, "Roof");
    EXPECT_TRUE(dj.state().connected);
    const auto pending = host.state().djs.pendingDJs.at(0);
    EXPECT_EQ(pending.id, dj.engine->djID());
    EXPECT_EQ(pending.name, "booth-pc");
}

}  // namespace
}  // namespace velvane::engine::testing
