// A flood of malformed and forged datagrams on loopback: the core stays responsive, its
// tables and its log stay bounded, and a fresh guest still joins, syncs and hears audio.
#include "network/helpers/core_test.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#if defined(__SANITIZE_ADDRESS__)
#define VELVANE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELVANE_ASAN 1
#endif
#endif

namespace velvane::network {
namespace {

#ifdef VELVANE_ASAN
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

using namespace testing::core_names;

std::vector<std::uint8_t> forged(std::mt19937& rng, const Uuid& victimGuest, const Uuid& victimDJ) {
    const Uuid fresh = Uuid::random();
    switch (rng() % 14) {
    case 0: {  // garbage of any length
        std::vector<std::uint8_t> bytes(rng() % 1500);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
        return bytes;
    }
    case 1: {  // a valid header with a truncated or corrupted body
        M::StreamStatus report;
        report.guestID = fresh;
        auto bytes = VelvaneMessage(report).encode().value();
        bytes.resize(8 + rng() % (bytes.size() - 8));
        return bytes;
    }
    case 2: return VelvaneMessage(M::Hello{fresh, "x", 1, "", ""}).encode().value();
    case 3: return VelvaneMessage(M::Status{fresh, 1, 1, 1}).encode().value();
    case 4: return VelvaneMessage(M::Subscribe{fresh, static_cast<std::uint8_t>(rng())}).encode().value();
    case 5: return VelvaneMessage(M::DJHello{fresh, "dj"}).encode().value();
    case 6:
        return VelvaneMessage(M::DJAudio{protocol::VelvaneAudioPacket{0, 0, static_cast<std::uint32_t>(rng()), 0,
                                                                      static_cast<std::uint8_t>(rng() % 200), 200,
                                                                      std::vector<std::uint8_t>(900, 1)}})
            .encode().value();
    case 7: return VelvaneMessage(M::GuestKick{protocol::GuestKickWire{victimGuest, 0}}).encode().value();
    case 8: return VelvaneMessage(M::DJLeave{victimDJ}).encode().value();
    case 9: return VelvaneMessage(M::DJControl{protocol::DJControlWire{victimDJ, 1, 0, 1, ""}}).encode().value();
    case 10: return VelvaneMessage(M::DJHello{victimDJ, "thief"}).encode().value();
    case 11: return VelvaneMessage(M::Goodbye{fresh}).encode().value();
    case 12: return VelvaneMessage(M::Reaction{fresh, 0, "\xF0\x9F\x94\xA5"}).encode().value();
    default: {  // several messages in one datagram, the last cut short
        auto bytes = VelvaneMessage(M::SyncRequest{fresh, 1}).encode().value();
        auto more = VelvaneMessage(M::QueueVote{fresh, 0, fresh, 1}).encode().value();
        bytes.insert(bytes.end(), more.begin(), more.begin() + 12);
        return bytes;
    }
    }
}

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
    }
    return 0;
}

