// The network core advertising the party on a real avahi-daemon: the private one the test
// command starts in a network namespace whose only interface is lo. Each core is a whole party
// (listener on 127.0.0.1, port chosen by the system, publishing on) with its own Avahi client,
// and the cores share one main queue (a ThreadQueue standing in for the app's main thread),
// where start and stop run as the engine runs them. What is published is checked from
// outside, with avahi-browse against the same private bus.

#include "network/avahi_dns_sd.h"
#include "network/dns_sd_publisher.h"
#include "network/host_network_core.h"
#include "network/socket_address.h"
#include "platform/clock.h"
#include "platform/thread_queue.h"
#include "network/helpers/avahi_browse.h"
#include "services/service_env.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velvane::network {
namespace {

using namespace std::chrono_literals;

// Bound of every wait below: a guard against a hang, never a timing check.
constexpr auto kPatience = 10s;

using testing::BrowsedService;
using testing::browseResolved;
using testing::findByName;
using testing::browseUntil;


bool waitUntil(const std::function<bool()>& predicate) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        if (predicate()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
}

// One party: a network core with its own network and send queues and its own Avahi client,
// sharing the test's main queue. Records what the core reports about Bonjour.
class Party {
public:
    explicit Party(platform::TaskQueue& main)
        : main_(main),
          net_("com.corvant.velvane.host.udp", platform::QueuePriority::userInitiated),
          send_("com.corvant.velvane.host.send", platform::QueuePriority::userInitiated) {
        main_.sync([&] { avahi_ = std::make_unique<AvahiDnsSd>(main_); });
        core_ = HostNetworkCore::create(HostNetworkEnvironment{net_, send_, platform::systemHostClock(),
                                                               platform::systemWallClock(), &main_, avahi_.get()});
        HostNetworkCallbacks callbacks;
        callbacks.onListen = [this](std::uint16_t port) {
            std::lock_guard lock(mutex_);
            listened_ = port;
        };
        callbacks.onAdvertisedName = [this](const std::string& name) {
            std::lock_guard lock(mutex_);
            advertised_.push_back(name);
            offMainQueue_ = offMainQueue_ || !main_.isCurrent();
        };
        callbacks.onPublishStatus = [this](const PublishStatus& status) {
            std::lock_guard lock(mutex_);
            statuses_.push_back(status);
            offMainQueue_ = offMainQueue_ || !main_.isCurrent();
        };
        callbacks.onLog = [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            logs_.push_back(line);
        };
        core_->setCallbacks(std::move(callbacks));
    }

    ~Party() {
        main_.sync([&] {
            if (core_->isRunning()) core_->stop();
        });
        // The core hands its publisher to the main queue to be stopped and destroyed there; the
        // Avahi client goes after it, on the same queue.
        core_.reset();
        main_.sync([&] { avahi_.reset(); });
    }

    // Starts the party on the main queue, as the engine's party start does.
    [[nodiscard]] platform::BasicStatus<UDPSocketError> start(const std::string& name, bool publish = true) {
        platform::BasicStatus<UDPSocketError> status;
        main_.sync([&] { status = core_->start(startOptions(name, publish)); });
        return status;
    }
    void stop() {
        main_.sync([&] { core_->stop(); });
    }
    // Start and stop within one main-queue task.
    [[nodiscard]] platform::BasicStatus<UDPSocketError> startAndStopAtOnce(const std::string& name) {
        platform::BasicStatus<UDPSocketError> status;
        main_.sync([&] {
            status = core_->start(startOptions(name, true));
            core_->stop();
        });
        return status;
    }

