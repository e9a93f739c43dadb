/*
 * Checks how a party's name gets onto the network, on virtual time and against a fake DNS-SD
 * daemon, so nothing waits or touches a socket. A test begins a publication, may announce other
 * names while the browse is live, then ends the window, at which point the publisher registers a
 * name that is still free. The test then plays the daemon: a refusal leads to the next name or to
 * giving up, and a confirmation alone makes the status advertising. Daemon events reach the
 * publisher through the main queue, so the loop has to run after each of them before anything is
 * checked.
 */
#include "network/dns_sd_publisher.h"

#include "network/helpers/fake_dns_sd.h"
#include "platform/virtual_time_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace velvane::network {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::FakeDnsSd;

// Parsed from lower case, while the publisher writes it in upper case. Its first eight digits, and
// after them the whole text, are the suffixes of last resort.
const protocol::Uuid kSession = *protocol::Uuid::parse("1234abcd-5678-4def-9abc-0123456789ef");
const std::string kSessionText = "1234ABCD-5678-4DEF-9ABC-0123456789EF";

// Holds one publisher wired to the fake daemon and records what its callbacks report, in order, so
// a test can check the whole sequence and not just the final state.
class DnsSdPublisherTest : public ::testing::Test {
protected:
    DnsSdPublisherTest() {
        publisher = std::make_unique<DnsSdPublisher>(main, dns, kSession);
        publisher->onAdvertisedName = [this](const std::string& name) { advertised.push_back(name); };
        publisher->onLog = [this](const std::string& line) { logs.push_back(line); };
        publisher->onStatus = [this](const PublishStatus& status) { statuses.push_back(status); };
    }

    // Runs fn as a main-queue task, then everything it made due.
    template <class Fn>
    void onMain(Fn fn) {
        // The task runs before this returns, so callers may capture their locals by reference.
        // Virtual time stands still here: a browse window that fn opens is still open afterwards.
        main.post(fn);
        loop.runDue();
    }
    void begin(const std::string& name, std::uint16_t port = 5000) {
        onMain([&] { publisher->beginBonjour(name, port); });
    }
    // Advances by exactly the window, which is enough for the registration to be made within this
    // call.
    void endBrowseWindow() { loop.advance(DnsSdPublisher::browseWindow); }
    // Counts only between begin and endBrowseWindow, since a name announced with no live browse is
    // not seen.
    void announceDuringBrowse(const std::vector<std::string>& names) {
        for (const auto& n : names) dns.announce(n);
        loop.runDue();
    }
    // Every registration requested so far, in order, including those refused or replaced since;
    // dns.liveRegistrations() gives the ones still standing.
    std::vector<std::string> registeredNames() const {
        std::vector<std::string> out;
        for (const auto& r : dns.registrations) out.push_back(r->name);
        return out;
    }
    // Matches a whole line, so names, ports and codes in the text must be exact.
    bool logged(const std::string& line) const { return std::find(logs.begin(), logs.end(), line) != logs.end(); }

    // Declaration order matters: the queue comes from the loop and the fake daemon posts to the
    // queue, so each must exist before the next.
    platform::VirtualTimeLoop loop;
    platform::TaskQueue& main = loop.makeQueue("com.corvant.velvane.host.main");
    FakeDnsSd dns{main};
    std::unique_ptr<DnsSdPublisher> publisher;
    std::vector<std::string> advertised;
    std::vector<std::string> logs;
    std::vector<PublishStatus> statuses;
};

