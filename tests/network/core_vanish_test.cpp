// Guests who vanish at once while others stay, with real sockets on loopback: each vanished
// guest's port refuses the host's datagrams as a closed port does (ScriptedPeer::vanish: the
// port stays the test's, so no other program on a busy machine can take it and answer), so
// every datagram sent to it comes back at once as a closed port's report on the listening
// socket, and each report fails the socket's next call, whichever guest that call was for. The
// network queue and the send thread run on virtual time, driven by the test; the listener's
// reader is a real thread. Nothing is timed: the test counts the frames the staying guests got,
// the datagrams each frame took and the guests in the table.
#include "network/helpers/core_harness.h"

#include "network/unreachable_peers.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <set>

namespace velvane::network {
namespace {

using namespace std::chrono_literals;
using protocol::VelvaneMessage;
using testing::CoreHarness;
using testing::ScriptedPeer;
using testing::Timing;

// The red frames' sequences a guest's socket holds now, read without waiting.
std::set<std::uint32_t> audioSequences(int fd) {
    std::set<std::uint32_t> got;
    std::vector<std::uint8_t> buffer(2048);
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0) return got;
        for (const auto& message :
             VelvaneMessage::decodeAll(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)))) {
            if (const auto* audio = message.as<VelvaneMessage::Audio>()) got.insert(audio->packet.sequence);
        }
    }
}