    [[nodiscard]] std::uint16_t port() const { return core_->port(); }
    [[nodiscard]] std::uint16_t listenedPort() const {
        std::lock_guard lock(mutex_);
        return listened_;
    }
    [[nodiscard]] std::vector<std::string> advertised() const {
        std::lock_guard lock(mutex_);
        return advertised_;
    }
    [[nodiscard]] std::vector<PublishStatus> statuses() const {
        std::lock_guard lock(mutex_);
        return statuses_;
    }
    [[nodiscard]] std::vector<std::string> logs() const {
        std::lock_guard lock(mutex_);
        return logs_;
    }
    [[nodiscard]] bool reportedOffMainQueue() const {
        std::lock_guard lock(mutex_);
        return offMainQueue_;
    }
    [[nodiscard]] std::optional<PublishStatus> lastStatus() const {
        std::lock_guard lock(mutex_);
        if (statuses_.empty()) return std::nullopt;
        return statuses_.back();
    }
    // The status once it is final (published, refused or unavailable), or the last one seen.
    [[nodiscard]] std::optional<PublishStatus> settledStatus() const {
        (void)waitUntil([&] {
            const auto s = lastStatus();
            return s && (s->state == PublishState::published || s->state == PublishState::notPublished ||
                         s->state == PublishState::unavailable);
        });
        return lastStatus();
    }

private:
    // Port 0 (the system chooses) on the loopback address.
    static HostNetworkStartOptions startOptions(const std::string& name, bool publish) {
        HostNetworkStartOptions options;
        options.name = name;
        options.port = 0;
        options.publish = publish;
        options.bindAddress = sockaddrFromHostPort("127.0.0.1", 0);
        return options;
    }

    platform::TaskQueue& main_;
    platform::ThreadQueue net_;
    platform::ThreadQueue send_;
    std::unique_ptr<AvahiDnsSd> avahi_;
    std::shared_ptr<HostNetworkCore> core_;

