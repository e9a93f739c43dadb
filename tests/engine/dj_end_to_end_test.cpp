// A host engine and a DJ engine in one process, on one virtual clock and on loopback: the DJ
// finds the party through an in-process DNS-SD directory and asks for a channel; once the
// host user approves, a tone fed through the DJ's capture reaches a scripted guest on the
// DJ's channel and decodes to that tone, through a 3 s pause, a link failure with its
// reconnect, and a hello acknowledgement forged under another session.

#include "engine/helpers/dj_end_to_end.h"
#include "engine/helpers/engine_fixture.h"

#include "audio/core/opus_decoder.h"
#include "network/helpers/loopback_socket.h"

#include <algorithm>
#include <optional>

namespace velvane::engine::testing {
namespace {

using namespace std::chrono_literals;

// One audio packet the guest received, with the host time it was taken in.
struct Heard {
    protocol::VelvaneAudioPacket packet;
    std::uint64_t arrivedNs = 0;
};

class DJEndToEnd : public ::testing::Test {
protected:
    DJEndToEnd() : host(hostOptions()), dj(host.loop(), host.mainQueue(), directory) {}

    EngineFixture::Options hostOptions() {
        EngineFixture::Options options;
        options.publish = false;
        options.adjust = [this](HostEngineEnvironment& env) {
            directory.bind(env.mainQueue);
            env.dnsSd = &directory;
        };
        return options;
    }

    // Runs what is due now, waiting for the sockets' threads to take every datagram on its way
    // (within the hang bound) and briefly for what they post, and takes in what the guest
    // received, stamped now. A listening guest keeps itself known to the host with a
    // sync request every 0.5 s, as a phone does.
    void settle() {
        const auto now = host.loop().clock().nowNs();
        if (guest && now - lastGuestPingNs_ >= 500'000'000) {
            guest->syncRequest(now);
            lastGuestPingNs_ = now;
        }
        host.runDue();
        const std::uint16_t drainedHere = guest ? guest->port() : 0;
        const auto notDrainedHere = [&](std::uint16_t port) { return port != drainedHere; };
        for (;;) {
            (void)::velvane::testing::waitUntilArrived(
                [&] { return network::testing::unreadDatagramBytes(notDrainedHere) == 0; }, [&] {
                    if (host.loop().waitForDueTask(std::chrono::milliseconds(1))) host.loop().runDue();
                });
            if (!host.loop().waitForDueTask(std::chrono::milliseconds(3))) break;
            host.loop().runDue();
        }
        if (!guest) return;
        while (auto bytes = guest->receiveRaw(std::chrono::milliseconds(0), [] {})) {
            for (const auto& message : protocol::VelvaneMessage::decodeAll(*bytes)) {
                if (const auto* audio = message.as<protocol::VelvaneMessage::Audio>()) {
                    heard.push_back({audio->packet, host.loop().clock().nowNs()});
                }
            }
        }
    }

    // Until pred holds, moving virtual time in 10 ms steps and letting the sockets' threads
    // deliver after each, so no timer of either engine runs ahead of a datagram in flight
    // (the hang bound in real time at most).
    bool waitFor(const std::function<bool()>& pred) {
        const auto deadline = std::chrono::steady_clock::now() + network::testing::kHangBound;
        for (;;) {
            settle();
            if (pred()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            host.advance(std::chrono::milliseconds(10));
        }
    }

    // The host live and published, the DJ browsing, the party listed with the host's port.
    dj::DJDiscoveredParty findParty() {
        host.prepare();
        host.startParty("Roof");
        EXPECT_TRUE(host.waitUntil([&] { return directory.published() == 1; }));
        dj.onMain([](dj::DJEngine& e) { e.start(); });
        const auto port = host.port();
        std::optional<dj::DJDiscoveredParty> found;
        EXPECT_TRUE(waitFor([&] {
            for (const auto& party : dj.state().parties) {
                if (party.name == "Roof" && party.endpoint.port == port) found = party;
            }
            return found.has_value();
        }));
        return found.value_or(dj::DJDiscoveredParty{});
    }

    // findParty, then the request: the host lists the DJ as pending, the DJ waits.
    void askForChannel() {
        const auto party = findParty();
        ASSERT_EQ(party.endpoint.host, "127.0.0.1");
        dj.onMain([&](dj::DJEngine& e) { e.connect(party, 1, "user"); });
        ASSERT_TRUE(waitFor([&] { return dj.state().phase == dj::DJPhase::waiting; }));
        ASSERT_TRUE(waitFor([&] { return host.state().djs.pendingDJs.size() == 1; }));
    }

    LoopbackDirectory directory;
    EngineFixture host;
    DJSide dj;
    std::unique_ptr<network::testing::ScriptedPeer> guest;
    std::vector<Heard> heard;  // what the guest received, every channel

private:
    std::uint64_t lastGuestPingNs_ = 0;
};

TEST_F(DJEndToEnd, TheDJFindsThePartyAndAsks) {
    askForChannel();
    EXPECT_EQ(dj.state().status, "Waiting for the host to approve…");
    EXPECT_EQ(dj.state().partyName, "Roof");
    EXPECT_TRUE(dj.state().connected);
    const auto pending = host.state().djs.pendingDJs.at(0);
    EXPECT_EQ(pending.id, dj.engine->djID());
    EXPECT_EQ(pending.name, "booth-pc");
}

class DJEndToEndStream : public DJEndToEnd {
protected:
    static constexpr double kToneHz = 880.0;

