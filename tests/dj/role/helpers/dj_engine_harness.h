#pragma once
// A DJ engine on virtual time with fake devices, and a scripted host on a loopback UDP socket.
// The engine's queues run on the test thread; only the link's receive threads are real, so
// the fixture pumps their posted events with a generous real-time bound.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dj/role/dj_engine.h"
#include "network/socket_address.h"
#include "network/udp_socket.h"
#include "platform/virtual_time_loop.h"
#include "protocol/velvane_message.h"

namespace velvane::dj::test {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using protocol::VelvaneMessage;

class FakeCapture final : public DJCaptureDevice {
public:
    platform::BasicStatus<audio::CaptureStartError> start() override {
        ++starts;
        running = !failWith.has_value();
        if (failWith) return platform::fail(*failWith);
        return {};
    }
    void stop() override {
        ++stops;
        running = false;
    }
    void feed(const Bytes& frame, std::uint64_t ns) {
        if (onFrame) onFrame(frame, ns);
    }
    // The running capture ends by itself, as when the sound server goes away (an error) or
    // refuses this client on the way (none), on the device's thread.
    void endRun(std::optional<audio::CaptureStartError> error) {
        running = false;
        if (error && onError) onError(*error);
        if (!error && onPermissionDenied) onPermissionDenied();
    }
    std::optional<audio::CaptureStartError> failWith;
    int starts = 0;
    int stops = 0;
    bool running = false;
};

class FakeSafeSource final : public DJSafeSource {
public:
    void setURL(std::filesystem::path url) override { this->url = std::move(url); }
    platform::Status start() override {
        ++starts;
        running = !failWith.has_value();
        if (failWith) return platform::fail(*failWith);
        return {};
    }
    void stop() override { running = false; }
    std::optional<std::filesystem::path> url;
    std::optional<std::string> failWith;
    int starts = 0;
    bool running = false;
};

// Answers with `advice` whenever access is not granted.
class FakePermission final : public DJPermissionProbe {
public:
    audio::ScreenCaptureProbe preflight() override {
        if (preflightPasses) return {audio::ScreenCaptureAccess::granted, {}};
        return {audio::ScreenCaptureAccess::missing, advice};
    }
    audio::ScreenCaptureProbe probe() override {
        return {answer, answer == audio::ScreenCaptureAccess::granted ? std::string() : advice};
    }
    bool preflightPasses = true;
    audio::ScreenCaptureAccess answer = audio::ScreenCaptureAccess::granted;
    std::string advice = "Start the sound server";
};

class FakeNetwork final : public DJNetworkProbe {
public:
    std::optional<std::string> wifiName() override {
        ++queries;
        if (main && main->isCurrent()) ++queriesOnMain;
        return ssid;
    }
    int rssiDbm() override { return rssi; }
    std::optional<std::string> localIPv4() override { return local; }
    bool isDifferentSubnet(const std::optional<std::string>& l, const std::optional<std::string>& p) override {
        return differentSubnet && l && p;
    }
    network::LinkKind linkKind(const std::optional<std::string>&) override { return link; }
    std::optional<std::string> ssid = std::string("Party Wi-Fi");
    network::LinkKind link = network::LinkKind::wifi;
    int rssi = -50;
    std::optional<std::string> local = std::string("127.0.0.1");
    bool differentSubnet = false;
    platform::TaskQueue* main = nullptr;  // the engine's main queue, to see where queries run
    int queries = 0;
    int queriesOnMain = 0;
};

class FakeDiscovery final : public DJPartyDiscovery {
public:
    void start() override {
        ++starts;
        isRunning = true;
        if (real) {
            real->onParties = [this](std::vector<DJDiscoveredParty> parties) {
                if (onParties) onParties(std::move(parties));
            };
            real->start();
        }
    }
    void stop() override {
        isRunning = false;
        if (real) real->stop();
    }
    bool running() const override { return isRunning; }
    void resolveAgain(const std::string& name) override {
        resolvedAgain.push_back(name);
        if (real) real->resolveAgain(name);
    }
    // A real discovery to stand in for, set before start().
    DJPartyDiscovery* real = nullptr;
    // Reports on the owner queue, as the real discovery does.
    void announce(std::vector<DJDiscoveredParty> parties) {
        queue->sync([&] {
            if (onParties) onParties(std::move(parties));
        });
    }
    platform::TaskQueue* queue = nullptr;
    int starts = 0;
    bool isRunning = false;
    std::vector<std::string> resolvedAgain;
};

// The host's side: a listening socket on 127.0.0.1 that records what the DJ sends.
class ScriptedHost {
public:
    explicit ScriptedHost(std::uint16_t port = 0) { open(port); }
    void open(std::uint16_t port);
    // The host goes: its port refuses the DJ's datagrams as a closed port does, but stays this
    // test's, so a host opened on it again is the only one there.
    void close();
    [[nodiscard]] std::uint16_t port() const { return socket_->port(); }
    [[nodiscard]] DJLinkEndpoint endpoint() const { return {"127.0.0.1", port()}; }

    // Every datagram already waiting (none blocks longer than a short real-time poll).
    std::vector<Bytes> drain();
    // The next datagram within a generous real-time bound.
    std::optional<Bytes> receive();
    void reply(const VelvaneMessage& message);

