/*
 * Drives a DJ engine from the test thread on virtual time, against a host that talks to it over a
 * real loopback UDP socket. The fixture hands the engine fakes and callbacks that read its own
 * members, then steps the loop and runs posted work. Two kinds of time are in play: pumping waits
 * in real time with the virtual clock still, while advancing moves the virtual clock and settles
 * after each step. The join helpers build on one another, from a ready link to a live seat. A host
 * answers the sender of the last datagram it read, so it has to read before it replies.
 */
#include "dj/role/helpers/dj_engine_harness.h"

#include "network/helpers/loopback_socket.h"
#include "platform/helpers/hang_bound.h"

#include <algorithm>
#include <iterator>
#include <set>

namespace velvane::dj::test {
namespace {

// The ports of every scripted host so far (test thread): the test reads their sockets itself,
// so what waits there is no datagram on its way to the engine.
std::set<std::uint16_t>& scriptedHostPorts() {
    // Ports stay in the set after a host closes, and the set is shared by all fixtures in the
    // process.
    static std::set<std::uint16_t> ports;
    return ports;
}

}  // namespace

void ScriptedHost::open(std::uint16_t port) {
    socket_ = network::testing::loopbackListener(port);
    ASSERT_TRUE(socket_);
    // The port is read back from the socket, because the argument may be 0, which asks for no
    // particular port.
    scriptedHostPorts().insert(socket_->port());
}

void ScriptedHost::close() { ASSERT_TRUE(network::testing::refuseAsClosedPort(*socket_)); }

std::vector<Bytes> ScriptedHost::drain() {
    std::vector<Bytes> out;
    // Larger than the biggest UDP payload, so no datagram is cut short.
    Bytes buffer(70000);
    // The 20 ms wait starts again after each datagram, so the drain ends at the first quiet gap.
    // Each read also overwrites peer_, the address reply() sends to.
    while (socket_->waitReadable(-1, 20) > 0) {
        const ssize_t n = socket_->receive(buffer, peer_);
        if (n < 0) {
            // A report of a reply to a port that has closed (the DJ's link went) keeps the
            // socket signalling until it is read off the error queue.
            (void)socket_->discardErrorReports();
            continue;
        }
        out.emplace_back(buffer.begin(), buffer.begin() + n);
    }
    return out;
}

std::optional<Bytes> ScriptedHost::receive() {
    const auto deadline = std::chrono::steady_clock::now() + velvane::testing::kHangBound;
    Bytes buffer(70000);
    while (std::chrono::steady_clock::now() < deadline) {
        // Waits in short slices so that the deadline is checked again. Nothing here runs the
        // engine's queues, so a datagram that still needs queued work will not come;
        // awaitDatagram() pumps them meanwhile.
        if (socket_->waitReadable(-1, 100) <= 0) continue;
        const ssize_t n = socket_->receive(buffer, peer_);
        if (n < 0) {
            (void)socket_->discardErrorReports();
            continue;
        }
        return Bytes(buffer.begin(), buffer.begin() + n);
    }
    return std::nullopt;
}

void ScriptedHost::reply(const VelvaneMessage& message) {
    const auto bytes = message.encode().value();
    ASSERT_EQ(socket_->send(bytes, peer_), static_cast<ssize_t>(bytes.size()));
}

DJEngineFixture::DJEngineFixture() : main(loop.makeQueue("main")) {
    DJEnvironment env;
    env.mainQueue = &main;
    env.makeQueue = [this](std::string label, platform::QueuePriority priority) -> platform::TaskQueue& {
        auto& queue = loop.makeQueue(std::move(label), priority);
        // The label is the one way to tell the net queue from the others the engine asks for, so
        // net stays null if no label contains this text.
        if (queue.label().find(".dj.net") != std::string::npos) net = &queue;
        return queue;
    };
    // Both clocks are the loop's, so wall time and steady time move together, and only when the
    // test advances them.
    env.clock = &loop.clock();
    env.wallClock = &loop.clock();
    auto c = std::make_unique<FakeCapture>();
    // The raw pointer is taken before ownership moves into the environment. Like those of the
    // other fakes, it must not be used once the engine is gone.
    capture = c.get();
    env.capture = std::move(c);
    auto s = std::make_unique<FakeSafeSource>();
    safe = s.get();
    env.safeSource = std::move(s);
    env.testAudioURL = [this] { return testAudio; };
    auto p = std::make_unique<FakePermission>();
    permission = p.get();
    env.permission = std::move(p);
    auto n = std::make_unique<FakeNetwork>();
    network = n.get();
    network->main = &main;
    env.network = std::move(n);
    auto d = std::make_unique<FakeDiscovery>();
    discovery = d.get();
    discovery->queue = &main;
    env.discovery = std::move(d);
    env.dayLog = [this](std::string_view line) { dayLog.emplace_back(line); };
    env.clipboard = [this](const std::string& text) { clipboard.push_back(text); };
    env.loadDisplayName = [this] { return savedName; };
    env.saveDisplayName = [this](const std::string& name) { savedName = name; };
    env.machineName = [] { return std::string("studio-pc"); };
    // Calls the member each time, so a test can swap the random source after the engine is built.
    // The saved name and the test audio path are read late in the same way.
    env.random01 = [this] { return random01(); };
    engine = std::make_unique<DJEngine>(std::move(env));
}

// The engine goes first, while the loop, the logs and the other members its callbacks reach
// through this still exist.
DJEngineFixture::~DJEngineFixture() { engine.reset(); }

void DJEngineFixture::onMain(const std::function<void(DJEngine&)>& fn) {
    main.sync([&] { fn(*engine); });
}

DJEngineState DJEngineFixture::state() {
    DJEngineState copy;
    onMain([&](DJEngine& e) { copy = e.state(); });
    return copy;
}

bool DJEngineFixture::pumpUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + velvane::testing::kHangBound;
    loop.runDue();
    // The condition is checked after each wait, even when no task came due, so it may itself poll
    // a host's socket, as awaitDatagram() does.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (loop.waitForDueTask(20ms)) loop.runDue();
    }
    return true;
}

