// What the DJ's page says against what really happens, through the whole engine and a
// scripted loopback host: nothing puts an ended seat back on the air, a paused DJ stays
// paused, a host that keeps coming back is never given up on, a frame in flight does not hide
// a stopped capture, and a link that is gone is not graded.

#include "dj/role/helpers/dj_engine_harness.h"

#include "dj/role/dj_link.h"

#include <algorithm>
#include <iterator>

namespace velvane::dj::test {
namespace {

using protocol::VelvaneChannel;

constexpr std::string_view kPaused = "Send paused — guests see this channel idle";

class DJRole : public DJEngineFixture {
protected:
    // The host's hellos from the DJ's next attempt, within `span` of virtual time. The attempt
    // begins in virtual time; its link comes up on a real thread, which a loaded machine may
    // hold up past the settle of one step: the last wait is in real time, the clock standing.
    bool helloWithin(ScriptedHost& host, std::chrono::milliseconds span) {
        std::vector<Bytes> taken;
        const auto heard = [&] {
            std::ranges::move(host.drain(), std::back_inserter(taken));
            return !ScriptedHost::messagesOf<VelvaneMessage::DJHello>(taken).empty();
        };
        for (std::chrono::milliseconds done{0}; done < span; done += 100ms) {
            advance(100ms, 100ms);
            if (heard()) return true;
        }
        return pumpUntil(heard);
    }
    // The host restarts under `session`: it tells the seated DJ (its notice to audio it cannot
    // place) and answers the hello with which the DJ checks that session; the check's window
    // passes (no round trip measured: its floor).
    void restartUnder(ScriptedHost& host, const protocol::Uuid& session) {
        host.reply(VelvaneMessage::DJHelloAck{session, 0});
        std::vector<Bytes> taken;
        ASSERT_TRUE(pumpUntil([&] {
            std::ranges::move(host.drain(), std::back_inserter(taken));
            return !ScriptedHost::messagesOf<VelvaneMessage::DJHello>(taken).empty();
        }));
        host.reply(VelvaneMessage::DJHelloAck{session, 0});
        awaitTakenIn(host);
        advance(kDJSessionCheckMin + 10ms, 10ms);
    }
    // Seated again by the host under `session`: its ack and its approval onto green.
    void seatAgain(ScriptedHost& host, const protocol::Uuid& session) {
        host.reply(VelvaneMessage::DJHelloAck{session, 0});
        decide(host, 1, 1, 0, pcm());
        ASSERT_TRUE(pumpUntil([&] {
            bool running = false;
            onMain([&](DJEngine& e) { running = e.captureRunning(); });
            return running && state().channel == VelvaneChannel::green;
        }));
        settle();
    }
};

// Fault: after "The host took this channel back", Restart audio started capture and the page
// said "On GREEN", live, with no connection; pause, resume and a channel request rewrote the
// status too.
TEST_F(DJRole, NothingPutsAKickedDJBackOnTheAir) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::green, pcm());
    decide(host, 3, 1, 4);
    ASSERT_TRUE(pumpUntil([&] { return state().phase == DJPhase::kicked; }));
    const int starts = capture->starts;
    onMain([](DJEngine& e) { e.restartAudio(); });
    settle();
    onMain([](DJEngine& e) {
        e.togglePause();
        e.togglePause();
        e.requestChannel(VelvaneChannel::blue);
    });
    settle();
    const auto s = state();
    EXPECT_EQ(s.phase, DJPhase::kicked);
    EXPECT_EQ(s.status, "The host took this channel back");
    EXPECT_FALSE(s.connected);
    EXPECT_EQ(capture->starts, starts);
    onMain([](DJEngine& e) { EXPECT_FALSE(e.captureRunning()); });
}