TEST_F(DnsSdPublisherTest, AloneOnTheNetworkPublishesTheNameAfterTheBrowseWindow) {
    begin("Friday", 5000);
    ASSERT_EQ(dns.browses.size(), 1u);
    EXPECT_EQ(dns.browses[0]->type, "_velvane._udp.");
    EXPECT_EQ(dns.browses[0]->domain, "local.");
    EXPECT_TRUE(publisher->isBrowsing());
    EXPECT_EQ(publisher->status().state, PublishState::browsing);

    // Both sides of the 400 ms boundary: nothing is registered at 399 ms, and one more millisecond
    // brings the registration.
    loop.advance(399ms);
    EXPECT_TRUE(dns.registrations.empty());
    loop.advance(1ms);
    ASSERT_EQ(dns.registrations.size(), 1u);
    const auto reg = dns.lastRegistration();
    EXPECT_EQ(reg->name, "Friday");
    EXPECT_EQ(reg->port, 5000);
    EXPECT_EQ(reg->type, "_velvane._udp.");
    EXPECT_EQ(reg->domain, "local.");
    EXPECT_FALSE(publisher->isBrowsing());
    EXPECT_EQ(dns.liveBrowses(), 0u);
    // Requested is not advertised yet.
    EXPECT_EQ(publisher->status().state, PublishState::registering);
    EXPECT_FALSE(publisher->status().advertising());
    // The name is reported once when requested and again when confirmed, so this callback alone
    // does not prove that the party is visible.
    EXPECT_EQ(advertised, std::vector<std::string>{"Friday"});

    dns.confirm(reg);
    loop.runDue();
    EXPECT_EQ(advertised, (std::vector<std::string>{"Friday", "Friday"}));
    EXPECT_TRUE(publisher->status().advertising());
    EXPECT_EQ(publisher->status().name, "Friday");
    EXPECT_EQ(publisher->advertisedName(), "Friday");
    EXPECT_THAT(logs, ElementsAre("conn host browse published name=Friday port=5000", "bonjour published name=Friday"));
}

TEST_F(DnsSdPublisherTest, NamesSeenInTheBrowseWindowAreAvoided) {
    // 32 names: the plain one and the suffixes (2) to (32), in lower case so that avoiding them
    // also needs a comparison that ignores case.
    std::vector<std::string> allSuffixes = {"Friday"};
    for (int n = 2; n <= 32; ++n) allSuffixes.push_back("friday (" + std::to_string(n) + ")");
    std::vector<std::string> everything = allSuffixes;
    everything.push_back("FRIDAY 1234abcd");

    struct Case {
        std::string desired;
        std::vector<std::string> seen;
        std::string expected;
    };
    // The lowest free number wins: with (3) taken but (2) free, the result is (2). Once (32) is
    // taken too, the session's first eight digits are tried, then the whole session text. A taken
    // "Friday (2)" does not matter while plain "Friday" is free. The result keeps the case of the
    // desired name, not of the one seen.
    const std::vector<Case> cases = {
        {"friday", {"Friday"}, "friday (2)"},
        {"Friday", {"friday", "Saturday"}, "Friday (2)"},
        {"Friday", {"Friday", "FRIDAY (2)"}, "Friday (3)"},
        {"Friday", {"Friday", "Friday (3)"}, "Friday (2)"},
        {"Friday", allSuffixes, "Friday 1234ABCD"},
        {"Friday", everything, "Friday " + kSessionText},
        {"Friday", {"Friday (2)"}, "Friday"},
    };
    // One publisher serves all cases, so each begin must forget the names seen before it;
    // otherwise the last case could not get plain "Friday".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desired + " expecting " + c.expected);
        begin(c.desired);
        announceDuringBrowse(c.seen);
        endBrowseWindow();
        ASSERT_NE(dns.lastRegistration(), nullptr);
        EXPECT_EQ(dns.lastRegistration()->name, c.expected);
        // Avoiding a name seen while browsing is not a collision; only a daemon's refusal counts.
        EXPECT_EQ(publisher->collisionAttempts(), 0);
    }
}

TEST_F(DnsSdPublisherTest, ANameSeenAfterTheWindowDoesNotCount) {
    begin("Friday");
    endBrowseWindow();
    dns.announce("Friday");  // no browse is live any more
    loop.runDue();
    EXPECT_EQ(registeredNames(), std::vector<std::string>{"Friday"});
    EXPECT_TRUE(publisher->takenNames().empty());
}

// A DNS label holds at most 63 bytes, so 70 are cut to 63.
TEST_F(DnsSdPublisherTest, LongNamesStayBelowTheServiceNameLimit) {
    begin(std::string(70, 'a'));
    endBrowseWindow();
    EXPECT_EQ(dns.lastRegistration()->name, std::string(63, 'a'));
}