std::optional<Bytes> DJEngineFixture::awaitDatagram(ScriptedHost& host) {
    std::optional<Bytes> got;
    std::vector<Bytes> pending;
    const bool ok = pumpUntil([&] {
        if (pending.empty()) pending = host.drain();
        return !pending.empty();
    });
    // Only the first datagram is returned; others drained in the same batch are dropped.
    if (ok) got = pending.front();
    return got;
}

void DJEngineFixture::settle() {
    loop.runDue();
    for (;;) {
        // What the engine's sockets hold is taken in before the clock may move on.
        (void)velvane::testing::waitUntilArrived(
            [] {
                // Bytes waiting at scripted hosts are left out of the count, since they stay there
                // until the test reads them and would hold up the wait.
                return network::testing::unreadDatagramBytes(
                           [](std::uint16_t port) { return scriptedHostPorts().count(port) == 0; }) == 0;
            },
            [this] {
                if (loop.waitForDueTask(1ms)) loop.runDue();
            });
        // A datagram already off the socket may not have been posted yet, so the receive thread
        // gets a moment. Work that does run may send more, hence another round.
        if (!loop.waitForDueTask(2ms)) break;
        loop.runDue();
    }
}

void DJEngineFixture::advance(std::chrono::nanoseconds by, std::chrono::nanoseconds step) {
    for (std::chrono::nanoseconds done{0}; done < by; done += step) {
        // The last step is cut to what is left: 25 ms in steps of 10 ms moves 10, 10 and 5. The
        // step must be positive, or the loop never ends.
        loop.advance(std::min(step, by - done));
        settle();
    }
}

void DJEngineFixture::joinHost(ScriptedHost& host) {
    onMain([](DJEngine& e) { e.start(); });
    discovery->announce({partyOf(host)});
    onMain([&](DJEngine& e) { e.connect(partyOf(host), 1, "user"); });
    ASSERT_TRUE(pumpUntil([&] { return state().connected; }));
}

