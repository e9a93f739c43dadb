// The publisher on a real avahi-daemon: the private one the test command starts in a network
// namespace whose only interface is lo. What is published is checked from outside, with
// avahi-browse against the same private bus.

#include "network/avahi_dns_sd.h"
#include "network/dns_sd_publisher.h"
#include "platform/thread_queue.h"
#include "network/helpers/avahi_browse.h"
#include "services/service_env.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velvane::network {
namespace {

using namespace std::chrono_literals;

using testing::BrowsedService;
using testing::browseResolved;
using testing::findByName;
using testing::browseUntil;

// A UDP socket on 127.0.0.1 with a port the system chose, standing in for the party's listener.
class LoopbackListener {
public:
    LoopbackListener() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            socklen_t len = sizeof addr;
            if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) port_ = ntohs(addr.sin_port);
        }
    }
    ~LoopbackListener() {
        if (fd_ >= 0) ::close(fd_);
    }
    [[nodiscard]] std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// A backend whose browse sees nothing: a party the short browse missed, so only the daemon's
// own refusal can reveal that a name is taken.
class BlindBrowse final : public DnsSdBackend {
public:
    explicit BlindBrowse(DnsSdBackend& real) : real_(real) {}
    std::unique_ptr<DnsSdBrowse> browse(const std::string&, const std::string&, DnsSdBrowseEvents) override {
        struct Nothing final : DnsSdBrowse {};
        return std::make_unique<Nothing>();
    }
    std::unique_ptr<DnsSdRegistration> publish(const std::string& name, const std::string& type, const std::string& domain,
                                               std::uint16_t port, DnsSdRegistrationEvents events) override {
        return real_.publish(name, type, domain, port, std::move(events));
    }
    std::unique_ptr<DnsSdWatch> watchAvailability(std::function<void()> onAvailable) override {
        return real_.watchAvailability(std::move(onAvailable));
    }

private:
    DnsSdBackend& real_;
};

// One party's publisher and its backend, used from a real main queue (a ThreadQueue).
class PublishingParty {
public:
    PublishingParty(platform::TaskQueue& main, const protocol::Uuid& session, bool blindBrowse = false) : main_(main) {
        main_.sync([&] {
            avahi_ = std::make_unique<AvahiDnsSd>(main_);
            DnsSdBackend* backend = avahi_.get();
            if (blindBrowse) {
                blind_ = std::make_unique<BlindBrowse>(*avahi_);
                backend = blind_.get();
            }
            publisher_ = std::make_unique<DnsSdPublisher>(main_, *backend, session);
            publisher_->onAdvertisedName = [this](const std::string& name) {
                std::lock_guard lock(mutex_);
                advertised_.push_back(name);
            };
        });
    }
    ~PublishingParty() {
        main_.sync([&] {
            publisher_.reset();
            blind_.reset();
            avahi_.reset();
        });
    }

    void begin(const std::string& name, std::uint16_t port) {
        main_.sync([&] { publisher_->beginBonjour(name, port); });
    }
    void stop() {
        main_.sync([&] { publisher_->stopBonjour(); });
    }
    [[nodiscard]] PublishStatus status() {
        PublishStatus s;
        main_.sync([&] { s = publisher_->status(); });
        return s;
    }
    [[nodiscard]] int collisionAttempts() {
        int n = 0;
        main_.sync([&] { n = publisher_->collisionAttempts(); });
        return n;
    }
    // Waits (the hang bound at most, not a timing check) until the status is
    // final: published, refused or unavailable.
    [[nodiscard]] PublishStatus settledStatus() {
        const auto deadline = std::chrono::steady_clock::now() + velvane::testing::kHangBound;
        for (;;) {
            const auto s = status();
            if (s.state == PublishState::published || s.state == PublishState::notPublished ||
                s.state == PublishState::unavailable || std::chrono::steady_clock::now() > deadline) {
                return s;
            }
            std::this_thread::sleep_for(20ms);
        }
    }

private:
    platform::TaskQueue& main_;
    std::unique_ptr<AvahiDnsSd> avahi_;
    std::unique_ptr<BlindBrowse> blind_;
    std::unique_ptr<DnsSdPublisher> publisher_;
    std::mutex mutex_;
    std::vector<std::string> advertised_;
};


class AvahiPublishTest : public testing::AvahiMainQueueTest {};

TEST_F(AvahiPublishTest, PublishesTheNameWithTheListeningPortAndRenamesASecondFriday) {
    if (!service_) return;
    LoopbackListener listener1;
    LoopbackListener listener2;
    ASSERT_NE(listener1.port(), 0);
    ASSERT_NE(listener2.port(), 0);

    PublishingParty first(*main_, protocol::Uuid::random());
    first.begin("Friday", listener1.port());
    auto status = first.settledStatus();
    ASSERT_EQ(status.state, PublishState::published) << status.problem;
    EXPECT_EQ(status.name, "Friday");

    std::vector<BrowsedService> seen;
    ASSERT_TRUE(browseUntil([](const auto& list) { return findByName(list, "Friday").has_value(); }, &seen))
        << "avahi-browse does not list Friday";
    EXPECT_EQ(findByName(seen, "Friday")->port, listener1.port());

    // A second party of the same name on the same network learns the name in its browse.
    PublishingParty second(*main_, protocol::Uuid::random());
    second.begin("Friday", listener2.port());
    status = second.settledStatus();
    ASSERT_EQ(status.state, PublishState::published) << status.problem;
    EXPECT_EQ(status.name, "Friday (2)");
    ASSERT_TRUE(browseUntil([](const auto& list) { return findByName(list, "Friday (2)").has_value(); }, &seen));
    EXPECT_EQ(findByName(seen, "Friday (2)")->port, listener2.port());
    EXPECT_EQ(findByName(seen, "Friday")->port, listener1.port());

    // Stopping withdraws the record at once; the other party stays.
    first.stop();
    EXPECT_EQ(first.status().state, PublishState::idle);
    ASSERT_TRUE(browseUntil([](const auto& list) { return !findByName(list, "Friday").has_value(); }, &seen))
        << "Friday is still listed after stop";
    EXPECT_TRUE(findByName(seen, "Friday (2)").has_value());
}

TEST_F(AvahiPublishTest, TheDaemonsRefusalDrivesTheRenaming) {
    if (!service_) return;
    LoopbackListener listener1;
    LoopbackListener listener2;
    ASSERT_NE(listener1.port(), 0);
    ASSERT_NE(listener2.port(), 0);

    PublishingParty first(*main_, protocol::Uuid::random());
    first.begin("Saturday", listener1.port());
    ASSERT_EQ(first.settledStatus().state, PublishState::published);

    // This party's browse misses the first one; the daemon refuses the taken name.
    PublishingParty late(*main_, protocol::Uuid::random(), /*blindBrowse=*/true);
    late.begin("Saturday", listener2.port());
    const auto status = late.settledStatus();
    ASSERT_EQ(status.state, PublishState::published) << status.problem;
    EXPECT_EQ(status.name, "Saturday (2)");
    EXPECT_EQ(late.collisionAttempts(), 1);
    EXPECT_TRUE(browseUntil([](const auto& list) {
        return findByName(list, "Saturday").has_value() && findByName(list, "Saturday (2)").has_value();
    }));
}

}  // namespace
}  // namespace velvane::network