    mutable std::mutex mutex_;
    std::uint16_t listened_ = 0;
    std::vector<std::string> advertised_;
    std::vector<PublishStatus> statuses_;
    std::vector<std::string> logs_;
    bool offMainQueue_ = false;
};

// Every status a core reported says "advertising" exactly when the daemon had confirmed the
// name, and no status ever advertised a name other than `name`.
void expectAdvertisingOnlyWhenPublished(const std::vector<PublishStatus>& statuses, const std::string& name) {
    for (const auto& s : statuses) {
        EXPECT_EQ(s.advertising(), s.state == PublishState::published)
            << "state " << static_cast<int>(s.state) << " name " << s.name;
        if (s.advertising()) {
            EXPECT_EQ(s.name, name);
        }
    }
}

class CoreBonjourTest : public testing::AvahiMainQueueTest {};

TEST_F(CoreBonjourTest, TheCorePublishesItsListeningPortRenamesASecondFridayAndWithdrawsOnStop) {
    if (!service_) return;

    // A party started without publishing: it never reaches the daemon and reports no Bonjour
    // status. Started first, so its start's main-queue work would run before the others'.
    Party quiet(*main_);
    ASSERT_TRUE(quiet.start("Friday", /*publish=*/false).ok());

    Party first(*main_);
    ASSERT_TRUE(first.start("Friday").ok());
    ASSERT_NE(first.port(), 0);
    EXPECT_EQ(first.listenedPort(), first.port());

    auto status = first.settledStatus();
    ASSERT_TRUE(status.has_value()) << "no Bonjour status from the first core";
    ASSERT_EQ(status->state, PublishState::published) << status->problem;
    EXPECT_TRUE(status->advertising());
    EXPECT_EQ(status->name, "Friday");
    // Once on the request, once on the daemon's confirmation.
    EXPECT_EQ(first.advertised(), (std::vector<std::string>{"Friday", "Friday"}));

    std::vector<BrowsedService> seen;
    ASSERT_TRUE(browseUntil([](const auto& list) { return findByName(list, "Friday").has_value(); }, &seen))
        << "avahi-browse does not list Friday";
    EXPECT_EQ(findByName(seen, "Friday")->port, first.port());

    // A second party of the same name learns the name in its browse and takes the next one.
    Party second(*main_);
    ASSERT_TRUE(second.start("Friday").ok());
    ASSERT_NE(second.port(), 0);
    status = second.settledStatus();
    ASSERT_TRUE(status.has_value()) << "no Bonjour status from the second core";
    ASSERT_EQ(status->state, PublishState::published) << status->problem;
    EXPECT_TRUE(status->advertising());
    EXPECT_EQ(status->name, "Friday (2)");
    EXPECT_EQ(second.advertised(), (std::vector<std::string>{"Friday (2)", "Friday (2)"}));

    ASSERT_TRUE(browseUntil([](const auto& list) { return findByName(list, "Friday (2)").has_value(); }, &seen))
        << "avahi-browse does not list Friday (2)";
    EXPECT_EQ(findByName(seen, "Friday (2)")->port, second.port());
    EXPECT_EQ(findByName(seen, "Friday")->port, first.port());
    EXPECT_EQ(seen.size(), 2U) << "only the two publishing parties are listed";

    // Before publication the statuses say not advertising (browsing, then registering).
    const auto secondStatuses = second.statuses();
    ASSERT_GE(secondStatuses.size(), 3U);
    EXPECT_EQ(secondStatuses.front().state, PublishState::browsing);
    EXPECT_FALSE(secondStatuses.front().advertising());
    expectAdvertisingOnlyWhenPublished(secondStatuses, "Friday (2)");

    // Stopping the first party withdraws its record; the second stays listed.
    first.stop();
    ASSERT_TRUE(waitUntil([&] {
        const auto s = first.lastStatus();
        return s && s->state == PublishState::idle;
    })) << "the first core's Bonjour status never returned to idle";
    EXPECT_FALSE(first.lastStatus()->advertising());
    ASSERT_TRUE(browseUntil([](const auto& list) { return !findByName(list, "Friday").has_value(); }, &seen))
        << "Friday is still listed after stop";
    ASSERT_TRUE(findByName(seen, "Friday (2)").has_value());
    EXPECT_EQ(findByName(seen, "Friday (2)")->port, second.port());
    expectAdvertisingOnlyWhenPublished(first.statuses(), "Friday");

    // The second party's stop leaves nothing listed.
    second.stop();
    ASSERT_TRUE(browseUntil([](const auto& list) { return list.empty(); }, &seen))
        << "a record is still listed after both parties stopped";
    ASSERT_TRUE(waitUntil([&] { return second.lastStatus()->state == PublishState::idle; }));

    EXPECT_TRUE(quiet.statuses().empty());
    EXPECT_TRUE(quiet.advertised().empty());
    EXPECT_FALSE(first.reportedOffMainQueue());
    EXPECT_FALSE(second.reportedOffMainQueue());

    // The day log names what was requested and what the daemon confirmed.
    const auto firstLogs = first.logs();
    const auto has = [&](const std::string& line) {
        for (const auto& l : firstLogs) {
            if (l == line) return true;
        }
        return false;
    };
    EXPECT_TRUE(has("conn host browse published name=Friday port=" + std::to_string(first.port())));
    EXPECT_TRUE(has("bonjour published name=Friday"));
}

// A party stopped in the same main-queue task that started it (a party start that fails after
// the core is up) never reaches the daemon: its Bonjour work, posted by start, runs after stop.
TEST_F(CoreBonjourTest, AStopBeforeTheMainQueueTakesUpBonjourLeavesNothingPublished) {
    if (!service_) return;
    Party stopped(*main_);
    ASSERT_TRUE(stopped.startAndStopAtOnce("Saturday").ok());

    // A party started afterwards: once it is listed, the stopped party's main-queue work, which
    // was posted before, has long run.
    Party marker(*main_);
    ASSERT_TRUE(marker.start("Marker").ok());
    std::vector<BrowsedService> seen;
    ASSERT_TRUE(browseUntil([](const auto& list) { return findByName(list, "Marker").has_value(); }, &seen))
        << "avahi-browse does not list Marker";
    EXPECT_FALSE(findByName(seen, "Saturday").has_value());
    EXPECT_EQ(marker.settledStatus()->name, "Marker");
    for (const auto& s : stopped.statuses()) EXPECT_FALSE(s.advertising()) << s.name;
    EXPECT_TRUE(stopped.advertised().empty());
}

}  // namespace
}  // namespace velvane::network
