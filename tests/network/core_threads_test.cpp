// Hand-overs between the engine's audio queue, the network queue, the send queue and the
// main thread. Run under the thread sanitizer (label "threads").
#include "network/helpers/core_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

namespace velvane::network {
namespace {

using namespace std::chrono_literals;
using protocol::VelvaneChannel;
using protocol::VelvaneMessage;
using testing::CoreHarness;
using testing::Timing;

// Stop closes the sockets and drops the fan-out while the audio queue keeps sending frames.
TEST(CoreThreads, StopWhileTheAudioQueueSends) {
    for (int round = 0; round < 5; ++round) {
        CoreHarness h(Timing::threads);
        ASSERT_TRUE(h.start().ok());
        auto guest = h.peer();
        guest->hello();
        guest->subscribe(0);
        ASSERT_TRUE(h.waitUntil([&] { auto r = h.guest(guest->id()); return r && r->channel.has_value(); }));
        std::atomic<bool> go{true};
        std::atomic<std::uint32_t> frames{0};
        std::thread audio([&] {
            const std::vector<std::uint8_t> payload(3840, 1);
            while (go.load()) {
                h.core->sendAudio(VelvaneChannel::red, frames.fetch_add(1), 1, payload, 0);
                (void)h.core->metricsSnapshot();
            }
        });
        while (frames.load() < 50) std::this_thread::yield();
        h.core->stop();
        const auto after = frames.load();
        while (frames.load() < after + 50) std::this_thread::yield();  // sends after stop are harmless
        go.store(false);
        audio.join();
        EXPECT_FALSE(h.core->isRunning());
    }
}

// The send queue looks guests up by address while the network queue moves them between
// channels and learns new ones.
TEST(CoreThreads, FanoutLooksUpGuestsWhileTheNetworkQueueChangesThem) {
    CoreHarness h(Timing::threads);
    ASSERT_TRUE(h.start().ok());
    std::vector<std::unique_ptr<testing::ScriptedPeer>> guests;
    for (int i = 0; i < 6; ++i) {
        guests.push_back(h.peer());
        guests.back()->hello();
        guests.back()->subscribe(static_cast<std::uint8_t>(i % 3));
    }
    ASSERT_TRUE(h.waitUntil([&] { return h.sizes().guests == 6; }));
    std::atomic<bool> go{true};
    std::thread audio([&] {
        const std::vector<std::uint8_t> payload(200, 2);
        std::uint32_t sequence = 0;
        while (go.load()) {
            for (auto channel : protocol::kAllChannels) h.core->sendAudio(channel, ++sequence, 1, payload, 1);
            std::this_thread::sleep_for(1ms);
        }
    });
    for (int round = 0; round < 40; ++round) {
        for (std::size_t i = 0; i < guests.size(); ++i) {
            guests[i]->subscribe(static_cast<std::uint8_t>((i + static_cast<std::size_t>(round)) % 4));
        }
        h.core->setGuestMuted(guests[0]->id(), VelvaneChannel::red, round % 2 == 0);
        h.core->pruneStaleGuests();
    }
    // Every guest ends up hearing some audio.
    for (auto& guest : guests) guest->subscribe(1);
    bool allHeard = true;
    for (auto& guest : guests) allHeard &= guest->receiveKind<VelvaneMessage::Audio>().has_value();
    go.store(false);
    audio.join();
    EXPECT_TRUE(allHeard);
}

// Guests subscribe while the audio queue streams: whatever a guest gets of a frame, replayed to
// it as a late subscriber or sent live, it gets once, and in order: its replay before the live
// frames.
TEST(CoreThreads, GuestsSubscribingWhileFramesFlowGetEachFrameOnceInOrder) {
    CoreHarness h(Timing::threads);
    HostNetworkCallbacks callbacks;
    callbacks.channelsLive = [] { return protocol::ChannelMask{1}; };
    h.installCallbacks(callbacks);
    ASSERT_TRUE(h.start().ok());
    constexpr std::size_t kGuests = 40;
    std::vector<std::unique_ptr<testing::ScriptedPeer>> guests;
    for (std::size_t i = 0; i < kGuests; ++i) {
        guests.push_back(h.peer());
        guests.back()->hello();
    }
    ASSERT_TRUE(h.waitUntil([&] { return h.sizes().guests == kGuests; }));

    std::atomic<bool> go{true};
    std::atomic<std::uint32_t> sent{0};
    std::thread audio([&] {
        const std::vector<std::uint8_t> payload(1000, 3);
        const auto presented = platform::systemHostClock().nowNs() + 60'000'000'000ULL;  // still to be heard
        while (go.load()) h.core->sendAudio(VelvaneChannel::red, sent.fetch_add(1) + 1, presented, payload, 1);
    });
    while (sent.load() < 100) std::this_thread::yield();
    for (auto& guest : guests) {
        guest->subscribe(0);
        ASSERT_TRUE(h.waitUntil([&] { return h.guest(guest->id())->channel.has_value(); }));
    }
    go.store(false);
    audio.join();
    h.sendQueue().sync([] {});

    // Everything sent has arrived (loopback delivers within the send call).
    std::size_t twice = 0;
    std::size_t backwards = 0;  // a frame after a later one
    std::size_t heard = 0;
    std::vector<std::uint8_t> buffer(2048);
    for (auto& guest : guests) {
        std::set<std::uint32_t> sequences;
        std::uint32_t last = 0;
        for (ssize_t n; (n = ::recv(guest->fd(), buffer.data(), buffer.size(), MSG_DONTWAIT)) >= 0;) {
            for (const auto& message : VelvaneMessage::decodeAll(
                     std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)))) {
                const auto* audio = message.as<VelvaneMessage::Audio>();
                if (!audio) continue;
                heard += 1;
                if (!sequences.insert(audio->packet.sequence).second) twice += 1;
                if (audio->packet.sequence < last) backwards += 1;
                last = std::max(last, audio->packet.sequence);
            }
        }
    }
    EXPECT_GT(heard, 0u);
    EXPECT_EQ(twice, 0u) << "of " << heard << " frames heard";
    EXPECT_EQ(backwards, 0u) << "of " << heard << " frames heard";
}

// A guest that already knows the party's fixed port keeps saying hello while start runs: its
// datagrams reach the listener while the core is still opening its send socket and fan-out.
// Every round it is answered once start has finished, and nothing races.
TEST(CoreThreads, HelloFloodingAFixedPortWhileStartRuns) {
    for (int round = 0; round < 10; ++round) {
        CoreHarness h(Timing::threads);
        const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof(any)), 0);
        sockaddr_storage bound{};
        socklen_t length = sizeof(bound);
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&bound), &length);
        ::close(probe);
        const std::uint16_t port = sockaddrPort(bound);

        testing::ScriptedPeer guest(h.host());
        guest.target(port);
        std::atomic<bool> flooding{true};
        std::thread flood([&] {
            while (flooding.load()) {
                guest.hello();
                guest.subscribe(2);
            }
        });
        HostNetworkStartOptions options;
        options.port = port;
        const bool started = h.start(options).ok();
        bool answered = false;
        if (started) answered = guest.receiveKind<VelvaneMessage::HelloAck>().has_value();
        flooding.store(false);
        flood.join();
        ASSERT_TRUE(started);
        EXPECT_TRUE(answered);
        ASSERT_TRUE(h.waitUntil([&] { auto r = h.guest(guest.id()); return r && r->channel.has_value(); }));
        h.core->stop();
    }
}

}  // namespace
}  // namespace velvane::network
