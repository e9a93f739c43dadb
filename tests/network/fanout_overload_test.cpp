// The fan-out behind a link far slower than the audio it is asked to send: a network namespace
// of this test's own whose loopback is rate-limited by a token bucket, so the sender meets a
// full send buffer or, where the bucket's queue is the shorter, a full interface queue. Every
// datagram the fan-out counts as sent must then arrive (what the system refused is counted
// apart), a guest gets each frame whole or not at all, the overload must show as whole jobs
// dropped at the queue bound, and the loss must be shared: the whole frames each guest got
// stay within 20 % of the guests' mean. Needs root (it makes the namespace); a set-up that
// fails fails the test.
#include "network/helpers/core_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>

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

// A network namespace with only lo, up and rate-limited by `tbf` (tc's words after "tbf");
// deleted when the object goes.
class RateLimitedNamespace {
public:
    explicit RateLimitedNamespace(const std::string& tbf) : name_("velvane-fanout-" + std::to_string(::getpid())) {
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
        if (run("tc -n " + name_ + " qdisc add dev lo root tbf " + tbf) != 0) {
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

// What the guests got: audio datagrams, and per guest the fragments of each frame.
class Arrivals {
public:
    explicit Arrivals(std::size_t guests) : frames_(guests) {}

    // Reads every datagram waiting on the guests' sockets.
    void drain(const std::vector<std::unique_ptr<ScriptedPeer>>& guests) {
        std::vector<std::uint8_t> buffer(2048);
        for (std::size_t g = 0; g < guests.size(); ++g) {
            for (;;) {
                const ssize_t n = ::recv(guests[g]->fd(), buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (n < 0) break;
                for (const auto& message : protocol::VelvaneMessage::decodeAll(
                         std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)))) {
                    const auto* audio = message.as<protocol::VelvaneMessage::Audio>();
                    if (!audio) continue;
                    datagrams_ += 1;
                    auto& frame = frames_[g][{audio->packet.channel, audio->packet.sequence}];
                    frame.count = audio->packet.fragmentCount;
                    frame.got.push_back(audio->packet.fragmentIndex);
                }
            }
        }
    }
    void forget() {
        datagrams_ = 0;
        for (auto& frames : frames_) frames.clear();
    }

    [[nodiscard]] std::uint64_t datagrams() const { return datagrams_; }
    [[nodiscard]] std::uint64_t frames() const {
        std::uint64_t n = 0;
        for (const auto& frames : frames_) n += frames.size();
        return n;
    }
    // The frames each guest got whole.
    [[nodiscard]] std::vector<std::uint64_t> wholeFramesPerGuest() const {
        std::vector<std::uint64_t> whole;
        for (const auto& frames : frames_) {
            std::uint64_t n = 0;
            for (const auto& [key, frame] : frames) n += frame.got.size() == frame.count ? 1 : 0;
            whole.push_back(n);
        }
        return whole;
    }
    // Frames a guest got some fragments of but not all, or a fragment of twice.
    [[nodiscard]] std::uint64_t brokenFrames() const {
        std::uint64_t n = 0;
        for (const auto& frames : frames_) {
            for (const auto& [key, frame] : frames) n += frame.got.size() != frame.count ? 1 : 0;
        }
        return n;
    }

private:
    struct Frame {
        std::size_t count = 0;
        std::vector<std::uint8_t> got;
    };
    std::uint64_t datagrams_ = 0;
    std::vector<std::map<std::tuple<std::uint8_t, std::uint32_t>, Frame>> frames_;
};

struct Link {
    const char* name;
    std::string tbf;          // tc's words after "tbf"
    std::size_t frameBytes;   // 360: an Opus frame, one datagram; 3840: PCM, four fragments
};

void PrintTo(const Link& link, std::ostream* out) { *out << link.name; }

class FanoutOverload : public ::testing::TestWithParam<Link> {};

TEST_P(FanoutOverload, WhatIsCountedSentArrivesWholeOldJobsAreDroppedWholeAndTheLossIsShared) {
    RateLimitedNamespace ns(GetParam().tbf);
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
    }));
    Arrivals arrivals(kGuests);
    arrivals.drain(guests);
    arrivals.forget();

    // Frames come far faster than the link carries them for a while, as under a real overload:
    // the sender meets a full link and the queue bound drops whole old jobs. For 1.5 s, and on
    // until jobs have been dropped: a busy machine may make frames too slowly for that at first.
    const std::vector<std::uint8_t> payload(GetParam().frameBytes, 0x5A);
    std::uint32_t frame = 0;
    const auto overloadStart = std::chrono::steady_clock::now();
    const auto overloading = [&] {
        const auto elapsed = std::chrono::steady_clock::now() - overloadStart;
        if (elapsed < 1500ms) return true;
        return elapsed < testing::kHangBound && h.core->metricsSnapshot().queueDropped == 0;
    };
    while (overloading()) {
        // A frame a millisecond: after a wait that a busy machine drew out, the missed ones go
        // at once, so the load on the link does not depend on how often this thread runs.
        const auto due = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                               overloadStart).count();
        for (; frame <= static_cast<std::uint32_t>(due); ++frame) {
            for (auto channel : protocol::kAllChannels) h.core->sendAudio(channel, frame, 0, payload, 1);
        }
        std::this_thread::sleep_for(1ms);
    }
    h.sendQueue().sync([] {});  // the drain has sent or given up on every job
    const auto metrics = h.core->metricsSnapshot();
    EXPECT_GT(metrics.queueDropped, 0u) << "overload must drop whole old jobs";
    std::printf("%s: %u ticks, %llu datagrams sent, %llu refused, %llu jobs dropped\n", GetParam().name, frame,
                static_cast<unsigned long long>(metrics.packetsSent),
                static_cast<unsigned long long>(metrics.sendErrors),
                static_cast<unsigned long long>(metrics.queueDropped));

    // What the kernel took crosses the slow link; wait (bounded) until it has all arrived.
    const std::uint64_t accepted = metrics.packetsSent;
    const auto deadline = std::chrono::steady_clock::now() + testing::kHangBound;
    while (arrivals.datagrams() < accepted && std::chrono::steady_clock::now() < deadline) {
        std::vector<pollfd> fds;
        for (const auto& guest : guests) fds.push_back({guest->fd(), POLLIN, 0});
        (void)::poll(fds.data(), fds.size(), 200);
        arrivals.drain(guests);
    }
    EXPECT_EQ(arrivals.datagrams(), accepted) << "sent " << metrics.packetsSent << ", refused " << metrics.sendErrors;
    EXPECT_EQ(arrivals.brokenFrames(), 0u) << "of " << arrivals.frames() << " frames the guests got";

    const auto whole = arrivals.wholeFramesPerGuest();
    double mean = 0;
    for (auto n : whole) mean += static_cast<double>(n);
    mean /= static_cast<double>(whole.size());
    std::string spread;
    for (auto n : whole) spread += " " + std::to_string(n);
    std::printf("%s: whole frames per guest (mean %.1f):%s\n", GetParam().name, mean, spread.c_str());
    ASSERT_GT(mean, 0.0);
    for (std::size_t g = 0; g < whole.size(); ++g) {
        EXPECT_GE(static_cast<double>(whole[g]), 0.8 * mean) << "guest " << g << ":" << spread;
        EXPECT_LE(static_cast<double>(whole[g]), 1.2 * mean) << "guest " << g << ":" << spread;
    }
    h.core->stop();
}

// The system's largest send buffer, doubled, plus 1 MiB: a queue no socket's send buffer can
// fill, so the sender's buffer fills first. A short queue (1 MiB of Opus datagrams, 4 MiB of
// PCM fragments) overflows while the send buffer, which counts each datagram's whole kernel
// buffer, still has room.
std::string longQueue() { return std::to_string(2 * largestSendBuffer() + (1u << 20)); }

INSTANTIATE_TEST_SUITE_P(
    Links, FanoutOverload,
    ::testing::Values(Link{"SendBufferFillsFirst", "rate 20mbit burst 32kb limit " + longQueue(), 360},
                      Link{"InterfaceQueueOverflowsFirst", "rate 5mbit burst 32kb limit 1mb", 360},
                      Link{"FourFragmentFramesBehindALongQueue", "rate 20mbit burst 32kb limit 18mb", 3840},
                      Link{"FourFragmentFramesBehindAShortQueue", "rate 20mbit burst 32kb limit 4mb", 3840}),
    [](const ::testing::TestParamInfo<Link>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velvane::network
