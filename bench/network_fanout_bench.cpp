// Audio fan-out cost on loopback: one 20 ms Opus frame (360 bytes) of each of the three
// channels, sent by the network core to 10, 100, 500 and 1,000 guests (spread over the
// channels, each guest a socket of its own), beside a plain sendto loop and a sendmmsg loop
// over the same destinations as the reference ceiling.
//
// Only the core's own work is counted: the CPU time of the caller's thread inside sendAudio,
// of the fan-out's send thread and of the network queue's thread (each read with the thread's
// own CPU clock). Between frames the benchmark waits for the send thread without polling, so
// its waiting costs nothing and every frame is out before the next (no queue drops). Prints
// CPU microseconds per datagram and per frame (the median of interleaved rounds), and their
// ratio to the sendmmsg loop.

#include "bench_support.h"
#include "network/helpers/core_harness.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace velvane;
using namespace velvane::network;
using namespace std::chrono_literals;

using bench::queueCpuSeconds;
using bench::raiseDescriptorLimit;
using bench::threadCpuSeconds;

namespace {

struct Figures {
    double cpuMicrosPerDatagram = 0;
    double cpuMicrosPerFrame = 0;
};

void print(const char* what, std::size_t guests, const Figures& f, const Figures* reference) {
    std::printf("%-22s guests=%5zu  %7.3f CPU us/datagram  %8.2f CPU us/frame", what, guests, f.cpuMicrosPerDatagram,
                f.cpuMicrosPerFrame);
    if (reference != nullptr && reference->cpuMicrosPerDatagram > 0) {
        std::printf("  %5.2fx sendmmsg", f.cpuMicrosPerDatagram / reference->cpuMicrosPerDatagram);
    }
    std::printf("\n");
}

// Empties the guests' receive buffers, so every measurement starts with room at the receivers
// (a full receiver drops early, which would make whatever runs later look cheaper).
void drainReceivers(const std::vector<std::unique_ptr<testing::ScriptedPeer>>& guests) {
    std::vector<std::uint8_t> buffer(2048);
    for (const auto& guest : guests) {
        while (::recv(guest->fd(), buffer.data(), buffer.size(), MSG_DONTWAIT) >= 0) {}
    }
}

void run(std::size_t guestCount, int ticks) {
    testing::CoreHarness h(testing::Timing::threads);
    if (!h.start().ok()) {
        std::printf("start failed\n");
        return;
    }
    std::vector<std::unique_ptr<testing::ScriptedPeer>> guests;
    for (std::size_t i = 0; i < guestCount; ++i) {
        guests.push_back(h.peer());
        guests.back()->hello();
        guests.back()->subscribe(static_cast<std::uint8_t>(i % 3));
    }
    const bool ready = h.waitUntil(
        [&] {
            const auto m = h.core->metricsSnapshot();
            std::int64_t n = 0;
            for (auto& [channel, count] : m.guestsByChannel) n += count;
            return static_cast<std::size_t>(n) == guestCount;
        },
        20s);
    if (!ready) {
        std::printf("guests=%zu did not all subscribe\n", guestCount);
        return;
    }

    const std::vector<std::uint8_t> opus(360, 0x33);
    const std::vector<std::uint8_t> datagram =
        protocol::VelvaneMessage(protocol::VelvaneMessage::Audio{protocol::VelvaneAudioPacket{0, 1, 1, 0, 0, 1, opus}})
            .encode()
            .value();

    // Warm up: one tick, so first-use costs stay out of the figures.
    for (auto channel : protocol::kAllChannels) h.core->sendAudio(channel, 0, 0, opus, 1);
    h.sendQueue().sync([] {});

    // One measurement of the core: CPU seconds of its three threads.
    std::uint32_t sequence = 1;
    double callerShare = 0;
    double sendShare = 0;
    double netShare = 0;
    std::uint64_t dropped = 0;
    const auto measureCore = [&](int count) {
        drainReceivers(guests);
        const auto before = h.core->metricsSnapshot();
        const double send0 = queueCpuSeconds(h.sendQueue());
        const double net0 = queueCpuSeconds(h.netQueue());
        double caller = 0;
        for (int f = 0; f < count; ++f, ++sequence) {
            const double c0 = threadCpuSeconds();
            for (auto channel : protocol::kAllChannels) h.core->sendAudio(channel, sequence, 0, opus, 1);
            caller += threadCpuSeconds() - c0;
            // Waits, without polling, until the drain that holds this tick's jobs has finished.
            h.sendQueue().sync([] {});
        }
        const double send = queueCpuSeconds(h.sendQueue()) - send0;
        const double net = queueCpuSeconds(h.netQueue()) - net0;
        dropped += h.core->metricsSnapshot().queueDropped - before.queueDropped;
        callerShare += caller;
        sendShare += send;
        netShare += net;
        return caller + send + net;
    };

    // The same datagrams from one plain socket: a sendto loop and a sendmmsg loop.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const auto measurePlain = [&](int count) {
        drainReceivers(guests);
        const double t0 = threadCpuSeconds();
        for (int f = 0; f < count; ++f) {
            for (auto& guest : guests) {
                (void)::sendto(fd, datagram.data(), datagram.size(), 0,
                               reinterpret_cast<const sockaddr*>(&guest->address()), sockaddrLength(guest->address()));
            }
        }
        return threadCpuSeconds() - t0;
    };
    std::vector<mmsghdr> messages(guestCount);
    std::vector<iovec> iov(guestCount);
    for (std::size_t i = 0; i < guestCount; ++i) {
        iov[i] = {const_cast<std::uint8_t*>(datagram.data()), datagram.size()};
        messages[i] = {};
        messages[i].msg_hdr.msg_iov = &iov[i];
        messages[i].msg_hdr.msg_iovlen = 1;
        messages[i].msg_hdr.msg_name = const_cast<sockaddr_storage*>(&guests[i]->address());
        messages[i].msg_hdr.msg_namelen = sockaddrLength(guests[i]->address());
    }
    const auto measureBatched = [&](int count) {
        drainReceivers(guests);
        const double t0 = threadCpuSeconds();
        for (int f = 0; f < count; ++f) {
            std::size_t sent = 0;
            while (sent < guestCount) {
                const int n = ::sendmmsg(fd, messages.data() + sent,
                                         static_cast<unsigned>(std::min<std::size_t>(256, guestCount - sent)), 0);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
        }
        return threadCpuSeconds() - t0;
    };

    // Rounds alternate between the three, so a busy spell of the machine falls on all of them;
    // each figure is the median of its rounds.
    constexpr int kRounds = 7;
    const int perRound = std::max(1, ticks / kRounds);
    std::vector<double> core;
    std::vector<double> plain;
    std::vector<double> batched;
    for (int r = 0; r < kRounds; ++r) {
        core.push_back(measureCore(perRound));
        batched.push_back(measureBatched(perRound));
        plain.push_back(measurePlain(perRound));
    }
    ::close(fd);
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    const double datagrams = static_cast<double>(guestCount) * perRound;  // three frames a tick
    const double frames = 3.0 * perRound;
    const auto figures = [&](double seconds) { return Figures{seconds * 1e6 / datagrams, seconds * 1e6 / frames}; };
    const Figures batchedFigures = figures(median(batched));

    print("core fan-out", guestCount, figures(median(core)), &batchedFigures);
    const double total = callerShare + sendShare + netShare;
    std::printf("%-22s   caller %.1f%%, send thread %.1f%%, network queue %.1f%%; dropped jobs %llu\n", "",
                100.0 * callerShare / total, 100.0 * sendShare / total, 100.0 * netShare / total,
                static_cast<unsigned long long>(dropped));
    print("plain sendto", guestCount, figures(median(plain)), &batchedFigures);
    print("sendmmsg (256/call)", guestCount, batchedFigures, nullptr);
}

}  // namespace

int main() {
    raiseDescriptorLimit();
    for (std::size_t guests : {10u, 100u, 500u, 1000u}) run(guests, guests >= 500 ? 400 : 1000);
    return 0;
}