TEST_F(DnsSdPublisherTest, ATakenNameWithNoRoomForASuffixEndsVisiblyUnpublished) {
    // At 63 bytes every suffix is shortened away, so the rule can only offer the taken name;
    // the daemon's refusal then leaves the party unadvertised, and the status says so.
    const std::string name(63, 'a');
    begin(name);
    announceDuringBrowse({name});
    endBrowseWindow();
    EXPECT_EQ(dns.lastRegistration()->name, name);
    dns.refuse(dns.lastRegistration());
    loop.runDue();
    EXPECT_EQ(dns.registrations.size(), 1u);
    EXPECT_EQ(publisher->status().state, PublishState::notPublished);
    EXPECT_FALSE(publisher->status().problem.empty());
}

// The first name plus eight renamings makes nine registrations. The ninth refusal is still
// counted, but makes no tenth registration.
TEST_F(DnsSdPublisherTest, EachRefusalTriesTheNextNameForEightRenamings) {
    begin("Friday");
    endBrowseWindow();
    for (int refusal = 1; refusal <= 8; ++refusal) {
        dns.refuse(dns.lastRegistration());
        loop.runDue();
        EXPECT_EQ(publisher->collisionAttempts(), refusal);
        EXPECT_EQ(publisher->status().state, PublishState::registering);
    }
    // Friday, then Friday (2) to Friday (9); the ninth name's refusal ends the renaming.
    ASSERT_EQ(dns.registrations.size(), 9u);
    EXPECT_EQ(dns.registrations[1]->name, "Friday (2)");
    EXPECT_EQ(dns.registrations[8]->name, "Friday (9)");

    dns.refuse(dns.lastRegistration());
    loop.runDue();
    EXPECT_EQ(dns.registrations.size(), 9u);
    EXPECT_EQ(publisher->collisionAttempts(), 9);
    EXPECT_TRUE(logged("bonjour didNotPublish code=-8 name=Friday (9)"));
    EXPECT_EQ(publisher->status().state, PublishState::notPublished);
    EXPECT_FALSE(publisher->status().advertising());
    EXPECT_THAT(publisher->status().problem, HasSubstr("Friday (9)"));
    EXPECT_THAT(publisher->status().problem, HasSubstr("code or QR"));
    EXPECT_FALSE(publisher->hasService());
    EXPECT_TRUE(dns.liveRegistrations().empty());
}

// The three reports are the request for "Friday", the request for "Friday (2)" and its
// confirmation. A refused name joins the taken names even though no browse saw it.
TEST_F(DnsSdPublisherTest, AConfirmedRenameIsReported) {
    begin("Friday");
    endBrowseWindow();
    dns.refuse(dns.lastRegistration());
    loop.runDue();
    dns.confirm(dns.lastRegistration());
    loop.runDue();
    EXPECT_EQ(advertised, (std::vector<std::string>{"Friday", "Friday (2)", "Friday (2)"}));
    EXPECT_TRUE(publisher->status().advertising());
    EXPECT_EQ(publisher->takenNames(), std::set<std::string>{"Friday"});
}

TEST_F(DnsSdPublisherTest, ACandidateEqualToTheRefusedNameIsNotPublishedAgain) {
    // Everything before the full session text is taken, so after its refusal the rule can only
    // offer the same name again. Publishing must end there, or refusal and retry would go round in
    // circles.
    std::vector<std::string> seen = {"Friday", "Friday 1234ABCD"};
    for (int n = 2; n <= 32; ++n) seen.push_back("Friday (" + std::to_string(n) + ")");
    begin("Friday");
    announceDuringBrowse(seen);
    endBrowseWindow();
    ASSERT_EQ(dns.lastRegistration()->name, "Friday " + kSessionText);

    dns.refuse(dns.lastRegistration());
    loop.runDue();
    EXPECT_EQ(dns.registrations.size(), 1u);
    EXPECT_EQ(publisher->status().state, PublishState::notPublished);
}

