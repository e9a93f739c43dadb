// Remote DJs against the real engine and network core on virtual time: a scripted DJ and
// scripted guests on loopback, every decision read as the DJ receives it.
#include "engine/helpers/seats_dj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace velvane::engine {
namespace {

using namespace std::chrono_literals;
using protocol::DJControlKind;
using protocol::VelvaneMessage;
using testing::EngineFixture;
using testing::seats::ScriptedDJ;
namespace seats = testing::seats;

// Keeps the three bytes of a DJDecision that say what was decided, in the order status, channel,
// reason, so that one EXPECT_EQ compares them together. In the literals below {1, 0, 0} is an
// approval on channel 0, red, and {2, 255, 1} a refusal, where 255 stands for no channel. The DJ's
// id and the configuration are checked separately.
struct Decision {
    std::uint8_t status, channel, reason;
    friend bool operator==(const Decision&, const Decision&) = default;
};
Decision bytes(const VelvaneMessage::DJDecision& d) { return {d.status, d.channel, d.reason}; }

class SeatsLoopback : public ::testing::Test {
protected:
    // The party is live before each test body runs, since a hello outside a live party is refused.
    // The test of that refusal changes the phase itself.
    void SetUp() override {
        f.prepare();
        f.startParty("Roof");
    }
    [[nodiscard]] protocol::VelvaneStreamConfig config() {
        return f.read([](HostEngine& e) { return e.network()->streamConfig(); });
    }
    // This is virtual time, so a value read here can be compared to the nanosecond with a
    // presentation time the host works out.
    [[nodiscard]] std::uint64_t nowNs() { return f.loop().clock().nowNs(); }
    [[nodiscard]] bool streaming(VelvaneChannel c) { return f.state().channels.channels[protocol::rawValue(c)].isStreaming; }
    [[nodiscard]] std::size_t connectionLines(const std::string& prefix) {
        std::size_t n = 0;
        // Comparing find with 0 accepts the text only at the start of a line, so the same words
        // further along a line are not counted.
        for (const auto& line : f.logLines()) n += line.find("conn host " + prefix) == 0 ? 1 : 0;
        return n;
    }
    // A DJ seated on `channel`, its approval read.
    ScriptedDJ seated(const std::string& name, VelvaneChannel channel) {
        auto booth = seats::dj(f, name);
        // The hello crosses the loopback network first. Approving before the host lists the DJ
        // would deny an unknown id instead of seating it.
        EXPECT_TRUE(f.waitUntil([&] {
            auto s = f.state();
            return std::any_of(s.djs.pendingDJs.begin(), s.djs.pendingDJs.end(),
                               [&](const dj::RemoteDJInfo& i) { return i.id == booth.id(); });
        }));
        f.onMain([&](HostEngine& e) { e.seats().approveDJ(booth.id(), channel); });
        // Reading the approval here keeps it out of what a test reads later, so tests can expect
        // silence or a single new decision after seating.
        auto decision = booth.decision(f);
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failure is recorded
        // here and the test goes on.
        EXPECT_TRUE(decision && decision->status == 1);
        return booth;
    }
    // Sends frames first..last, 20 ms of virtual time apart, and the audio `guest` received.
    std::vector<protocol::VelvaneAudioPacket> stream(const ScriptedDJ& booth, network::testing::ScriptedPeer& guest,
                                                     std::uint32_t first, std::uint32_t last) {
        std::vector<protocol::VelvaneAudioPacket> got;
        for (auto seq = first; seq <= last; ++seq) {
            booth.sendFrame(seq, opus.next());
            auto packet = guest.receiveKind<VelvaneMessage::Audio>(f.pump());
            EXPECT_TRUE(packet);
            // A missing packet fails the expectation above but does not end the loop. The result
            // is then shorter, so callers check its size before they index it.
            if (packet) got.push_back(packet->packet);
            f.advance(20ms);
        }
        return got;
    }

