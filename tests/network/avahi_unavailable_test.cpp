// The publisher with no DNS-SD daemon to talk to: the party must not be shown as advertised,
// and the host user gets a sentence saying so. Needs no service: the system bus address
// points at a socket that does not exist.

#include "network/avahi_dns_sd.h"
#include "network/dns_sd_publisher.h"
#include "platform/helpers/hang_bound.h"
#include "platform/thread_queue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace velvane::network {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

TEST(AvahiUnavailable, PublishingWithoutADaemonEndsVisiblyUnavailable) {
    // Before any thread starts: setenv is not thread-safe.
    const char* tmp = std::getenv("VELVANE_TEST_TMP");
    const std::string bus = std::string("unix:path=") + (tmp ? tmp : "/nonexistent") + "/no-such-bus";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.c_str(), 1);

    platform::ThreadQueue main("com.corvant.velvane.host.main", platform::QueuePriority::userInteractive);
    std::unique_ptr<AvahiDnsSd> avahi;
    std::unique_ptr<DnsSdPublisher> publisher;
    std::vector<std::string> logs;
    main.sync([&] {
        avahi = std::make_unique<AvahiDnsSd>(main);
        EXPECT_FALSE(avahi->available());
        publisher = std::make_unique<DnsSdPublisher>(main, *avahi, protocol::Uuid::random());
        publisher->onLog = [&](const std::string& line) { logs.push_back(line); };
        publisher->beginBonjour("Friday", 5000);
    });

    PublishStatus status;
    const auto deadline = std::chrono::steady_clock::now() + velvane::testing::kHangBound;
    do {
        std::this_thread::sleep_for(20ms);
        main.sync([&] { status = publisher->status(); });
    } while (status.state != PublishState::unavailable && std::chrono::steady_clock::now() < deadline);

    EXPECT_EQ(status.state, PublishState::unavailable);
    EXPECT_FALSE(status.advertising());
    EXPECT_THAT(status.problem, HasSubstr("code or QR"));
    main.sync([&] {
        EXPECT_EQ(publisher->collisionAttempts(), 0);
        EXPECT_FALSE(publisher->hasService());
        bool sawRefusal = false;
        for (const auto& line : logs) sawRefusal |= line.rfind("bonjour didNotPublish code=", 0) == 0;
        EXPECT_TRUE(sawRefusal);
        publisher.reset();
        avahi.reset();
    });
}

}  // namespace
}  // namespace velvane::network
