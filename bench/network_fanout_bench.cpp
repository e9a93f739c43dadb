// Audio fan-out throughput on loopback: one 20 ms Opus frame (360 bytes) of each of the three
// channels, sent by the network core to 10, 100 and 500 guests (spread over the channels,
// each guest a socket of its own), beside a plain sendto loop and a sendmmsg loop over the
// same destination sockets as the reference ceiling. Prints datagrams per second and CPU
// microseconds per datagram (process CPU time, every thread counted).

#include "network/helpers/core_harness.h"

#include <sys/resource.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace velvane;
using namespace velvane::network;
using namespace std::chrono_literals;

namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Figures {
    double datagramsPerSecond = 0;
    double cpuMicrosPerDatagram = 0;
};

template <class Fn>
Figures measure(std::uint64_t datagrams, Fn fn) {
    const double cpu0 = cpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    fn();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = cpuSeconds() - cpu0;
    return {static_cast<double>(datagrams) / wall, cpu * 1e6 / static_cast<double>(datagrams)};
}

void print(const char* what, std::size_t guests, const Figures& f) {
    std::printf("%-22s guests=%4zu  %10.0f datagrams/s  %6.2f CPU us/datagram\n", what, guests, f.datagramsPerSecond,
                f.cpuMicrosPerDatagram);
}

void run(std::size_t guestCount, int frames) {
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
    h.waitUntil([&] {
        const auto m = h.core->metricsSnapshot();
        std::int64_t n = 0;
        for (auto& [channel, count] : m.guestsByChannel) n += count;
        return static_cast<std::size_t>(n) == guestCount;
    }, 20s);

    const std::vector<std::uint8_t> opus(360, 0x33);
    const std::uint64_t perTick = guestCount;  // three frames, each to its channel's guests
    const std::uint64_t total = perTick * static_cast<std::uint64_t>(frames);
    const auto before = h.core->metricsSnapshot().packetsSent;
    const auto core = measure(total, [&] {
        for (int f = 0; f < frames; ++f) {
            for (auto channel : protocol::kAllChannels) {
                h.core->sendAudio(channel, static_cast<std::uint32_t>(f), 0, opus, 1);
            }
            // The next tick starts once this one is out (no queue drops); the waiting sleeps, so
            // the CPU figure is the sending threads' own.
            const auto target = before + perTick * static_cast<std::uint64_t>(f + 1);
            while (h.core->metricsSnapshot().packetsSent < target) std::this_thread::sleep_for(20us);
        }
    });
    print("core fan-out", guestCount, core);

    // The same datagrams from one plain socket.
    std::vector<std::uint8_t> datagram = protocol::VelvaneMessage(protocol::VelvaneMessage::Audio{
        protocol::VelvaneAudioPacket{0, 1, 1, 0, 0, 1, opus}}).encode();
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const auto plain = measure(total, [&] {
        for (int f = 0; f < frames; ++f) {
            for (auto& guest : guests) {
                (void)::sendto(fd, datagram.data(), datagram.size(), 0,
                               reinterpret_cast<const sockaddr*>(&guest->address()), sockaddrLength(guest->address()));
            }
        }
    });
    print("plain sendto", guestCount, plain);

    std::vector<mmsghdr> messages(guestCount);
    std::vector<iovec> iov(guestCount);
    for (std::size_t i = 0; i < guestCount; ++i) {
        iov[i] = {datagram.data(), datagram.size()};
        messages[i] = {};
        messages[i].msg_hdr.msg_iov = &iov[i];
        messages[i].msg_hdr.msg_iovlen = 1;
        messages[i].msg_hdr.msg_name = const_cast<sockaddr_storage*>(&guests[i]->address());
        messages[i].msg_hdr.msg_namelen = sockaddrLength(guests[i]->address());
    }
    const auto batched = measure(total, [&] {
        for (int f = 0; f < frames; ++f) {
            std::size_t sent = 0;
            while (sent < guestCount) {
                const int n = ::sendmmsg(fd, messages.data() + sent,
                                         static_cast<unsigned>(std::min<std::size_t>(64, guestCount - sent)), 0);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
        }
    });
    print("sendmmsg (64/call)", guestCount, batched);
    ::close(fd);
}

}  // namespace

int main() {
    for (std::size_t guests : {10u, 100u, 500u}) run(guests, guests >= 500 ? 400 : 1000);
    return 0;
}