TEST_F(DnsSdPublisherTest, RepublishKeepsNameAndPortAndDoesNotBrowse) {
    begin("Friday", 6001);
    announceDuringBrowse({"Friday"});
    endBrowseWindow();
    dns.refuse(dns.lastRegistration());  // Friday (2) refused, Friday (3) confirmed
    loop.runDue();
    dns.confirm(dns.lastRegistration());
    loop.runDue();
    ASSERT_EQ(publisher->advertisedName(), "Friday (3)");
    // The browse seen before leads to "Friday (2)" and the refusal to "Friday (3)". Republishing
    // must reuse that name as it is, with no new browse, and replace the old registration so that
    // just one is live.
    const auto browsesBefore = dns.browses.size();
    logs.clear();

    onMain([&] { publisher->republishBonjour(); });
    EXPECT_THAT(logs, Contains("conn host retry republish name=\"Friday (3)\" port=6001"));
    EXPECT_EQ(dns.browses.size(), browsesBefore);
    EXPECT_EQ(dns.lastRegistration()->name, "Friday (3)");
    EXPECT_EQ(dns.lastRegistration()->port, 6001);
    EXPECT_EQ(dns.liveRegistrations().size(), 1u);
    EXPECT_EQ(publisher->collisionAttempts(), 1);
    EXPECT_EQ(publisher->takenNames(), (std::set<std::string>{"Friday", "Friday (2)"}));
}

TEST_F(DnsSdPublisherTest, RepublishBeforeBeginOrAfterStopDoesNothing) {
    onMain([&] { publisher->republishBonjour(); });
    EXPECT_TRUE(logs.empty());
    EXPECT_TRUE(dns.registrations.empty());

    begin("Friday");
    endBrowseWindow();
    onMain([&] { publisher->stopBonjour(); });
    // Cleared so that lines from publishing and stopping are not taken for output of the
    // republish.
    logs.clear();
    const auto count = dns.registrations.size();
    onMain([&] { publisher->republishBonjour(); });
    EXPECT_TRUE(logs.empty());
    EXPECT_EQ(dns.registrations.size(), count);
}

// Before the stop, "Friday" is taken and one refusal is counted. The next begin must clear both,
// which is why it gets plain "Friday" again.
TEST_F(DnsSdPublisherTest, StopLeavesNothingAndTheNextBeginBrowsesAfresh) {
    begin("Friday");
    announceDuringBrowse({"Friday"});
    endBrowseWindow();
    dns.refuse(dns.lastRegistration());
    loop.runDue();
    onMain([&] { publisher->stopBonjour(); });
    EXPECT_FALSE(publisher->isBrowsing());
    EXPECT_FALSE(publisher->hasService());
    EXPECT_TRUE(dns.liveRegistrations().empty());
    EXPECT_EQ(dns.liveBrowses(), 0u);
    EXPECT_EQ(publisher->status().state, PublishState::idle);

    const auto browsesBefore = dns.browses.size();
    begin("Friday");
    EXPECT_EQ(dns.browses.size(), browsesBefore + 1);
    EXPECT_TRUE(publisher->takenNames().empty());
    EXPECT_EQ(publisher->collisionAttempts(), 0);
    endBrowseWindow();
    EXPECT_EQ(dns.lastRegistration()->name, "Friday");
}

TEST_F(DnsSdPublisherTest, StopDuringTheBrowseWindowCancelsThePublication) {
    begin("Friday");
    loop.advance(200ms);
    onMain([&] { publisher->stopBonjour(); });
    // Goes well past the end of the window, so a timer left armed would show up as a registration.
    loop.advance(1s);
    EXPECT_TRUE(dns.registrations.empty());
    EXPECT_EQ(publisher->status().state, PublishState::idle);
}

TEST_F(DnsSdPublisherTest, BeginningAgainRestartsTheWindow) {
    begin("Friday");
    loop.advance(300ms);
    begin("Saturday");
    // The second window runs from 300 ms to 700 ms: nothing may be registered at 600 ms, and only
    // "Saturday" at 700 ms.
    loop.advance(300ms);  // the first window would have ended here
    EXPECT_TRUE(dns.registrations.empty());
    loop.advance(100ms);
    EXPECT_EQ(registeredNames(), std::vector<std::string>{"Saturday"});
}