TEST(HostileInput, AHundredThousandForgedDatagramsLeaveTheCoreServingAndBounded) {
    CoreEvents events;
    CoreHarness h(Timing::threads);
    h.installCallbacks(events.callbacks());
    ASSERT_TRUE(h.start().ok());
    events.setLive(1);

    // The worst a crowd of DJ ids can do to memory: as many DJ ids as the table takes, each
    // sending 64 unfinished frames of large fragments. None holds a seat, so none of it is
    // kept; and a seated DJ's partial frames are capped near one real frame each.
    {
        const long rssBeforeDJs = residentKiB();
        std::vector<std::unique_ptr<ScriptedPeer>> djs;
        for (std::size_t i = 0; i < HostNetworkLimits::kMaxDJs; ++i) {
            djs.push_back(h.peer());
            djs.back()->djHello();
            ASSERT_TRUE(djs.back()->receiveKind<M::DJHelloAck>());
        }
        for (std::uint32_t sequence = 0; sequence < 64; ++sequence) {
            for (auto& dj : djs) {
                dj->send(M::DJAudio{protocol::VelvaneAudioPacket{0, 0, sequence, 0, 0, 2,
                                                                 std::vector<std::uint8_t>(8'000, 5)}});
            }
        }
        for (auto& dj : djs) {  // answered only after its fragments were handled
            dj->syncRequest(1);
            ASSERT_TRUE(dj->receiveKind<M::SyncReply>());
        }
        const long grownKiB = residentKiB() - rssBeforeDJs;
        std::printf("resident memory after %zu DJs x 64 unfinished frames grew by %ld KiB\n", djs.size(), grownKiB);
        if (!kAddressSanitizer) {
            EXPECT_LT(grownKiB, 8 * 1024);
        }
        EXPECT_EQ(h.sizes().partialFrames, 0u);
        for (auto& dj : djs) dj->send(M::DJLeave{dj->id()});
        ASSERT_TRUE(h.waitUntil([&] { return h.sizes().djs == 0; }));
    }

    auto victim = h.peer();
    victim->hello();
    ASSERT_TRUE(victim->receiveKind<M::HelloAck>());
    auto booth = h.peer();
    booth->djHello();
    ASSERT_TRUE(booth->receiveKind<M::DJHelloAck>());
    events.seat(booth->id(), protocol::VelvaneChannel::red);

    const long rssBefore = residentKiB();
    std::vector<std::unique_ptr<ScriptedPeer>> attackers;
    for (int i = 0; i < 4; ++i) attackers.push_back(h.peer());
    std::mt19937 rng(12345);
    const auto floodStart = std::chrono::steady_clock::now();
    for (int i = 0; i < 100'000; ++i) {
        attackers[static_cast<std::size_t>(i) % attackers.size()]->sendRaw(forged(rng, victim->id(), booth->id()));
        // The real DJ keeps its clock in step meanwhile, as a live DJ does every second.
        if (i % 500 == 0) booth->syncRequest(static_cast<std::uint64_t>(i));
    }

    // A fresh guest joins, syncs and hears audio.
    // While the kernel's receive buffer is still full of the flood, a datagram can be dropped
    // before the core sees it; a phone repeats hello and sync requests until answered, and so
    // does this guest, for at most 30 s.
    auto fresh = h.peer();
    std::optional<M::HelloAck> ack;
    for (int attempt = 0; attempt < 60 && !ack; ++attempt) {
        fresh->hello();
        ack = fresh->receiveKind<M::HelloAck>(500ms);
    }
    ASSERT_TRUE(ack);
    std::optional<M::SyncReply> reply;
    for (int attempt = 0; attempt < 60 && !reply; ++attempt) {
        fresh->syncRequest(77);
        reply = fresh->receiveKind<M::SyncReply>(500ms);
    }
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->t0, 77u);
    fresh->subscribe(0);
    ASSERT_TRUE(h.waitUntil([&] { return h.guest(fresh->id()) && h.guest(fresh->id())->channel.has_value(); }));
    h.core->sendAudio(protocol::VelvaneChannel::red, 1, 1, std::vector<std::uint8_t>(200, 3), 1);
    EXPECT_TRUE(fresh->receiveKind<M::Audio>());
    const auto elapsed = std::chrono::steady_clock::now() - floodStart;
    std::printf("flood handled and fresh guest served in %.2f s\n", std::chrono::duration<double>(elapsed).count());

    // The victims kept what is theirs.
    EXPECT_TRUE(h.guest(victim->id()));
    EXPECT_EQ(events.count("djLeave " + booth->id().upperText()), 0u);
    EXPECT_EQ(events.count("djControl "), 0u);
    EXPECT_EQ(events.count("moderation "), 0u);
    EXPECT_EQ(h.probe().djIDForConnectionOf(booth->address()), booth->id());

    // Bounded tables and log.
    const auto sizes = h.sizes();
    const std::size_t peers = attackers.size() + 3 + HostNetworkLimits::kMaxDJs;  // the DJ ids above had their own
    EXPECT_LE(sizes.guests, 2 + attackers.size() * HostNetworkLimits::kMaxGuestIDsPerPeer);
    EXPECT_LE(sizes.connections, peers);
    EXPECT_LE(sizes.connectionsByGuest, 2 + HostNetworkLimits::kMaxDJs + attackers.size() * HostNetworkLimits::kMaxGuestIDsPerPeer);
    EXPECT_LE(sizes.djs, HostNetworkLimits::kMaxDJs);
    EXPECT_LE(sizes.reassemblers, sizes.djs);
    EXPECT_LT(h.logs().size(), 400u);
    const long grownKiB = residentKiB() - rssBefore;
    std::printf("resident memory grew by %ld KiB\n", grownKiB);
    // AddressSanitizer keeps freed memory in quarantine, so resident size says nothing there.
    if (!kAddressSanitizer) {
        EXPECT_LT(grownKiB, 64 * 1024);
    }
}

}  // namespace
}  // namespace velvane::network
