// Proves the private avahi-daemon answers on its bus and that DNS-SD publish, browse and resolve
// work through it (on the loopback of its own network namespace).

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/simple-watch.h>
#include <avahi-common/strlst.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "platform/helpers/hang_bound.h"
#include "services/service_env.h"

namespace {

using namespace std::chrono_literals;

// A service type of the tests' own, so a check never looks like a party.
constexpr char kCheckType[] = "_velvane-check._udp";
// Nothing here listens on this port; it is only advertised, and the resolver must hand back the
// same number.
constexpr uint16_t kCheckPort = 45678;

// An Avahi client on a simple poll driven from the test thread; every wait has a deadline.
class AvahiServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto avahi = velvane::test::avahi_service();
    // Stopping here leaves poll_ and client_ null. TearDown tests for that, since googletest runs
    // it even when SetUp ends early.
    if (!avahi) return;
    service_ = *avahi;
    poll_ = avahi_simple_poll_new();
    ASSERT_NE(poll_, nullptr);
    int error = 0;
    // With NO_FAIL the client waits for a daemon that is not up yet instead of failing at once.
    // The callback can run before this call returns, while client_ is still null, so
    // on_client_state just stores the state.
    client_ = avahi_client_new(avahi_simple_poll_get(poll_), AVAHI_CLIENT_NO_FAIL, &on_client_state, this, &error);
    ASSERT_NE(client_, nullptr) << "avahi_client_new: " << avahi_strerror(error);
    // A failure ends the wait as well, so it is reported at once and not after the full hang
    // bound.
    ASSERT_TRUE(run_until([&] { return state_ == AVAHI_CLIENT_S_RUNNING || state_ == AVAHI_CLIENT_FAILURE; }))
        << "the daemon on " << service_.bus_address << " did not answer";
    ASSERT_EQ(state_, AVAHI_CLIENT_S_RUNNING) << avahi_strerror(avahi_client_errno(client_));
  }

  void TearDown() override {
    // Freeing the client frees its groups, browsers and resolvers.
    if (client_ != nullptr) avahi_client_free(client_);
    // The poll goes last because the client's watches and timers are registered on it.
    if (poll_ != nullptr) avahi_simple_poll_free(poll_);
  }

  // Runs the poll until `done` holds or the hang bound passes; true when `done` held.
  [[nodiscard]] bool run_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + velvane::testing::kHangBound;
    // The condition is tested before the deadline, so one that already holds returns true without
    // polling. Avahi callbacks run inside the iterate call on this same thread, which is why the
    // state they write needs no lock.
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // Waiting at most 50 ms per turn brings the loop back to the deadline check even when no
      // event arrives.
      if (avahi_simple_poll_iterate(poll_, 50) != 0) return false;  // quit or poll error
    }
    return true;
  }

  static void on_client_state(AvahiClient*, AvahiClientState state, void* userdata) {
    static_cast<AvahiServiceTest*>(userdata)->state_ = state;
  }

  velvane::test::AvahiService service_;
  AvahiSimplePoll* poll_ = nullptr;
  AvahiClient* client_ = nullptr;
  // The starting value is neither of the states SetUp waits for, so that wait cannot end before a
  // callback has reported.
  AvahiClientState state_ = AVAHI_CLIENT_CONNECTING;
};

TEST_F(AvahiServiceTest, DaemonAnswersOnThePrivateBus) {
  EXPECT_FALSE(service_.netns.empty()) << "VELVANE_TEST_NETNS names the daemon's namespace";
  // Both strings belong to the client and must not be freed here.
  const char* version = avahi_client_get_version_string(client_);
  ASSERT_NE(version, nullptr) << avahi_strerror(avahi_client_errno(client_));
  EXPECT_NE(std::string(version), "");
  const char* host = avahi_client_get_host_name(client_);
  ASSERT_NE(host, nullptr);
  EXPECT_NE(std::string(host), "");
}

// Carries results from the browser through the resolver to the test, which passes one pointer as
// userdata. wanted_name has to be set before browsing starts, because on_browsed filters by it.
struct Found {
  bool browsed = false;
  bool resolved = false;
  bool failed = false;
  std::string wanted_name;
  std::string address;
  uint16_t port = 0;
  std::string txt_check;
};