// Fault: a paused DJ whose capture started again said "On GREEN" while nothing was sent: after
// Restart audio, and after a restarted host approved it again.
TEST_F(DJRole, APausedDJStaysPausedWhenCaptureStartsAgain) {
    const auto firstSession = protocol::Uuid::random();
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::green, pcm(), firstSession);
    onMain([](DJEngine& e) { e.togglePause(); });
    onMain([](DJEngine& e) { e.restartAudio(); });
    settle();
    EXPECT_EQ(capture->starts, 2);
    EXPECT_EQ(state().phase, DJPhase::live);
    EXPECT_EQ(state().status, kPaused);

    // The host restarts under a new session, and seats the DJ again.
    const auto secondSession = protocol::Uuid::random();
    restartUnder(host, secondSession);
    ASSERT_TRUE(pumpUntil([&] { return state().phase == DJPhase::dropped; }));
    ASSERT_TRUE(helloWithin(host, 2s));
    seatAgain(host, secondSession);
    EXPECT_EQ(state().phase, DJPhase::live);
    EXPECT_EQ(state().status, kPaused);
    EXPECT_TRUE(state().sendPaused);
    capture->feed(constantFrame(5), loop.clock().nowNs());
    settle();
    EXPECT_TRUE(audioAt(host).empty());
}

// Fault: the attempt count was never reset once the DJ was seated again, so the fifth host
// restart in one party ended in "gave up after 5 attempts" although the host was back.
TEST_F(DJRole, AHostThatKeepsComingBackIsNeverGivenUpOn) {
    auto session = protocol::Uuid::random();
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::green, pcm(), session);
    for (int drop = 1; drop <= 7; ++drop) {
        SCOPED_TRACE("drop " + std::to_string(drop));
        session = protocol::Uuid::random();
        restartUnder(host, session);
        ASSERT_TRUE(pumpUntil([&] { return state().phase == DJPhase::dropped; }));
        EXPECT_EQ(state().status, "Retrying… (attempt 2)");
        // The first retry's back-off, 1.2 s, each time.
        ASSERT_TRUE(helloWithin(host, 1300ms));
        EXPECT_EQ(state().connectAttempt, 2);
        seatAgain(host, session);
        ASSERT_EQ(state().phase, DJPhase::live);
    }
    EXPECT_FALSE(logHas("gave up"));
}

// Fault: a frame sent just before the sound server went away turned the page "On GREEN" for
// a moment, while capture had stopped and was being retried.
TEST_F(DJRole, AFrameInFlightDoesNotHideAStoppedCapture) {
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::green, pcm());
    // The host reports the channel idle: the next frame sent would turn the page live.
    VelvaneMessage::HostChannelsLive idle;
    idle.channelsLive = 0b001;
    host.reply(idle);
    ASSERT_TRUE(pumpUntil([&] { return state().phase == DJPhase::dropped; }));
    capture->failWith = audio::CaptureStartError{audio::SystemAudioCaptureError::permissionDenied, "gone"};
    // One frame on its way to the audio queue when the run ends.
    capture->feed(constantFrame(5), loop.clock().nowNs());
    capture->endRun(audio::CaptureStartError{std::nullopt, "The sound server connection ended"});
    settle();
    const auto s = state();
    EXPECT_EQ(s.phase, DJPhase::dropped);
    EXPECT_EQ(s.status, "Sound capture stopped — trying again…");
}

// Fault: after the party ended the network chip graded the link that was gone by the sync
// requests nobody answered any more: "Weak" on a clean link.
TEST_F(DJRole, AnEndedSeatsLinkIsNotGraded) {
    network->link = network::LinkKind::wired;
    network->ssid.reset();
    network->rssi = 0;
    ScriptedHost host;
    joinApproved(host, VelvaneChannel::green, pcm());
    advanceAnswering(host, 3s);
    decide(host, 3, 1, 2);  // the party ended
    ASSERT_TRUE(pumpUntil([&] { return state().phase == DJPhase::kicked; }));
    advance(6s, 100ms);
    const auto s = state();
    EXPECT_EQ(s.status, "The host ended this DJ seat");
    EXPECT_FALSE(s.connected);
    EXPECT_EQ(s.networkStatus.quality, network::GuestSignalQuality::ok);
}

}  // namespace
}  // namespace velvane::dj::test