    // A guest joined and subscribed to `channel`.
    void guestListensTo(protocol::VelvaneChannel channel) {
        guest = host.guest();
        guest->hello("Anna");
        ASSERT_TRUE(guest->receiveKind<protocol::VelvaneMessage::HelloAck>(host.pump()));
        guest->subscribe(protocol::rawValue(channel));
        settle();
    }

    // The host user approves the DJ onto `channel`; the DJ's capture runs and its page is live.
    void approveOn(protocol::VelvaneChannel channel) {
        const auto id = dj.engine->djID();
        host.onMain([&](HostEngine& e) { e.seats().approveDJ(id, channel); });
        ASSERT_TRUE(waitFor([&] {
            const auto s = dj.state();
            return s.channel == channel && s.phase == dj::DJPhase::live && dj.capture->running.load();
        }));
        EXPECT_EQ(dj.state().status, "On " + std::string(protocol::channelWord(channel)));
    }

    // Feeds `frames` tone frames through the DJ's capture, one every 20 ms of virtual time,
    // and returns what the guest heard on `channel` meanwhile.
    std::vector<Heard> stream(int frames, protocol::VelvaneChannel channel) {
        heard.clear();
        for (int i = 0; i < frames; ++i) {
            dj.capture->feed(tone.next(), host.loop().clock().nowNs());
            settle();
            host.advance(std::chrono::milliseconds(20));
        }
        settle();
        std::vector<Heard> onChannel;
        for (const auto& h : heard) {
            if (h.packet.channel == protocol::rawValue(channel)) onChannel.push_back(h);
        }
        return onChannel;
    }

    // `duration` of virtual time with nothing fed through the DJ's capture.
    void idle(std::chrono::nanoseconds duration) {
        for (std::chrono::nanoseconds done{0}; done < duration; done += std::chrono::milliseconds(20)) {
            settle();
            host.advance(std::chrono::milliseconds(20));
        }
        settle();
    }

    [[nodiscard]] bool seatedOn(protocol::VelvaneChannel channel) {
        const auto seated = host.state().djs.remoteDJs;
        return seated.size() == 1 && seated[0].id == dj.engine->djID() && seated[0].channel == channel;
    }

    // The dominant frequency of the last `count` frames heard, decoded in order.
    static double toneOf(const std::vector<Heard>& packets, std::size_t count = 10) {
        auto decoder = audio::OpusDecoder::make().value();
        EXPECT_TRUE(decoder);
        if (!decoder) return 0;
        std::vector<std::uint8_t> pcm;
        for (std::size_t i = 0; i < packets.size(); ++i) {
            EXPECT_EQ(packets[i].packet.codec, 1);
            EXPECT_EQ(packets[i].packet.fragmentCount, 1);
            auto frame = decoder->decode(std::span<const std::uint8_t>(packets[i].packet.payload));
            EXPECT_TRUE(frame);
            if (frame && i + count >= packets.size()) pcm.insert(pcm.end(), frame->begin(), frame->end());
        }
        return dominantFrequency(pcm);
    }

    static void expectAheadOfArrival(const std::vector<Heard>& packets) {
        for (const auto& h : packets) EXPECT_GT(h.packet.presentationNs, h.arrivedNs) << "sequence " << h.packet.sequence;
    }

