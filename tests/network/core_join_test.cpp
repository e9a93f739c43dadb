// Guests joining a channel while its frames flow, on a core given an audio queue as the engine
// gives it its own, in virtual time: a period that finds the fan-out idle leaves from the audio
// queue at once, so a live frame can reach the wire while the network queue is still handling
// a guest's subscribe. Each joiner must get its replay first, oldest first, then the live
// frames: never interleaved, never a frame twice, none missing.
#include "network/helpers/core_test.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstring>
#include <span>
#include <utility>

namespace velvane::network::core_join {
namespace {

using namespace testing::core_names;

// Host time far ahead of the test's clock: every frame is still to be heard, so a replay sends
// the whole history.
constexpr std::uint64_t kPresentedAt = 100'000'000'000;
constexpr std::uint64_t kFrameNs = 20'000'000;

// The fan-out's way into the kernel: the sockets' own, with the port and sequence of every
// datagram the system took, in the order it took them.
class ForwardingTransmitter final : public DatagramTransmitter {
public:
    int sendBatch(UDPSocket* socket, std::span<mmsghdr> messages) override {
        const int sent = socket->sendBatch(messages);
        for (int i = 0; i < sent; ++i) {
            const auto& header = messages[static_cast<std::size_t>(i)].msg_hdr;
            const auto* bytes = static_cast<const std::uint8_t*>(header.msg_iov[0].iov_base);
            sockaddr_storage to{};
            std::memcpy(&to, header.msg_name, header.msg_namelen);
            // The sequence, where the audio packet's fields put it.
            taken.emplace_back(sockaddrPort(to), static_cast<std::uint32_t>(bytes[10] | bytes[11] << 8 |
                                                                             bytes[12] << 16 | bytes[13] << 24));
        }
        return sent;
    }
    bool waitWritable(UDPSocket* socket, std::chrono::milliseconds timeout) override {
        return socket->waitWritable(static_cast<int>(timeout.count())) > 0;
    }
    void backOff(std::chrono::microseconds) override {}

    std::vector<std::pair<std::uint16_t, std::uint32_t>> taken;  // port, sequence
};

class Joins : public ::testing::Test {
protected:
    Joins() : h(Timing::virtualTime, "127.0.0.1", true, transmitter) {
        auto callbacks = events.callbacks();
        // Read while a subscribe is handled: the moment live frames are sent meanwhile.
        callbacks.channelsLive = [this] {
            for (; framesWhileSubscribing_ > 0; --framesWhileSubscribing_) sendFrame();
            return protocol::ChannelMask{1};
        };
        h.installCallbacks(callbacks);
        EXPECT_TRUE(h.start().ok());
    }

    // Red's next period, from the audio queue.
    void sendFrame() {
        const std::uint32_t sequence = ++sequence_;
        h.audioQueue().sync([&] {
            h.core->sendAudio(VelvaneChannel::red, sequence, kPresentedAt + sequence * kFrameNs,
                              std::vector<std::uint8_t>(300, static_cast<std::uint8_t>(sequence)), 1);
        });
    }
    // Periods at their pace, each 20 ms after the last.
    void play(std::size_t frames) {
        for (std::size_t i = 0; i < frames; ++i) {
            h.loop().advance(std::chrono::nanoseconds(kFrameNs));
            sendFrame();
        }
    }
    // A guest that has said hello and got its answer.
    std::unique_ptr<ScriptedPeer> hello() {
        auto guest = h.peer();
        guest->hello();
        EXPECT_TRUE(guest->receiveKind<M::HelloAck>(h.pump()));
        return guest;
    }
    // Subscribes to red, `live` frames going out while the network queue handles it.
    void subscribe(const ScriptedPeer& guest, int live) {
        framesWhileSubscribing_ = live;
        guest.subscribe(0);
        ASSERT_TRUE(h.waitUntil([&] { return h.guest(guest.id())->channel.has_value(); }));
        EXPECT_EQ(framesWhileSubscribing_, 0) << "the subscribe read the live channels";
    }
    // The sequences of the audio the guest got, in arrival order: everything sent is in its
    // socket once the loop has run (loopback delivers within the send call), read without waiting.
    std::vector<std::uint32_t> heard(const ScriptedPeer& guest) {
        h.runPending();
        std::vector<std::uint32_t> sequences;
        std::vector<std::uint8_t> buffer(2048);
        for (ssize_t n; (n = ::recv(guest.fd(), buffer.data(), buffer.size(), MSG_DONTWAIT)) >= 0;) {
            for (const auto& message :
                 M::decodeAll(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)))) {
                if (const auto* audio = message.as<M::Audio>()) sequences.push_back(audio->packet.sequence);
            }
        }
        return sequences;
    }

