// The DJ engine against the host's own network core on loopback, on one virtual clock: the
// host restarts on the same port while the DJ streams (its new session answers the DJ's sync
// requests), and the DJ is seated again by the new one; a host that comes back under its name
// on another port is found by the reconnects and by Retry.

#include "dj/role/helpers/dj_engine_harness.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "network/helpers/loopback_socket.h"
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
    // Streams until the DJ is on the air for `host`, at most `span`, then a second more; true
    // when that host took its frames.
    bool onAirAt(CoreHost& host, std::chrono::milliseconds span) {
        capture20ms(span, [&] { return state().phase == DJPhase::live; });
        if (!pumpUntil([&] { return state().phase == DJPhase::live; })) return false;
        const int before = host.frames.load();
        capture20ms(1s);
        return pumpUntil([&] { return host.frames.load() > before + 20; });
    }
    [[nodiscard]] std::vector<std::string> attemptLines() {
        std::vector<std::string> lines;
        for (const auto& line : state().connectionLog.lines) {
            if (line.detail.rfind("party=", 0) == 0) lines.push_back(line.detail);
        }
        return lines;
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

    // The port is held while no host is there, refusing the DJ as a closed port does: given up,
    // another test program could take it, and the second host would share it.
    const auto held = network::testing::loopbackListener(port);
    ASSERT_TRUE(held && network::testing::refuseAsClosedPort(*held));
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

// Fault: every party binds a new port, and the reconnects and Retry went on asking the old one
// while the browse listed the party under its name on the new one; only handing back found it.
TEST_F(DJHostRestart, AHostBackUnderItsNameOnANewPortIsFoundByTheReconnectsAndByRetry) {
    auto first = std::make_unique<CoreHost>(loop, 1, 0);
    ASSERT_TRUE(first->started());
    const DJDiscoveredParty party{"Friday", {"127.0.0.1", first->port()}};
    onMain([](DJEngine& e) { e.start(); });
    discovery->announce({party});
    onMain([&](DJEngine& e) { e.connect(party, 1, "user"); });
    ASSERT_TRUE(onAirAt(*first, 2s));

    // Killed: its name leaves the browse. Ten seconds later a new party under the same name.
    first->stop();
    discovery->announce({});
    advance(10s, 100ms);
    EXPECT_NE(state().phase, DJPhase::live);
    auto second = std::make_unique<CoreHost>(loop, 2, 0);
    ASSERT_TRUE(second->started());
    ASSERT_NE(second->port(), party.endpoint.port);
    discovery->announce({{"Friday", {"127.0.0.1", second->port()}}});
    ASSERT_TRUE(onAirAt(*second, 20s));
    EXPECT_GT(state().connectAttempt, 1);  // a delayed reconnect, with no click
    EXPECT_EQ(state().status, "On GREEN");
    const std::string secondAt = "endpoint=127.0.0.1:" + std::to_string(second->port());
    EXPECT_NE(attemptLines().back().find(secondAt), std::string::npos) << attemptLines().back();

    // Gone while every attempt runs out; back on a third port; one Retry.
    second->stop();
    discovery->announce({});
    advance(40s, 100ms);
    ASSERT_EQ(state().status, "Couldn’t reach the host");
    // The attempts in the meantime went to the last address known (the name was gone).
    EXPECT_NE(attemptLines().back().find(secondAt), std::string::npos) << attemptLines().back();
    CoreHost third(loop, 3, 0);
    ASSERT_TRUE(third.started());
    discovery->announce({{"Friday", {"127.0.0.1", third.port()}}});
    onMain([](DJEngine& e) { e.retry(); });
    ASSERT_TRUE(onAirAt(third, 5s));
    EXPECT_EQ(state().connectAttempt, 1);
    EXPECT_NE(attemptLines().back().find("endpoint=127.0.0.1:" + std::to_string(third.port()) +
                                         " attempt=1 reason=retry-button"),
              std::string::npos)
        << attemptLines().back();
}

}  // namespace
}  // namespace velvane::dj::test
