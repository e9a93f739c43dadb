// The DJ engine's discovery against a fake browser and network probe on virtual time: the party
// list sorted and logged, the no-party hint, the status tick after a stop, the network chip's
// link name and grade, the network queries off the main queue, and where each attempt goes.

#include "dj/role/helpers/dj_engine_harness.h"

#include "dj/role/dj_hints.h"

namespace velvane::dj::test {
namespace {

using DJDiscoveryTest = DJEngineFixture;

TEST_F(DJDiscoveryTest, StartBrowsesAndListsPartiesSortedAndLogged) {
    savedName = "  Night\tOwl ";
    onMain([](DJEngine& e) { e.start(); });
    settle();
    EXPECT_EQ(state().status, "Find a party on this Wi-Fi");
    EXPECT_EQ(state().displayName, "Night Owl");
    EXPECT_EQ(discovery->starts, 1);
    discovery->announce({{"beta", {"127.0.0.1", 2}}, {"Alpha", {"127.0.0.1", 1}}});
    settle();
    ASSERT_EQ(state().parties.size(), 2u);
    EXPECT_EQ(state().parties[0].name, "Alpha");
    EXPECT_EQ(state().parties[1].name, "beta");
    EXPECT_TRUE(logHas("found count=2 names=Alpha,beta"));
    const auto lines = state().connectionLog.lines.size();
    discovery->announce({{"beta", {"127.0.0.1", 2}}, {"Alpha", {"127.0.0.1", 1}}});
    settle();
    EXPECT_EQ(state().connectionLog.lines.size(), lines);  // same names: no new line
}

// Each attempt asks the browse where the party is now and goes there; only a party no longer
// listed, or listed without an address (its lookup failed), is asked at the last address known.
TEST_F(DJDiscoveryTest, AnAttemptGoesToThePartysListedAddressElseTheLastKnown) {
    struct Case {
        const char* what;
        bool listed;
        bool resolved;
        bool toMoved;  // the attempt reaches the moved host
    };
    const Case cases[] = {{"listed on its new port", true, true, true},
                          {"listed, its lookup failed", true, false, false},
                          {"no longer listed", false, false, false}};
    ScriptedHost known;
    joinAndAck(known);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedHost moved;
        std::vector<DJDiscoveredParty> listing;
        if (c.listed) listing.push_back({"Friday", c.resolved ? moved.endpoint() : DJLinkEndpoint{"", 0}});
        discovery->announce(listing);
        discovery->resolvedAgain.clear();
        (void)known.drain();
        onMain([](DJEngine& e) { e.retry(); });
        EXPECT_EQ(discovery->resolvedAgain, std::vector<std::string>{"Friday"});
        ScriptedHost& reached = c.toMoved ? moved : known;
        const auto hello = awaitDatagram(reached);
        ASSERT_TRUE(hello);
        EXPECT_EQ(ScriptedHost::messagesOf<VelvaneMessage::DJHello>({*hello}).size(), 1u);
        EXPECT_TRUE(logHas("endpoint=" + reached.endpoint().text() + " attempt=1 reason=retry-button"));
        // Back at the address known for the next case.
        discovery->announce({partyOf(known)});
        onMain([](DJEngine& e) { e.retry(); });
        ASSERT_TRUE(awaitDatagram(known));
    }
}

TEST_F(DJDiscoveryTest, NoPartyHintAfterFourSecondsAndClearedByAParty) {
    onMain([](DJEngine& e) { e.start(); });
    advance(3900ms, 100ms);
    EXPECT_TRUE(state().connectionHint.empty());
    advance(200ms, 100ms);  // the 4 s tick
    EXPECT_EQ(state().connectionHint, noPartyHint());
    discovery->announce({{"Friday", {"127.0.0.1", 1}}});
    settle();
    EXPECT_TRUE(state().connectionHint.empty());
}

// Fault: the status timer was not scheduled again after a stop, so status and hints never
// refreshed after leaving the DJ role once.
TEST_F(DJDiscoveryTest, StatusTimerRunsAgainAfterStopAndStart) {
    onMain([](DJEngine& e) { e.start(); });
    onMain([](DJEngine& e) { e.stop(); });
    onMain([](DJEngine& e) { EXPECT_FALSE(e.statusTimerRunning()); });
    onMain([](DJEngine& e) { e.start(); });
    onMain([](DJEngine& e) { EXPECT_TRUE(e.statusTimerRunning()); });
    network->rssi = -80;
    advance(2100ms, 100ms);
    EXPECT_EQ(state().networkStatus.quality, network::GuestSignalQuality::weak);
    EXPECT_EQ(state().networkStatus.rssi, -80);
    advance(2000ms, 100ms);
    EXPECT_EQ(state().connectionHint, noPartyHint());
}

// The chip names the link that carries this computer's address, as the host's does: on a wired
// (or virtual) link beside an idle Wi-Fi it used to read "Wi-Fi · Weak" from that Wi-Fi's
// signal. Unknown with a Wi-Fi around is the Wi-Fi.
TEST_F(DJDiscoveryTest, TheChipNamesTheLinkAndGradesWiFiOnlyOnWiFi) {
    struct Case {
        network::LinkKind link;
        std::string_view text;
        network::GuestSignalQuality quality;
    };
    const Case cases[] = {
        {network::LinkKind::wired, "Wired \xC2\xB7 OK \xC2\xB7 127.0.0.1", network::GuestSignalQuality::ok},
        {network::LinkKind::virtualNetwork, "Virtual network \xC2\xB7 OK \xC2\xB7 127.0.0.1",
         network::GuestSignalQuality::ok},
        {network::LinkKind::wifi, "Party Wi-Fi \xC2\xB7 Weak", network::GuestSignalQuality::weak},
        {network::LinkKind::unknown, "Party Wi-Fi \xC2\xB7 Weak", network::GuestSignalQuality::weak},
    };
    network->rssi = -80;
    onMain([](DJEngine& e) { e.start(); });
    for (const Case& c : cases) {
        network->link = c.link;
        advance(2100ms, 100ms);
        EXPECT_EQ(state().networkStatus.linkText(), c.text);
        EXPECT_EQ(state().networkStatus.quality, c.quality);
    }
}

// The Wi-Fi and interface queries may wait on the system: they run on the probe queue, and
// their reading reaches the published status on the main queue.
TEST_F(DJDiscoveryTest, NetworkQueriesRunOffTheMainQueue) {
    network->ssid = "Loft";
    network->rssi = -55;
    onMain([](DJEngine& e) { e.start(); });
    settle();
    EXPECT_EQ(state().networkStatus.ssid, "Loft");
    EXPECT_EQ(state().networkStatus.quality, network::GuestSignalQuality::good);
    EXPECT_EQ(state().networkStatus.localIPv4, "127.0.0.1");
    network->ssid = "Wi-Fi";
    advance(4100ms, 100ms);  // two status ticks
    EXPECT_FALSE(state().networkStatus.ssid);
    EXPECT_GE(network->queries, 3);
    EXPECT_EQ(network->queriesOnMain, 0);
}

}  // namespace
}  // namespace velvane::dj::test