    EngineFixture f;
    seats::OpusFrames opus;
};

TEST_F(SeatsLoopback, HelloOutsideALivePartyGetsOneRefusalAndLeavesNoTrace) {
    // The core still answers while the party is no longer live.
    f.onMain([](HostEngine& e) { e.edit(StateGroup::party, [](HostPublishedState& s) { s.party.partyPhase = HostPartyPhase::ended; }); });
    // Marks where the log stood, so that the loop at the end looks only at lines written from the
    // hello on.
    const auto linesBefore = f.logLines().size();
    ScriptedDJ booth(f.guest());
    booth.hello("Booth");
    // Collecting for the whole 400 ms, instead of stopping at the first decision, is what would
    // reveal a second refusal.
    const auto decisions = booth.decisions(f, 400ms);
    ASSERT_EQ(decisions.size(), 1u);
    // Status 2 is a refusal and 255 means no channel. Reason 2 is also the one DJs are given when
    // the party ends.
    EXPECT_EQ(bytes(decisions[0]), (Decision{2, 255, 2}));
    EXPECT_EQ(decisions[0].djID, booth.id());
    EXPECT_EQ(decisions[0].config, config());
    EXPECT_TRUE(f.read([](HostEngine& e) { return e.seats().djSeats().roster().empty(); }));
    for (auto i = linesBefore; i < f.logLines().size(); ++i) {
        EXPECT_EQ(f.logLines()[i].find("dj hello"), std::string::npos);
        EXPECT_EQ(f.logLines()[i].find("conn host request received"), std::string::npos);
    }
}

TEST_F(SeatsLoopback, HelloWhileLiveIsPendingAndApprovalCarriesTheConfiguration) {
    ScriptedDJ booth(f.guest());
    // The host tidies the name: the spaces at both ends go and the tab becomes a space, which
    // leaves "Night Owl" in the published state and in both log lines.
    booth.hello("  Night\tOwl ");
    ASSERT_TRUE(f.waitUntil([&] { return f.state().djs.pendingDJs.size() == 1; }));
    EXPECT_EQ(f.state().djs.pendingDJs[0].name, "Night Owl");
    EXPECT_EQ(f.countLog("dj hello id=" + booth.id().upperText() + " name=Night Owl"), 1u);
    EXPECT_EQ(f.countLog("conn host request received name=\"Night Owl\" dj=" + booth.id().upperText()), 1u);
    EXPECT_TRUE(booth.decisions(f, 100ms).empty());

    // Without a preferred channel the host picks a free one. All three are free here and it takes
    // red, so the decision carries channel 0.
    f.onMain([&](HostEngine& e) { e.seats().approveDJ(booth.id(), std::nullopt); });
    auto decision = booth.decision(f);
    ASSERT_TRUE(decision);
    EXPECT_EQ(bytes(*decision), (Decision{1, 0, 0}));
    EXPECT_EQ(decision->config, config());
    const auto s = f.state();
    EXPECT_TRUE(s.djs.pendingDJs.empty());
    ASSERT_EQ(s.djs.remoteDJs.size(), 1u);
    EXPECT_EQ(s.djs.remoteDJs[0].channel, VelvaneChannel::red);
    EXPECT_EQ(f.countLog("dj approve id=" + booth.id().upperText() + " channel=RED"), 1u);
    EXPECT_EQ(f.countLog("conn host approval approved dj=" + booth.id().upperText() + " channel=RED"), 1u);
}

// Fifty DJ ids ask at once: the eight the host lists are acknowledged, at every hello; the
// others hear nothing (no acknowledgement that would make them believe they wait).
TEST_F(SeatsLoopback, OnlyTheDJsTheHostListsAreAcknowledged) {
    std::vector<ScriptedDJ> djs;
    // Each DJ has a peer of its own, so an acknowledgement can be put down to the DJ that received
    // it.
    for (int i = 0; i < 50; ++i) djs.emplace_back(f.guest());
    for (auto& booth : djs) booth.hello("Booth");
    ASSERT_TRUE(f.waitUntil([&] { return f.state().djs.pendingDJs.size() == 8; }));
    // Which eight of the fifty got in is read from the host, not assumed from the order of the
    // hellos.
    std::set<protocol::Uuid> listed;
    for (const auto& info : f.state().djs.pendingDJs) listed.insert(info.id);
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            f.advance(500ms);
            for (auto& booth : djs) booth.hello("Booth");
        }
        std::size_t unlistedAcks = 0;
        for (auto& booth : djs) {
            if (listed.count(booth.id())) {
                EXPECT_TRUE(booth.peer().receiveKind<VelvaneMessage::DJHelloAck>(f.pump())) << "round " << round;
            } else {
                // Silence can only be shown by listening for a while. With 42 unlisted DJs at 20
                // ms each, a round spends about 840 ms of virtual time on it.
                const auto got = booth.peer().collect(20ms, f.pump());
                unlistedAcks += network::testing::messagesOf<VelvaneMessage::DJHelloAck>(got).size();
            }
        }
        EXPECT_EQ(unlistedAcks, 0u) << "round " << round;
    }
    EXPECT_EQ(f.state().djs.pendingDJs.size(), 8u);
}