// A failed browse does not end the attempt: the window still runs out and the name is still
// requested. That failure gives the state unavailable, not notPublished, and the publisher waits
// for the daemon's return.
TEST_F(DnsSdPublisherTest, WithoutADaemonThePartyIsNotShownAsAdvertised) {
    dns.available = false;
    begin("Friday");
    loop.runDue();
    EXPECT_THAT(logs, Contains(HasSubstr("bonjour browse failed code=-26")));
    endBrowseWindow();
    loop.runDue();

    EXPECT_EQ(publisher->status().state, PublishState::unavailable);
    EXPECT_FALSE(publisher->status().advertising());
    EXPECT_THAT(publisher->status().problem, HasSubstr("avahi-daemon"));
    EXPECT_THAT(publisher->status().problem, HasSubstr("code or QR"));
    EXPECT_TRUE(logged("bonjour didNotPublish code=-26 name=Friday"));
    // Nobody refused the name, so it is neither renamed nor counted.
    EXPECT_EQ(registeredNames(), std::vector<std::string>{"Friday"});
    EXPECT_EQ(publisher->collisionAttempts(), 0);
    EXPECT_TRUE(publisher->takenNames().empty());
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back().state, PublishState::unavailable);
    // Looks at every status reported, since a brief false claim of advertising would not show in
    // the last one.
    EXPECT_TRUE(std::none_of(statuses.begin(), statuses.end(), [](const PublishStatus& s) { return s.advertising(); }));

    // The daemon starts: the same name is registered without the user doing anything.
    dns.comeBack();
    loop.runDue();
    EXPECT_EQ(registeredNames(), (std::vector<std::string>{"Friday", "Friday"}));
    EXPECT_TRUE(logged("bonjour available republish name=\"Friday\" port=5000"));
    dns.confirm(dns.lastRegistration());
    loop.runDue();
    EXPECT_TRUE(publisher->status().advertising());
    EXPECT_TRUE(publisher->status().problem.empty());
}

TEST_F(DnsSdPublisherTest, LosingTheDaemonMidPartyIsVisibleAndRecovers) {
    begin("Friday");
    endBrowseWindow();
    dns.confirm(dns.lastRegistration());
    loop.runDue();
    ASSERT_TRUE(publisher->status().advertising());

    dns.goAway();
    loop.runDue();
    EXPECT_EQ(publisher->status().state, PublishState::unavailable);
    EXPECT_FALSE(publisher->hasService());

    // The return only brings a new registration; it needs its own confirmation before the party
    // counts as advertised again.
    dns.comeBack();
    loop.runDue();
    dns.confirm(dns.lastRegistration());
    loop.runDue();
    EXPECT_TRUE(publisher->status().advertising());
    EXPECT_EQ(publisher->status().name, "Friday");
}

// The return must neither register a second time beside a live service nor revive a party that was
// stopped, so the count stays at one in both halves.
TEST_F(DnsSdPublisherTest, TheDaemonsReturnDoesNothingWhenStoppedOrPublished) {
    begin("Friday");
    endBrowseWindow();
    dns.confirm(dns.lastRegistration());
    loop.runDue();
    dns.comeBack();
    loop.runDue();
    EXPECT_EQ(dns.registrations.size(), 1u);

    dns.available = false;
    onMain([&] { publisher->stopBonjour(); });
    dns.comeBack();
    loop.runDue();
    EXPECT_EQ(dns.registrations.size(), 1u);
}

TEST_F(DnsSdPublisherTest, EventsOfAReplacedServiceAreIgnored) {
    begin("Friday");
    endBrowseWindow();
    // Kept so that a refusal can arrive for the replaced registration. If it were taken for the
    // current one, a live service would be renamed for nothing.
    const auto first = dns.lastRegistration();
    onMain([&] { publisher->republishBonjour(); });
    ASSERT_NE(dns.lastRegistration(), first);
    dns.refuse(first);
    loop.runDue();
    EXPECT_EQ(publisher->collisionAttempts(), 0);
    EXPECT_EQ(publisher->status().state, PublishState::registering);
}

// Destroyed inside the window, with the browse, its timer and the watch on the daemon all pending.
// Time then passes the window's end to show that nothing still acts for the publisher.
TEST_F(DnsSdPublisherTest, DestroyingThePublisherCancelsEverything) {
    begin("Friday");
    publisher.reset();
    EXPECT_EQ(dns.watchCount(), 0u);
    loop.advance(1s);
    EXPECT_TRUE(dns.registrations.empty());
    EXPECT_EQ(dns.liveBrowses(), 0u);
}

}  // namespace
}  // namespace velvane::network