// Guests who stay lose no frame while hundreds vanish; the vanished guests' addresses, once
// they answered unreachable a few times each, are counted and skipped (a frame then costs the
// staying guests' datagrams only), yet stay guests until the heartbeat prune; one that speaks
// again from its address gets its audio again at once.
TEST(CoreVanishedGuests, StayingGuestsLoseNoFrameAndUnreachableGuestsAreSkippedUntilTheySpeak) {
    CoreHarness h(Timing::virtualTime);
    ASSERT_TRUE(h.start().ok());
    constexpr std::size_t kVanishing = 400;
    constexpr std::size_t kStaying = 3;
    constexpr std::size_t kGuests = kVanishing + kStaying;
    std::vector<std::unique_ptr<ScriptedPeer>> vanishing;
    std::vector<std::unique_ptr<ScriptedPeer>> staying;
    const auto onRed = [&] {
        const auto metrics = h.core->metricsSnapshot();
        const auto it = metrics.guestsByChannel.find(0);
        return it == metrics.guestsByChannel.end() ? std::int64_t{0} : it->second;
    };
    // The crowd joins a few dozen at a time, each step awaited: every guest that joins rebuilds
    // the channel's list of destinations, so a crowd's joining costs the square of its size, and
    // one wait for all of it would take most of a hang bound on a busy machine under the
    // sanitizers. A step's datagrams also fit any receive buffer while the reader waits for a core.
    constexpr std::size_t kJoinStep = 25;
    for (std::size_t i = 0; i < kGuests; ++i) {
        auto peer = h.peer();
        peer->hello();
        peer->subscribe(0);
        (i % (kGuests / kStaying) == 0 && staying.size() < kStaying ? staying : vanishing).push_back(std::move(peer));
        const auto joined = static_cast<std::int64_t>(i + 1);
        if (joined % kJoinStep == 0 || i + 1 == kGuests) {
            ASSERT_TRUE(h.waitUntil([&] { return onRed() == joined; })) << onRed() << " of " << joined << " joined";
        }
    }
    for (const auto& peer : staying) (void)audioSequences(peer->fd());

    // Their ports answer unreachable from now on.
    for (const auto& peer : vanishing) ASSERT_TRUE(peer->vanish());
    const auto& survivor = *vanishing.front();

    const std::vector<std::uint8_t> payload(360, 0x5A);  // an Opus frame: one datagram
    std::uint32_t sequence = 0;
    std::vector<std::set<std::uint32_t>> got(kStaying);
    // A period passes, and its frame goes out.
    const auto sendFrame = [&] {
        h.loop().advance(20ms);
        h.core->sendAudio(protocol::VelvaneChannel::red, ++sequence, 0, payload, 1);
        h.runPending();
        for (std::size_t s = 0; s < kStaying; ++s) got[s].merge(audioSequences(staying[s]->fd()));
    };
    // Frames go out while the reports come back, until every vanished address is skipped.
    const auto allSkipped = [&] {
        sendFrame();
        return h.core->metricsSnapshot().guestsSkipped == static_cast<std::int64_t>(kVanishing);
    };
    ASSERT_TRUE(h.waitUntil(allSkipped)) << "skipped " << h.core->metricsSnapshot().guestsSkipped << " after "
                                         << sequence << " frames";
    const auto skippedAfter = sequence;

    // Skipped: a frame is the staying guests' datagrams only.
    auto before = h.core->metricsSnapshot();
    sendFrame();
    auto after = h.core->metricsSnapshot();
    EXPECT_EQ(after.packetsSent - before.packetsSent, kStaying);
    EXPECT_EQ(after.sendErrors, 0u);
    EXPECT_GE(after.unreachableReports, kVanishing * UnreachablePeers::kSkipAfter);
    EXPECT_EQ(after.queueDropped, 0u);

    // The staying guests got every frame, however the reports fell.
    ASSERT_TRUE(h.waitUntil([&] {
        for (std::size_t s = 0; s < kStaying; ++s) got[s].merge(audioSequences(staying[s]->fd()));
        for (const auto& frames : got) {
            if (frames.size() < sequence) return false;
        }
        return true;
    }));
    for (std::size_t s = 0; s < kStaying; ++s) EXPECT_EQ(got[s].size(), sequence) << "staying guest " << s;
    std::printf("skipped after %u frames, %llu reports\n", skippedAfter,
                static_cast<unsigned long long>(after.unreachableReports));

    // Skipped guests are guests still.
    EXPECT_EQ(h.core->guestsSnapshot()->size(), kGuests);
    EXPECT_EQ(onRed(), static_cast<std::int64_t>(kGuests));

    // One comes back on its address and speaks: it is sent its audio again.
    ASSERT_TRUE(survivor.comeBack());
    survivor.send(VelvaneMessage::Status{survivor.id(), 0, 4'000'000, 8});
    ASSERT_TRUE(h.waitUntil([&] {
        h.loop().advance(20ms);
        return h.core->metricsSnapshot().guestsSkipped == static_cast<std::int64_t>(kVanishing - 1);
    }));
    before = h.core->metricsSnapshot();
    sendFrame();
    after = h.core->metricsSnapshot();
    EXPECT_EQ(after.packetsSent - before.packetsSent, kStaying + 1);
    std::set<std::uint32_t> revivedGot;
    ASSERT_TRUE(h.waitUntil([&] {
        revivedGot.merge(audioSequences(survivor.fd()));
        return revivedGot.contains(sequence);
    }));

    // Only the heartbeat prune removes the silent ones; the guests who spoke stay.
    h.loop().advance(3s);
    for (const auto& peer : staying) peer->send(VelvaneMessage::Status{peer->id(), 0, 4'000'000, 8});
    survivor.send(VelvaneMessage::Status{survivor.id(), 0, 4'000'000, 8});
    const auto spokeAt = h.loop().clock().nowNs();
    ASSERT_TRUE(h.waitUntil([&] {
        for (const auto& peer : staying) {
            if (h.guest(peer->id())->lastHeardNs < spokeAt) return false;
        }
        return h.guest(survivor.id())->lastHeardNs >= spokeAt;
    }));
    h.loop().advance(3s);
    h.core->pruneStaleGuests();
    ASSERT_TRUE(h.waitUntil([&] { return h.core->guestsSnapshot()->size() == kStaying + 1; }));
    EXPECT_EQ(h.core->metricsSnapshot().guestsSkipped, 0);
    h.core->stop();
}

}  // namespace
}  // namespace velvane::network