    std::shared_ptr<ForwardingTransmitter> transmitter = std::make_shared<ForwardingTransmitter>();
    CoreEvents events;
    CoreHarness h;
    std::uint32_t sequence_ = 0;
    int framesWhileSubscribing_ = 0;
};

// Fault: a joiner was put into the live destinations before its replay was sent, so a live frame
// sent meanwhile reached it ahead of the replay (in 2 of 15 joins): its first frames came out of
// order.
TEST_F(Joins, AJoinerGetsItsReplayInOrderThenOnlyTheLiveFrames) {
    auto listening = hello();
    subscribe(*listening, 0);
    play(60);  // more than the history keeps
    EXPECT_EQ(heard(*listening).size(), 60u);

    for (int join = 0; join < 15; ++join) {
        const int live = join % 3;  // live frames sent while the subscribe is handled
        SCOPED_TRACE("join " + std::to_string(join) + ", " + std::to_string(live) + " live frames meanwhile");
        auto joiner = hello();
        subscribe(*joiner, live);
        const std::uint32_t joinedAt = sequence_;
        play(3);
        const auto got = heard(*joiner);
        // The history's frames up to the join, oldest first, then every frame after it, once each.
        std::vector<std::uint32_t> expected;
        for (std::uint32_t s = sequence_ - static_cast<std::uint32_t>(RecentFrames::kLimit) - 2; s <= sequence_; ++s) {
            expected.push_back(s);
        }
        EXPECT_EQ(got, expected) << "joined after frame " << joinedAt;
        EXPECT_EQ(heard(*listening).size(), static_cast<std::size_t>(live) + 3) << "the others hear it all live";
    }
}

// Fault: the replay was handed to the kernel from the network queue while the live frames left
// from the fan-out's side (the send queue's thread, or the audio queue's): datagrams sent from
// two threads may reach the guest in either order, and under load one of its live frames came
// ahead of the last of its replay. Every frame a joiner gets must leave by the fan-out, its
// replay ahead of its first live frame.
TEST_F(Joins, AJoinersReplayAndLiveFramesLeaveByTheFanoutInOrder) {
    auto listening = hello();
    subscribe(*listening, 0);
    play(60);
    for (int join = 0; join < 3; ++join) {
        const int live = join;  // live frames sent while the subscribe is handled
        SCOPED_TRACE("join " + std::to_string(join) + ", " + std::to_string(live) + " live frames meanwhile");
        auto joiner = hello();
        subscribe(*joiner, live);
        play(3);
        h.runPending();
        std::vector<std::uint32_t> taken;
        for (const auto& [port, sequence] : transmitter->taken) {
            if (port == joiner->port()) taken.push_back(sequence);
        }
        std::vector<std::uint32_t> expected;
        for (std::uint32_t s = sequence_ - static_cast<std::uint32_t>(RecentFrames::kLimit) - 2; s <= sequence_; ++s) {
            expected.push_back(s);
        }
        EXPECT_EQ(taken, expected);
        EXPECT_EQ(heard(*joiner), expected);
    }
}

}  // namespace
}  // namespace velvane::network::core_join