TEST_F(SeatsLoopback, AFourthDJIsRefusedForWantOfAChannel) {
    // The returned DJs are dropped at once, yet their seats stay taken: the host ends a silent
    // seat only after 5 s, and this test is over sooner.
    for (auto c : protocol::kAllChannels) seated("DJ " + std::to_string(protocol::rawValue(c)), c);
    auto fourth = seats::dj(f, "Late");
    ASSERT_TRUE(f.waitUntil([&] { return f.state().djs.pendingDJs.size() == 1; }));
    f.onMain([&](HostEngine& e) { e.seats().approveDJ(fourth.id(), std::nullopt); });
    auto decision = fourth.decision(f);
    ASSERT_TRUE(decision);
    // Reason 1 goes with noFreeChannel in the log line below.
    EXPECT_EQ(bytes(*decision), (Decision{2, 255, 1}));
    EXPECT_EQ(decision->config, config());
    EXPECT_EQ(f.state().status.lastError, "No free channel for that DJ.");
    EXPECT_EQ(f.countLog("conn host approval denied dj=" + fourth.id().upperText() + " reason=noFreeChannel"), 1u);
    // The refusal does not take the DJ off the waiting list.
    EXPECT_EQ(f.state().djs.pendingDJs.size(), 1u);
}

TEST_F(SeatsLoopback, OpusFramesReachTheChannelsGuestsRetimedAndAPauseReanchorsThem) {
    auto booth = seated("Booth", VelvaneChannel::green);
    auto guest = seats::listener(f, VelvaneChannel::green);
    // This guest listens on red while the DJ sits on green, to show that the frames do not spill
    // over to another channel.
    auto other = seats::listener(f, VelvaneChannel::red);

    const auto start = nowNs();
    const auto got = stream(booth, *guest, 1, 5);
    ASSERT_EQ(got.size(), 5u);
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].sequence, i + 1);
        // sendFrame is given no channel; 1 is green, where the DJ sits. Codec 1 is Opus.
        EXPECT_EQ(got[i].channel, 1);
        EXPECT_EQ(got[i].codec, 1);
        if (i > 0) {
            EXPECT_EQ(got[i].presentationNs - got[i - 1].presentationNs, 20'000'000u);
        }
    }
    // The first frame is due 750 ms after it reached the host, and the later ones follow at 20 ms
    // steps, so frame 5 is due at start + 750 + 4 * 20 = 830 ms.
    EXPECT_EQ(got[0].presentationNs, start + 750'000'000u);
    EXPECT_TRUE(seats::audioPackets(other->collect(100ms, f.pump())).empty());
    ASSERT_TRUE(f.waitUntil([&] { return streaming(VelvaneChannel::green); }));
    // Five frames make one firstAudio line. The second count leaves out the sequence number, so it
    // would also catch a line written for a later frame.
    EXPECT_EQ(f.countLog("conn host firstAudio dj=" + booth.id().upperText() + " channel=GREEN seq=1"), 1u);
    EXPECT_EQ(connectionLines("firstAudio dj=" + booth.id().upperText() + " channel=GREEN"), 1u);

    // Paused: the channel stops at once and frames sent meanwhile reach nobody.
    booth.control(DJControlKind::pause, 255, 1);
    ASSERT_TRUE(f.waitUntil([&] { return !streaming(VelvaneChannel::green); }));
    booth.sendFrame(6, opus.next());
    EXPECT_TRUE(seats::audioPackets(guest->collect(100ms, f.pump())).empty());
    // The pause stays below the 5 s of silence that would cost the DJ its seat.
    f.advance(3s);
    booth.control(DJControlKind::pause, 255, 0);
    // Lets the host take in the end of the pause before the next frame arrives, since frames are
    // dropped while the DJ is paused.
    f.runDue();
    // The DJ's numbering runs on during the pause: 3 s are 150 frames of 20 ms, so after frame 6
    // comes 6 + 150 + 1 = 157.
    const auto resumed = stream(booth, *guest, 157, 159);
    ASSERT_EQ(resumed.size(), 3u);
    // Read after the third frame and its 20 ms step, so even the first resumed packet, sent 60 ms
    // earlier, must still lie in the future.
    const auto now = nowNs();
    for (const auto& packet : resumed) EXPECT_GT(packet.presentationNs, now);
    EXPECT_EQ(resumed[1].presentationNs - resumed[0].presentationNs, 20'000'000u);
    EXPECT_GT(resumed[0].sequence, got.back().sequence);
    ASSERT_TRUE(f.waitUntil([&] { return streaming(VelvaneChannel::green); }));
}

