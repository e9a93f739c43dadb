// The DJ engine against the host's own network core on loopback, on one virtual clock: the
// host restarts on the same port while the DJ streams (its new session answers the DJ's sync
// requests), and the DJ is seated again by the new one.

#include "dj/role/helpers/dj_engine_harness.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "network/host_network_core.h"

namespace velvane::dj::test {
namespace {

using protocol::VelvaneChannel;

// One session of the host as its engine drives the core for DJs: every DJ that says hello is
// approved onto green at once, and every frame of a seated DJ is counted.
class CoreHost {
public:
    CoreHost(platform::VirtualTimeLoop& loop, int session, std::uint16_t port)
        : net_(loop.makeQueue("com.corvant.velvane.host.udp." + std::to_string(session))),
          send_(loop.makeQueue("com.corvant.velvane.host.send." + std::to_string(session))),
          core_(network::HostNetworkCore::create(network::HostNetworkEnvironment{net_, send_, loop.clock(), loop.clock()})) {
        network::HostNetworkCallbacks callbacks;
        callbacks.onDJHello = [this](const protocol::Uuid& dj, const std::string&, const network::PeerKey&) {
            {
                std::lock_guard lock(mutex_);
                seated_ = dj;
            }
            VelvaneMessage::DJDecision approval;
            approval.djID = dj;
            approval.status = 1;
            approval.channel = protocol::rawValue(VelvaneChannel::green);
            approval.config = pcm();
            core_->sendToGuest(VelvaneMessage(approval), dj);
        };
        callbacks.djSeat = [this](const protocol::Uuid& dj) -> std::optional<VelvaneChannel> {
            std::lock_guard lock(mutex_);
            if (dj == seated_) return VelvaneChannel::green;
            return std::nullopt;
        };
        callbacks.onDJAudioFrame = [this](const protocol::Uuid&, const protocol::VelvaneAudioFrame&) { ++frames; };
        core_->setCallbacks(std::move(callbacks));
        network::HostNetworkStartOptions options;
        options.port = port;
        options.publish = false;
        options.bindAddress = network::sockaddrFromHostPort("127.0.0.1", port);
        started_ = core_->start(options).ok();
    }
    ~CoreHost() { stop(); }
    void stop() {
        if (core_->isRunning()) core_->stop();
    }
    [[nodiscard]] bool started() const { return started_; }
    [[nodiscard]] std::uint16_t port() const { return core_->port(); }
    [[nodiscard]] const protocol::Uuid& session() const { return core_->sessionID(); }

    std::atomic<int> frames{0};

private:
    platform::TaskQueue& net_;
    platform::TaskQueue& send_;
    std::shared_ptr<network::HostNetworkCore> core_;
    std::mutex mutex_;
    protocol::Uuid seated_;
    bool started_ = false;
};

class DJHostRestart : public DJEngineFixture {
protected:
    // Captures a frame every 20 ms for `span`, stopping early once `until` holds.
    void capture20ms(std::chrono::milliseconds span, const std::function<bool()>& until = {}) {
        for (std::chrono::milliseconds done{0}; done < span; done += 20ms) {
            if (until && until()) return;
            capture->feed(constantFrame(100), loop.clock().nowNs());
            advance(20ms, 20ms);
        }
    }
};

// Fault: a host restarted on the same port within 3 s left the DJ "On GREEN" forever while
// guests heard nothing: the new session answered the DJ's sync requests and dropped its audio.
TEST_F(DJHostRestart, TheNewSessionTellsTheDJWhichAsksAgainAndIsSeated) {
    auto first = std::make_unique<CoreHost>(loop, 1, 0);
    ASSERT_TRUE(first->started());
    const std::uint16_t port = first->port();
    const DJDiscoveredParty party{"Friday", {"127.0.0.1", port}};
    onMain([](DJEngine& e) { e.start(); });
    discovery->announce({party});
    onMain([&](DJEngine& e) { e.connect(party, 1, "user"); });
    ASSERT_TRUE(pumpUntil([&] { return state().phase == DJPhase::live; }));
    capture20ms(1s);
    ASSERT_TRUE(pumpUntil([&] { return first->frames.load() > 20; }));

    first->stop();
    CoreHost second(loop, 2, port);
    ASSERT_TRUE(second.started());
    ASSERT_NE(second.session(), first->session());
    const auto restartedNs = loop.clock().nowNs();
    capture20ms(3s, [&] { return state().phase != DJPhase::live; });
    EXPECT_LT(loop.clock().nowNs() - restartedNs, 1'000'000'000u);
    EXPECT_EQ(state().phase, DJPhase::dropped);
    EXPECT_TRUE(logHas("host session changed session=" + second.session().upperText()));

    // The reconnect after the back-off asks the new session, which seats the DJ again.
    capture20ms(5s, [&] { return state().phase == DJPhase::live; });
    ASSERT_TRUE(pumpUntil([&] { return state().phase == DJPhase::live; }));
    EXPECT_EQ(state().status, "On GREEN");
    EXPECT_EQ(state().connectAttempt, 2);
    capture20ms(1s);
    EXPECT_TRUE(pumpUntil([&] { return second.frames.load() > 20; }));
}

}  // namespace
}  // namespace velvane::dj::test