void DJEngineFixture::joinAndAck(ScriptedHost& host, const protocol::Uuid& session) {
    joinHost(host);
    // Reading the hello also records the DJ's address; without it the ack below would have nowhere
    // to go.
    ASSERT_TRUE(host.receive().has_value());
    VelvaneMessage::DJHelloAck ack;
    ack.sessionID = session;
    ack.status = 1;
    host.reply(ack);
    ASSERT_TRUE(pumpUntil([&] { return state().phase == DJPhase::waiting; }));
}

void DJEngineFixture::joinApproved(ScriptedHost& host, protocol::VelvaneChannel channel,
                                   protocol::VelvaneStreamConfig config, const protocol::Uuid& session) {
    joinAndAck(host, session);
    VelvaneMessage::DJDecision decision;
    decision.djID = engine->djID();
    decision.status = 1;
    decision.channel = protocol::rawValue(channel);
    decision.config = config;
    host.reply(decision);
    ASSERT_TRUE(pumpUntil([&] { return state().phase == DJPhase::live; }));
    (void)host.drain();
}

bool DJEngineFixture::logHas(std::string_view detail) {
    for (const auto& line : state().connectionLog.lines) {
        if (line.detail.find(detail) != std::string::npos) return true;
    }
    return false;
}

std::vector<Bytes> DJEngineFixture::answerSyncs(ScriptedHost& host) {
    auto datagrams = host.drain();
    for (const auto& request : ScriptedHost::messagesOf<VelvaneMessage::SyncRequest>(datagrams)) {
        VelvaneMessage::SyncReply reply;
        reply.guestID = request.guestID;
        reply.t0 = request.t0;
        // A request with t0 at 2 s gets t1 and t2 at 7.001 s: 5 s of clock offset, 1 ms for the
        // way out and no holding time.
        reply.t1 = request.t0 + 5'000'000'000 + 1'000'000;
        reply.t2 = reply.t1;
        host.reply(reply);
    }
    return datagrams;
}

std::vector<Bytes> DJEngineFixture::advanceAnswering(ScriptedHost& host, std::chrono::seconds by) {
    std::vector<Bytes> sent;
    for (std::chrono::seconds done{0}; done < by; ++done) {
        advance(1s, 100ms);
        // The answers to the last second's requests are sent but not yet pumped on return; the
        // next advance or pump takes them in.
        std::ranges::move(answerSyncs(host), std::back_inserter(sent));
    }
    return sent;
}

void DJEngineFixture::replySync(ScriptedHost& host, std::uint64_t t0, std::int64_t hostHoldNs) {
    VelvaneMessage::SyncReply reply;
    reply.guestID = engine->djID();
    reply.t0 = t0;
    reply.t1 = t0 + 5'000'000'000;
    reply.t2 = reply.t1 + static_cast<std::uint64_t>(hostHoldNs);
    host.reply(reply);
}

void DJEngineFixture::awaitTakenIn(ScriptedHost& host) {
    // Raised before use, so the first marker is 1 and each differs from the one before: an earlier
    // snapshot cannot end the wait.
    const auto marker = static_cast<std::uint16_t>(++markers_);
    host.reply(VelvaneMessage::CrowdSnapshot{{marker, 0, 0}});
    ASSERT_TRUE(pumpUntil([&] { return state().crowdListeners.red == marker; }));
}

