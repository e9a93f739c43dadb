// The fan-out behind a link slower than the audio it is asked to send: a network namespace of
// this test's own whose loopback is rate-limited (a token bucket whose queue is longer than
// the socket's send buffer), so the sender meets a full send buffer. Every datagram the
// fan-out hands out must then either arrive or be counted as refused, and the overload must
// show as whole jobs dropped at the queue bound. Needs root (it makes the namespace); a
// set-up that fails fails the test.
#include "network/helpers/core_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace velvane::network {
namespace {

using namespace std::chrono_literals;
using testing::CoreHarness;
using testing::ScriptedPeer;
using testing::Timing;

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// The largest send buffer a socket may ask for (net.core.wmem_max); the system doubles it.
std::uint64_t largestSendBuffer() {
    std::uint64_t value = 4u << 20;
    if (FILE* file = std::fopen("/proc/sys/net/core/wmem_max", "r")) {
        unsigned long long read = 0;
        if (std::fscanf(file, "%llu", &read) == 1 && read > 0) value = read;
        std::fclose(file);
    }
    return 2 * value;
}

// A network namespace with only lo, up and rate-limited; deleted when the object goes.
class RateLimitedNamespace {
public:
    RateLimitedNamespace() : name_("velvane-fanout-" + std::to_string(::getpid())) {
        (void)run("ip netns delete " + name_);
        if (run("ip netns add " + name_) != 0) {
            error_ = "ip netns add failed (root and iproute2 are needed)";
            return;
        }
        made_ = true;
        if (run("ip -n " + name_ + " link set lo up") != 0) {
            error_ = "lo would not come up";
            return;
        }
        // 20 Mbit/s, with a queue longer than any socket's send buffer can be (twice the
        // system's largest), so the sender's buffer fills before the queue drops anything.
        const std::uint64_t limit = 2 * largestSendBuffer() + (1u << 20);
        if (run("tc -n " + name_ + " qdisc add dev lo root tbf rate 20mbit burst 32kb limit " +
                std::to_string(limit)) != 0) {
            error_ = "tc tbf on lo failed";
            return;
        }
    }
    ~RateLimitedNamespace() {
        if (made_) (void)run("ip netns delete " + name_);
    }
    RateLimitedNamespace(const RateLimitedNamespace&) = delete;
    RateLimitedNamespace& operator=(const RateLimitedNamespace&) = delete;

    [[nodiscard]] const std::string& error() const { return error_; }
    [[nodiscard]] std::string path() const { return "/run/netns/" + name_; }

private:
    std::string name_;
    std::string error_;
    bool made_ = false;
};

// Moves the calling thread into a namespace for its scope: sockets it opens live there.
class InsideNamespace {
public:
    explicit InsideNamespace(const std::string& path)
        : home_(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
        const int target = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        entered_ = home_ >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
        if (target >= 0) ::close(target);
    }
    ~InsideNamespace() {
        if (entered_) (void)::setns(home_, CLONE_NEWNET);
        if (home_ >= 0) ::close(home_);
    }
    InsideNamespace(const InsideNamespace&) = delete;
    InsideNamespace& operator=(const InsideNamespace&) = delete;
    [[nodiscard]] bool entered() const { return entered_; }

private:
    int home_;
    bool entered_ = false;
};

// Reads every datagram waiting on the peers' sockets; returns how many audio messages came.
std::uint64_t drainAudio(const std::vector<std::unique_ptr<ScriptedPeer>>& peers) {
    std::uint64_t count = 0;
    std::vector<std::uint8_t> buffer(2048);
    for (const auto& peer : peers) {
        for (;;) {
            const ssize_t n = ::recv(peer->fd(), buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n < 0) break;
            for (const auto& message : protocol::VelvaneMessage::decodeAll(
                     std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)))) {
                if (message.as<protocol::VelvaneMessage::Audio>()) count += 1;
            }
        }
    }
    return count;
}

TEST(FanoutOverload, BehindASlowLinkEveryDatagramArrivesOrIsCountedAndOldJobsAreDroppedWhole) {
    RateLimitedNamespace ns;
    ASSERT_TRUE(ns.error().empty()) << ns.error();
    InsideNamespace inside(ns.path());
    ASSERT_TRUE(inside.entered()) << "could not enter the test's network namespace";

    CoreHarness h(Timing::threads);
    ASSERT_TRUE(h.start().ok());
    // The buffer the system granted is logged once at start.
    EXPECT_EQ(h.countLogs("udp send buffer listener="), 1u);

    constexpr std::size_t kGuests = 30;
    std::vector<std::unique_ptr<ScriptedPeer>> guests;
    for (std::size_t i = 0; i < kGuests; ++i) {
        guests.push_back(h.peer());
        // Room for everything the link lets through, so no loss happens at the receivers.
        const int size = 8 * 1024 * 1024;
        ASSERT_EQ(::setsockopt(guests.back()->fd(), SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof(size)), 0);
        guests.back()->hello();
        guests.back()->subscribe(static_cast<std::uint8_t>(i % 3));
    }
    ASSERT_TRUE(h.waitUntil([&] {
        std::int64_t n = 0;
        for (const auto& [channel, count] : h.core->metricsSnapshot().guestsByChannel) n += count;
        return n == static_cast<std::int64_t>(kGuests);
    }, 10s));
    (void)drainAudio(guests);

    // Frames go out one tick at a time until the send buffer is full and a job has waited in
    // vain for room; then frames come faster than the sender can wait, as under a real
    // overload, and the queue bound must drop whole old jobs.
    const std::vector<std::uint8_t> opus(360, 0x5A);
    std::uint32_t frame = 0;
    const auto tick = [&] {
        for (auto channel : protocol::kAllChannels) h.core->sendAudio(channel, frame, 0, opus, 1);
        frame += 1;
    };
    while (h.core->metricsSnapshot().sendErrors == 0 && frame < 20'000) {
        tick();
        h.sendQueue().sync([] {});
    }
    ASSERT_GT(h.core->metricsSnapshot().sendErrors, 0u) << "the sender never met a full send buffer";
    EXPECT_EQ(h.core->metricsSnapshot().queueDropped, 0u);
    for (int i = 0; i < 100; ++i) tick();
    h.sendQueue().sync([] {});  // the drain has sent or given up on every job
    const auto metrics = h.core->metricsSnapshot();
    EXPECT_GT(metrics.queueDropped, 0u) << "overload must drop whole old jobs";
    ASSERT_LE(metrics.sendErrors, metrics.packetsSent);

    // What the kernel took crosses the slow link; wait (bounded) until it has all arrived.
    const std::uint64_t accepted = metrics.packetsSent - metrics.sendErrors;
    std::uint64_t received = 0;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (received < accepted && std::chrono::steady_clock::now() < deadline) {
        std::vector<pollfd> fds;
        for (const auto& guest : guests) fds.push_back({guest->fd(), POLLIN, 0});
        (void)::poll(fds.data(), fds.size(), 200);
        received += drainAudio(guests);
    }
    EXPECT_EQ(received, accepted) << "handed out " << metrics.packetsSent << ", refused " << metrics.sendErrors;
    h.core->stop();
}

}  // namespace
}  // namespace velvane::network