TEST_F(SeatsLoopback, SwapThenTakeBackTellEachDJItsNewSeat) {
    auto a = seated("Alpha", VelvaneChannel::red);
    auto b = seated("Bravo", VelvaneChannel::green);

    // Green is taken and Alpha has a seat to offer in exchange, so assigning only proposes a swap.
    // Neither seat changes until it is confirmed.
    f.onMain([&](HostEngine& e) { e.seats().assignDJ(a.id(), VelvaneChannel::green); });
    auto proposal = f.state().djs.pendingDJSwap;
    ASSERT_TRUE(proposal);
    EXPECT_EQ(proposal->prompt(), "Swap Alpha and Bravo between Red and Green?");
    EXPECT_TRUE(a.decisions(f, 100ms).empty());

    f.onMain([](HostEngine& e) { e.seats().confirmDJSwap(); });
    auto toA = a.decision(f);
    auto toB = b.decision(f);
    ASSERT_TRUE(toA && toB);
    // Status 4 tells a DJ it was moved, with its new channel: Alpha goes to green, 1, and Bravo to
    // red, 0.
    EXPECT_EQ(bytes(*toA), (Decision{4, 1, 0}));
    EXPECT_EQ(bytes(*toB), (Decision{4, 0, 0}));
    EXPECT_FALSE(f.state().djs.pendingDJSwap);

    // After the swap green is Alpha's, so Alpha loses its seat and Bravo, now on red, must hear
    // nothing.
    f.onMain([](HostEngine& e) { e.seats().takeChannelBack(VelvaneChannel::green, true); });
    auto ended = a.decision(f);
    ASSERT_TRUE(ended);
    // Status 3 ends a seat and names the channel lost. Reason 4 is the host taking the channel
    // back.
    EXPECT_EQ(bytes(*ended), (Decision{3, 1, 4}));
    const auto s = f.state();
    ASSERT_EQ(s.djs.remoteDJs.size(), 1u);
    EXPECT_EQ(s.djs.remoteDJs[0].id, b.id());
    EXPECT_TRUE(b.decisions(f, 100ms).empty());
}

TEST_F(SeatsLoopback, LeaveClearsTheCaptionAndTheReplayHistoryAndTellsTheDJNothing) {
    auto booth = seated("Booth", VelvaneChannel::green);
    auto guest = seats::listener(f, VelvaneChannel::green);
    booth.control(DJControlKind::nowPlaying, 255, 0, "Track One");
    auto set = guest->receiveKind<VelvaneMessage::ChannelCaption>(f.pump());
    ASSERT_TRUE(set);
    EXPECT_EQ(set->caption, (protocol::ChannelCaptionWire{1, "Track One"}));
    ASSERT_EQ(stream(booth, *guest, 1, 3).size(), 3u);

    booth.peer().send(VelvaneMessage::DJLeave{booth.id()});
    // The caption was sent twice; the clearing follows.
    std::optional<VelvaneMessage::ChannelCaption> cleared;
    // The loop skips the remaining copy of the caption and stops at the empty text. If no caption
    // comes, the empty optional ends it too, and the assertion below fails instead of the loop
    // running on.
    while ((cleared = guest->receiveKind<VelvaneMessage::ChannelCaption>(f.pump())) && !cleared->caption.text.empty()) {
        EXPECT_EQ(cleared->caption, (protocol::ChannelCaptionWire{1, "Track One"}));
    }
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->caption, (protocol::ChannelCaptionWire{1, ""}));
    ASSERT_TRUE(f.waitUntil([&] { return !streaming(VelvaneChannel::green); }));
    EXPECT_TRUE(f.state().djs.remoteDJs.empty());
    // Guests are sent an empty text, but in the host's state the entry itself is gone.
    EXPECT_EQ(f.state().channels.channelCaptions.count(VelvaneChannel::green), 0u);

    // A guest that joins after the DJ left would be sent the three frames if the channel's history
    // still held them.
    auto late = seats::listener(f, VelvaneChannel::green);
    EXPECT_TRUE(seats::audioPackets(late->collect(200ms, f.pump())).empty());
    EXPECT_TRUE(booth.decisions(f, 100ms).empty());
}