    ToneFrames tone{kToneHz, 9000};
};

TEST_F(DJEndToEndStream, TheDJsToneReachesAGuestThroughPauseAndReconnect) {
    using protocol::VelvaneChannel;
    askForChannel();
    guestListensTo(VelvaneChannel::green);
    approveOn(VelvaneChannel::green);
    EXPECT_TRUE(host.state().djs.pendingDJs.empty());

    // The tone reaches the guest on green, in order, presented ahead of its arrival.
    auto got = stream(50, VelvaneChannel::green);
    ASSERT_GE(got.size(), 45u);
    for (std::size_t i = 1; i < got.size(); ++i) EXPECT_GT(got[i].packet.sequence, got[i - 1].packet.sequence);
    EXPECT_NEAR(toneOf(got), kToneHz, 10);
    expectAheadOfArrival(got);

    // Paused for 3 s: once the frames on their way are in, nothing reaches the guest.
    dj.onMain([](dj::DJEngine& e) { e.togglePause(); });
    for (int i = 0; i < 10; ++i) {
        settle();
        host.advance(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(stream(150, VelvaneChannel::green).empty());
    // Resumed: the tone again, presented ahead of now although the DJ's numbering went on
    // where it stopped.
    dj.onMain([](dj::DJEngine& e) { e.togglePause(); });
    got = stream(25, VelvaneChannel::green);
    ASSERT_GE(got.size(), 20u);
    EXPECT_NEAR(toneOf(got), kToneHz, 10);
    expectAheadOfArrival(got);

    // The link fails: the DJ drops and stops capture, reconnects after its back-off, and the
    // host, which kept its seat, gives it back: live on green again.
    dj.failLink();
    ASSERT_TRUE(waitFor([&] { return dj.state().phase == dj::DJPhase::dropped; }));
    EXPECT_FALSE(dj.capture->running.load());
    ASSERT_TRUE(waitFor([&] {
        const auto s = dj.state();
        return s.phase == dj::DJPhase::live && s.connected && dj.capture->running.load();
    })) << [&] {
        const auto s = dj.state();
        std::string text = "phase " + std::string(dj::rawValue(s.phase)) + " status " + s.status + "\n";
        for (const auto& line : s.connectionLog.lines) text += line.detail + "\n";
        return text;
    }();
    EXPECT_EQ(dj.state().connectAttempt, 2);
    EXPECT_EQ(dj.state().channel, VelvaneChannel::green);
    EXPECT_EQ(dj.state().status, "On GREEN");
    const auto seated = host.state().djs.remoteDJs;
    ASSERT_EQ(seated.size(), 1u);
    EXPECT_EQ(seated[0].id, dj.engine->djID());
    EXPECT_EQ(seated[0].channel, VelvaneChannel::green);
    EXPECT_TRUE(host.state().djs.pendingDJs.empty());
    got = stream(50, VelvaneChannel::green);
    ASSERT_GE(got.size(), 45u);
    EXPECT_NEAR(toneOf(got), kToneHz, 10);
    expectAheadOfArrival(got);
}

// Paused for 8 s, then with its capture stalled for 6 s: the DJ's sync requests keep its seat
// on the host, its page says what is going on, and the guest hears it again each time.
TEST_F(DJEndToEndStream, APausedOrStalledDJKeepsItsSeatAndIsHeardAgain) {
    using protocol::VelvaneChannel;
    askForChannel();
    guestListensTo(VelvaneChannel::green);
    approveOn(VelvaneChannel::green);
    ASSERT_GE(stream(25, VelvaneChannel::green).size(), 20u);

    dj.onMain([](dj::DJEngine& e) { e.togglePause(); });
    idle(std::chrono::seconds(8));
    EXPECT_EQ(dj.state().status, "Send paused — guests see this channel idle");
    EXPECT_TRUE(seatedOn(VelvaneChannel::green));
    dj.onMain([](dj::DJEngine& e) { e.togglePause(); });
    auto got = stream(25, VelvaneChannel::green);
    ASSERT_GE(got.size(), 20u);
    EXPECT_NEAR(toneOf(got), kToneHz, 10);
    EXPECT_EQ(dj.state().phase, dj::DJPhase::live);
    EXPECT_EQ(dj.state().status, "On GREEN");

    // Capture delivers nothing for 6 s: the channel drops and the page says so.
    idle(std::chrono::seconds(6));
    EXPECT_EQ(dj.state().phase, dj::DJPhase::dropped);
    EXPECT_EQ(dj.state().status, "Channel dropped — keep playing, it will recover");
    EXPECT_TRUE(seatedOn(VelvaneChannel::green));
    got = stream(25, VelvaneChannel::green);
    ASSERT_GE(got.size(), 20u);
    EXPECT_NEAR(toneOf(got), kToneHz, 10);
    EXPECT_EQ(dj.state().phase, dj::DJPhase::live);
    EXPECT_EQ(dj.state().status, "On GREEN");
}

// Fault: one djHelloAck under a random session, sent from the host's own address, took the DJ
// off the air: it took the host for restarted. Now the DJ asks the host, which answers under
// its session and repeats the seat; nothing changes on either side.
TEST_F(DJEndToEndStream, AForgedAckFromTheHostsAddressLeavesTheDJOnTheAir) {
    using protocol::VelvaneChannel;
    askForChannel();
    guestListensTo(VelvaneChannel::green);
    approveOn(VelvaneChannel::green);
    ASSERT_GE(stream(25, VelvaneChannel::green).size(), 20u);
    struct Shown final : dj::DJEngineObserver {
        explicit Shown(dj::DJEngine& e) : engine(e) {}
        void djStateChanged(dj::DJStateGroup group) override {
            if (group == dj::DJStateGroup::role) statuses.push_back(engine.state().status);
        }
        dj::DJEngine& engine;
        std::vector<std::string> statuses;
    };
    std::optional<Shown> shown;
    dj.onMain([&](dj::DJEngine& e) {
        shown.emplace(e);
        e.addObserver(&*shown);
    });
    const auto requestLines = [&] {
        const auto lines = host.state().logs.connectionLog.lines;
        return std::count_if(lines.begin(), lines.end(),
                             [](const auto& line) { return line.detail.find("received name=") != std::string::npos; });
    };
    const auto requestsBefore = requestLines();

    // The forgery leaves the host's own socket, so it comes from the host's address.
    const auto id = dj.engine->djID();
    const auto forged = protocol::Uuid::random();
    host.onMain([&](HostEngine& e) { e.network()->sendToGuest(protocol::VelvaneMessage::DJHelloAck{forged, 0}, id); });
    const auto got = stream(100, VelvaneChannel::green);
    dj.onMain([&](dj::DJEngine& e) { e.removeObserver(&*shown); });

    ASSERT_GE(got.size(), 95u);
    for (std::size_t i = 1; i < got.size(); ++i) EXPECT_GT(got[i].packet.sequence, got[i - 1].packet.sequence);
    EXPECT_NEAR(toneOf(got), kToneHz, 10);
    const auto s = dj.state();
    EXPECT_EQ(s.phase, dj::DJPhase::live);
    EXPECT_EQ(s.status, "On GREEN");
    EXPECT_TRUE(s.connected);
    EXPECT_FALSE(s.lastError.has_value());
    EXPECT_EQ(s.connectAttempt, 1);
    for (const auto& status : shown->statuses) EXPECT_EQ(status, "On GREEN");
    EXPECT_EQ(dj.capture->running.load(), true);
    const auto logged = [&](std::string_view detail) {
        return std::any_of(s.connectionLog.lines.begin(), s.connectionLog.lines.end(),
                           [&](const auto& line) { return line.detail.find(detail) != std::string::npos; });
    };
    EXPECT_TRUE(logged("host session unconfirmed session=" + forged.upperText()));
    EXPECT_FALSE(logged("host session changed"));
    // The host kept the seat as it was, and heard one request more: the DJ's check.
    EXPECT_TRUE(seatedOn(VelvaneChannel::green));
    EXPECT_TRUE(host.state().djs.pendingDJs.empty());
    EXPECT_EQ(requestLines(), requestsBefore + 1);
}

// The host's network core stops as if its process was killed while the DJ plays: within 5 s
// the DJ's page leaves live, its link is down, capture stops and the reconnect is under way.
TEST_F(DJEndToEndStream, TheDJNoticesWithinSecondsThatItsHostIsGone) {
    using protocol::VelvaneChannel;
    askForChannel();
    approveOn(VelvaneChannel::red);
    (void)stream(25, VelvaneChannel::red);

    host.onMain([](HostEngine& e) { e.network()->stop(); });
    const auto stoppedNs = host.loop().clock().nowNs();
    const auto elapsed = [&] { return std::chrono::nanoseconds(host.loop().clock().nowNs() - stoppedNs); };
    while (dj.state().phase == dj::DJPhase::live && elapsed() < std::chrono::seconds(6)) {
        dj.capture->feed(tone.next(), host.loop().clock().nowNs());
        settle();
        host.advance(std::chrono::milliseconds(20));
    }
    EXPECT_LE(elapsed(), std::chrono::seconds(5));
    const auto s = dj.state();
    EXPECT_NE(s.phase, dj::DJPhase::live);
    EXPECT_FALSE(s.connected);
    EXPECT_FALSE(dj.capture->running.load());
    EXPECT_EQ(s.status, "Retrying… (attempt 2)");
}

}  // namespace
}  // namespace velvane::engine::testing