void on_resolved(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char*,
                 const char*, const char*, const char*, const AvahiAddress* address, uint16_t port,
                 AvahiStringList* txt, AvahiLookupResultFlags, void* userdata) {
  auto* found = static_cast<Found*>(userdata);
  if (event == AVAHI_RESOLVER_FOUND && address != nullptr) {
    char text[AVAHI_ADDRESS_STR_MAX];
    avahi_address_snprint(text, sizeof text, address);
    found->address = text;
    found->port = port;
    if (AvahiStringList* entry = avahi_string_list_find(txt, "check")) {
      char* key = nullptr;
      char* value = nullptr;
      // On success key and value are fresh copies to release with avahi_free. The value is null
      // for an entry without an equals sign; "check=1" gives "1".
      if (avahi_string_list_get_pair(entry, &key, &value, nullptr) == 0) {
        found->txt_check = value != nullptr ? value : "";
        avahi_free(key);
        avahi_free(value);
      }
    }
    found->resolved = true;
  } else {
    found->failed = true;
  }
  // One answer is enough, so the resolver is freed on success and failure alike. Nobody else holds
  // its pointer, and left alive it could report again.
  avahi_service_resolver_free(resolver);
}

void on_browsed(AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* userdata) {
  auto* found = static_cast<Found*>(userdata);
  // Failure is handled first because such an event carries no service name to compare.
  if (event == AVAHI_BROWSER_FAILURE) {
    found->failed = true;
    return;
  }
  // One service can be announced once per interface and protocol; the browsed flag keeps it to a
  // single resolver.
  if (event != AVAHI_BROWSER_NEW || found->browsed || name == nullptr || found->wanted_name != name) return;
  found->browsed = true;
  AvahiClient* client = avahi_service_browser_get_client(browser);
  // Resolves on the interface and protocol that reported the service, and asks for an IPv4
  // address, which the test's "127." check relies on.
  if (avahi_service_resolver_new(client, interface, protocol, name, type, domain, AVAHI_PROTO_INET,
                                 static_cast<AvahiLookupFlags>(0), on_resolved, found) == nullptr) {
    found->failed = true;
  }
}

void on_group_state(AvahiEntryGroup*, AvahiEntryGroupState state, void* userdata) {
  *static_cast<AvahiEntryGroupState*>(userdata) = state;
}

TEST_F(AvahiServiceTest, PublishedServiceIsBrowsedAndResolved) {
  // The process id keeps names apart when test runs overlap, so one run does not collide with
  // another.
  const std::string name = "Velvane check " + std::to_string(::getpid());

  // Declared before the group because its callback may write here as soon as the group is created.
  AvahiEntryGroupState group_state = AVAHI_ENTRY_GROUP_UNCOMMITED;
  AvahiEntryGroup* group = avahi_entry_group_new(client_, on_group_state, &group_state);
  ASSERT_NE(group, nullptr) << avahi_strerror(avahi_client_errno(client_));
  // The first two nulls leave domain and host to the daemon. The last one ends the variadic list
  // of TXT entries and cannot be dropped.
  ASSERT_EQ(avahi_entry_group_add_service(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, static_cast<AvahiPublishFlags>(0),
                                          name.c_str(), kCheckType, nullptr, nullptr, kCheckPort, "check=1", nullptr),
            AVAHI_OK)
      << avahi_strerror(avahi_client_errno(client_));
  // Nothing is announced until the commit; adding the service merely fills the group.
  ASSERT_EQ(avahi_entry_group_commit(group), AVAHI_OK) << avahi_strerror(avahi_client_errno(client_));
  ASSERT_TRUE(run_until([&] {
    return group_state == AVAHI_ENTRY_GROUP_ESTABLISHED || group_state == AVAHI_ENTRY_GROUP_COLLISION ||
           group_state == AVAHI_ENTRY_GROUP_FAILURE;
  })) << "the service was not established in time";
  ASSERT_EQ(group_state, AVAHI_ENTRY_GROUP_ESTABLISHED) << avahi_strerror(avahi_client_errno(client_));

  Found found;
  found.wanted_name = name;
  AvahiServiceBrowser* browser = avahi_service_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, kCheckType,
                                                           nullptr, static_cast<AvahiLookupFlags>(0), on_browsed, &found);
  ASSERT_NE(browser, nullptr) << avahi_strerror(avahi_client_errno(client_));
  ASSERT_TRUE(run_until([&] { return found.resolved || found.failed; })) << "browsed=" << found.browsed;
  ASSERT_FALSE(found.failed) << avahi_strerror(avahi_client_errno(client_));
  EXPECT_EQ(found.port, kCheckPort);
  EXPECT_EQ(found.txt_check, "1");
  // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
  EXPECT_EQ(found.address.rfind("127.", 0), 0u) << "resolved to " << found.address << ", not loopback";

  // Both are freed while found and group_state still exist, so no later callback can write to a
  // variable that is gone.
  avahi_service_browser_free(browser);
  avahi_entry_group_free(group);
}

}  // namespace