void DJEngineFixture::exchange(ScriptedHost& host, std::chrono::milliseconds rtt, bool usable) {
    std::vector<VelvaneMessage::SyncRequest> requests;
    ASSERT_TRUE(pumpUntil([&] {
        for (const auto& r : ScriptedHost::messagesOf<VelvaneMessage::SyncRequest>(host.drain())) requests.push_back(r);
        return !requests.empty();
    }));
    ASSERT_EQ(requests.size(), 1u);
    const std::uint64_t t0 = requests[0].t0;
    // Pumping leaves virtual time alone, so the clock still stands at the send time and advancing
    // by rtt gives exactly that round trip.
    ASSERT_EQ(loop.clock().nowNs(), t0);
    loop.advance(rtt);
    replySync(host, t0, usable ? 0 : 10'000'000'000);
    awaitTakenIn(host);
    settle();
    // One step to the request's time plus 1 s: after an rtt of 30 ms it moves 970 ms. An rtt above
    // 1 s would end later than that.
    advance(1s - rtt, 1s - rtt);
}

std::vector<Bytes> DJEngineFixture::streamTo(ScriptedHost& host, std::chrono::milliseconds span,
                                             const std::optional<protocol::Uuid>& unseatedSession,
                                             const std::function<bool()>& until) {
    std::vector<Bytes> taken;
    // A span that is not a multiple of 20 ms is rounded up: 50 ms feeds three frames and moves 60
    // ms.
    for (std::chrono::milliseconds done{0}; done < span; done += 20ms) {
        if (until && until()) break;
        capture->feed(constantFrame(100), loop.clock().nowNs());
        advance(20ms, 20ms);
        auto datagrams = answerSyncs(host);
        if (unseatedSession && !ScriptedHost::messagesOf<VelvaneMessage::DJAudio>(datagrams).empty()) {
            host.reply(VelvaneMessage::DJHelloAck{*unseatedSession, 0});
        }
        std::ranges::move(datagrams, std::back_inserter(taken));
    }
    return taken;
}

// Old datagrams are cleared first, so a hello found afterwards comes from the reconnect. The 1300
// ms then pass the 1.2 s back-off with 100 ms to spare.
void DJEngineFixture::reseatAfterBackoff(ScriptedHost& host, const protocol::Uuid& session) {
    (void)host.drain();
    advance(1300ms, 100ms);
    std::vector<Bytes> asked;
    ASSERT_TRUE(pumpUntil([&] {
        std::ranges::move(host.drain(), std::back_inserter(asked));
        return !ScriptedHost::messagesOf<VelvaneMessage::DJHello>(asked).empty();
    }));
    EXPECT_EQ(state().connectAttempt, 2);
    host.reply(VelvaneMessage::DJHelloAck{session, 0});
    decide(host, 1, protocol::rawValue(protocol::VelvaneChannel::green), 0, pcm());
    ASSERT_TRUE(pumpUntil([&] { return state().phase == DJPhase::live; }));
}

std::vector<protocol::VelvaneAudioPacket> DJEngineFixture::audioAt(ScriptedHost& host) {
    std::vector<protocol::VelvaneAudioPacket> packets;
    // Draining takes everything, so sync requests and other kinds waiting with the audio are lost
    // to later reads.
    for (const auto& m : ScriptedHost::messagesOf<VelvaneMessage::DJAudio>(host.drain())) packets.push_back(m.packet);
    return packets;
}

void DJEngineFixture::decide(ScriptedHost& host, std::uint8_t status, std::uint8_t channel, std::uint8_t reason,
                             std::optional<protocol::VelvaneStreamConfig> config) {
    VelvaneMessage::DJDecision decision;
    decision.djID = engine->djID();
    decision.status = status;
    decision.channel = channel;
    decision.reason = reason;
    decision.config = config;
    host.reply(decision);
}

protocol::VelvaneStreamConfig opusAt(std::uint32_t bitrate) {
    auto config = protocol::defaultStreamConfig();
    config.codec = 1;
    config.bitrate = bitrate;
    return config;
}

protocol::VelvaneStreamConfig pcm() {
    auto config = protocol::defaultStreamConfig();
    config.codec = 0;
    return config;
}

Bytes constantFrame(std::int16_t value) {
    // Holds 1920 samples of two bytes each.
    Bytes frame(3840);
    const auto u = static_cast<std::uint16_t>(value);
    for (std::size_t i = 0; i < frame.size(); i += 2) {
        // Low byte first: 100 becomes 0x64 0x00, and -2, as 0xFFFE, becomes 0xFE 0xFF.
        frame[i] = static_cast<std::uint8_t>(u & 0xFF);
        frame[i + 1] = static_cast<std::uint8_t>(u >> 8);
    }
    return frame;
}

}  // namespace velvane::dj::test