TEST_F(SeatsLoopback, AReconnectingSeatedDJIsApprovedAgain) {
    auto booth = seated("Booth", VelvaneChannel::blue);
    // The link failed; the DJ comes back asking again.
    booth.hello("Booth");
    auto again = booth.decision(f);
    ASSERT_TRUE(again);
    // The same id gets its seat back, blue or 2, without an approveDJ call in this test.
    EXPECT_EQ(bytes(*again), (Decision{1, 2, 0}));
    EXPECT_EQ(again->config, config());
    EXPECT_EQ(f.state().djs.remoteDJs.size(), 1u);
    EXPECT_TRUE(f.state().djs.pendingDJs.empty());
}

// Paused or between songs, a seated DJ sends no audio; its sync requests, once a second, keep
// its seat. Once everything it sends stops, the host ends the seat after 5 s and tells the DJ,
// so its page does not stay on a channel nobody relays.
TEST_F(SeatsLoopback, SyncRequestsKeepAQuietDJSeatedAndSilenceEndsTheSeatWithARemoval) {
    auto booth = seated("Booth", VelvaneChannel::green);
    booth.control(DJControlKind::pause, 255, 1);
    // Eight seconds exceed the 5 s limit, so the seat survives only because the sync requests
    // count as a sign of life.
    for (int second = 0; second < 8; ++second) {
        booth.peer().syncRequest(nowNs());
        ASSERT_TRUE(booth.peer().receiveKind<VelvaneMessage::SyncReply>(f.pump())) << "second " << second;
        f.advance(1s);
    }
    ASSERT_EQ(f.state().djs.remoteDJs.size(), 1u);
    EXPECT_TRUE(booth.decisions(f, 100ms).empty());

    f.advance(6s);
    auto ended = booth.decision(f);
    ASSERT_TRUE(ended);
    // Reason 3 marks a seat ended by silence, on channel 1, green.
    EXPECT_EQ(bytes(*ended), (Decision{3, 1, 3}));
    EXPECT_EQ(ended->djID, booth.id());
    EXPECT_TRUE(f.state().djs.remoteDJs.empty());
    EXPECT_FALSE(streaming(VelvaneChannel::green));
}

// Party end tells every DJ, seated or pending, in name order (ignoring case). The three DJs
// speak from one address, so the order their decisions arrive in is the order they were sent.
TEST_F(SeatsLoopback, PartyEndTellsEveryDJInNameOrder) {
    auto peer = f.guest();
    const std::vector<std::pair<std::string, protocol::Uuid>> djs = {
        {"charlie", protocol::Uuid::random()}, {"Alpha", protocol::Uuid::random()}, {"bravo", protocol::Uuid::random()}};
    for (const auto& [name, id] : djs) peer->send(VelvaneMessage::DJHello{id, name});
    ASSERT_TRUE(f.waitUntil([&] { return f.state().djs.pendingDJs.size() == 3; }));
    // Charlie and Alpha get seats and bravo stays pending, so the party's end meets both kinds.
    // The approvals this sends are read off before the end, or they would be counted among the
    // decisions in `told`.
    f.onMain([&](HostEngine& e) {
        e.seats().approveDJ(djs[0].second, VelvaneChannel::red);
        e.seats().approveDJ(djs[1].second, VelvaneChannel::blue);
    });
    (void)peer->collect(200ms, f.pump());
    // Taken while the party is live, to compare with what the closing decisions carry.
    const auto streamConfig = config();

    f.onMain([](HostEngine& e) { e.endParty(); });
    std::vector<VelvaneMessage::DJDecision> told;
    for (auto& d : network::testing::messagesOf<VelvaneMessage::DJDecision>(peer->collect(300ms, f.pump()))) {
        told.push_back(std::move(d));
    }
    ASSERT_EQ(told.size(), 3u);
    // Name order gives Alpha, bravo, charlie. It differs from the order of the hellos, from
    // channel order, which would put charlie's red first, and from seated before pending. Bravo
    // has no seat, hence 255.
    const std::vector<std::pair<protocol::Uuid, std::uint8_t>> expected = {
        {djs[1].second, 2}, {djs[2].second, 255}, {djs[0].second, 0}};
    for (std::size_t i = 0; i < told.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(told[i].djID, expected[i].first);
        EXPECT_EQ(bytes(told[i]), (Decision{3, expected[i].second, 2}));
        EXPECT_EQ(told[i].config, streamConfig);
    }
}

}  // namespace
}  // namespace velvane::engine