    // Messages of one kind among datagrams.
    template <class T>
    static std::vector<T> messagesOf(const std::vector<Bytes>& datagrams) {
        std::vector<T> out;
        for (const auto& d : datagrams) {
            for (const auto& m : VelvaneMessage::decodeAll(d)) {
                if (const auto* p = m.as<T>()) out.push_back(*p);
            }
        }
        return out;
    }

private:
    std::shared_ptr<network::UDPSocket> socket_;
    sockaddr_storage peer_{};
};

class DJEngineFixture : public ::testing::Test {
protected:
    DJEngineFixture();
    ~DJEngineFixture() override;

    // Runs on the engine's main queue and waits for it.
    void onMain(const std::function<void(DJEngine&)>& fn);
    [[nodiscard]] DJEngineState state();
    // Runs posted work (the link's real threads included) until the condition holds, without
    // moving virtual time; false after a generous real-time bound.
    bool pumpUntil(const std::function<bool()>& condition);
    // The host's next datagram, running the engine's posted work meanwhile.
    std::optional<Bytes> awaitDatagram(ScriptedHost& host);
    // Runs what is due now, waiting briefly for the link's threads.
    void settle();
    // Moves virtual time in steps, settling after each.
    void advance(std::chrono::nanoseconds by, std::chrono::nanoseconds step = 10ms);

    // start(), the host listed, connect attempt 1, the link ready, the first hello received.
    void joinHost(ScriptedHost& host);
    // joinHost, the ack (under the host's session id), waiting.
    void joinAndAck(ScriptedHost& host, const protocol::Uuid& session = {});
    // joinAndAck, then approval on a channel with a configuration, capture running, live.
    void joinApproved(ScriptedHost& host, protocol::VelvaneChannel channel, protocol::VelvaneStreamConfig config,
                      const protocol::Uuid& session = {});
    [[nodiscard]] DJDiscoveredParty partyOf(const ScriptedHost& host) const { return {"Friday", host.endpoint()}; }
    [[nodiscard]] bool logHas(std::string_view detail);

    // Replies to every sync request waiting at the host as a host whose clock is 5 s ahead,
    // with 2 ms of virtual round trip. Returns every datagram it took in.
    std::vector<Bytes> answerSyncs(ScriptedHost& host);
    // Moves virtual time by whole seconds as a host that is there: it answers its sync
    // requests each second (a silent one is taken for gone after 3 s and the seat dropped).
    // Returns every datagram the host took in meanwhile.
    std::vector<Bytes> advanceAnswering(ScriptedHost& host, std::chrono::seconds by);
    // The audio packets waiting at the host.
    std::vector<protocol::VelvaneAudioPacket> audioAt(ScriptedHost& host);
    // Replies to the sync request sent at t0 as a host whose clock runs 5 s ahead and that held
    // the request hostHoldNs.
    void replySync(ScriptedHost& host, std::uint64_t t0, std::int64_t hostHoldNs);
    // Sends a marker (a crowd snapshot) the host's later datagrams cannot overtake, and waits
    // until it is applied: everything the host sent before it has been taken in.
    void awaitTakenIn(ScriptedHost& host);
    // Waits for the next sync request, answers it so that its round trip is exactly rtt, and
    // lets the reply and the network check it starts run. Ends at the request's send time + 1 s,
    // when the next request goes out. An unusable reply was held far longer than the round trip.
    void exchange(ScriptedHost& host, std::chrono::milliseconds rtt, bool usable = true);
    // Captures and sends frames every 20 ms for `span` while the host answers each sync
    // request; a host under a new session also answers the audio it cannot place with its
    // session (as the host's network core does). Stops early once `until` holds. Returns
    // every datagram the host took in.
    std::vector<Bytes> streamTo(ScriptedHost& host, std::chrono::milliseconds span,
                                const std::optional<protocol::Uuid>& unseatedSession = std::nullopt,
                                const std::function<bool()>& until = {});
    // After a seat was dropped: the reconnect's hello once the first back-off (1.2 s) passed,
    // attempt 2, and the host seating the DJ again on green under `session`, live.
    void reseatAfterBackoff(ScriptedHost& host, const protocol::Uuid& session);
    // The host's decision about this DJ.
    void decide(ScriptedHost& host, std::uint8_t status, std::uint8_t channel, std::uint8_t reason,
                std::optional<protocol::VelvaneStreamConfig> config = std::nullopt);

    platform::VirtualTimeLoop loop;
    platform::TaskQueue& main;
    platform::TaskQueue* net = nullptr;  // the engine's net queue
    FakeCapture* capture = nullptr;
    FakeSafeSource* safe = nullptr;
    FakePermission* permission = nullptr;
    FakeNetwork* network = nullptr;
    FakeDiscovery* discovery = nullptr;
    std::vector<std::string> dayLog;
    std::vector<std::string> clipboard;
    std::optional<std::string> savedName;
    std::optional<std::filesystem::path> testAudio = std::filesystem::path("/music/test-audio.mp3");
    std::function<double()> random01 = [] { return 0.5; };  // the engine's random source
    std::unique_ptr<DJEngine> engine;

private:
    int markers_ = 0;
};

// One 20 ms PCM frame with every sample `value`.
[[nodiscard]] Bytes constantFrame(std::int16_t value);

// The host's stream configurations: Opus at a bit rate, or PCM16.
[[nodiscard]] protocol::VelvaneStreamConfig opusAt(std::uint32_t bitrate);
[[nodiscard]] protocol::VelvaneStreamConfig pcm();

}  // namespace velvane::dj::test
