// The DJ role machine: every event in every state, then the sequences the page got wrong.

#include "dj/role/dj_role_machine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "network/connection_log.h"

namespace velvane::dj {
namespace {

using protocol::DJDecisionReason;
using protocol::VelvaneChannel;

const std::string kRetrying = network::retryingCaption(2);

// --- States, each reached the way the engine reaches it ---

enum class State {
    browse,
    requesting,
    awaitingApproval,
    starting,
    live,
    paused,
    hostIdle,
    captureRetry,
    hostGone,
    kicked
};

DJRoleMachine reach(State state) {
    DJRoleMachine m;
    m.started();
    if (state == State::browse) return m;
    m.connecting(1);
    m.linkUp();
    if (state == State::requesting) return m;
    m.helloAcknowledged();
    if (state == State::awaitingApproval) return m;
    m.seatGranted(VelvaneChannel::green);
    if (state == State::starting) return m;
    m.captureStarted();
    switch (state) {
        case State::paused: m.setPaused(true); break;
        case State::hostIdle: m.channelLive(false); break;
        case State::captureRetry: m.captureEnded(); break;
        case State::hostGone:
            EXPECT_TRUE(m.hostLost());
            m.captureStopped();
            m.retryScheduled(2);
            break;
        case State::kicked:
            m.captureStopped();
            m.seatEnded(true, DJDecisionReason::takenBack);
            break;
        default: break;
    }
    return m;
}

const char* name(State state) {
    switch (state) {
        case State::browse: return "browse";
        case State::requesting: return "requesting";
        case State::awaitingApproval: return "awaiting approval";
        case State::starting: return "capture starting";
        case State::live: return "live";
        case State::paused: return "paused";
        case State::hostIdle: return "host reports the channel idle";
        case State::captureRetry: return "capture retrying";
        case State::hostGone: return "host gone, retrying";
        case State::kicked: return "kicked";
    }
    return "?";
}

// --- Events, each as the engine delivers it; returns what goes to the host or the device ---

using Event = std::function<std::string(DJRoleMachine&)>;

struct NamedEvent {
    const char* name;
    Event run;
};

const NamedEvent kEvents[] = {
    {"kick",
     [](DJRoleMachine& m) {
         m.captureStopped();
         m.seatEnded(true, DJDecisionReason::takenBack);
         return "";
     }},
    {"deny",
     [](DJRoleMachine& m) {
         m.captureStopped();
         m.seatEnded(false, DJDecisionReason::noFreeChannel);
         return "";
     }},
    {"party end",
     [](DJRoleMachine& m) {
         m.captureStopped();
         m.seatEnded(true, DJDecisionReason::partyEnded);
         return "";
     }},
    {"host restart or silent",
     [](DJRoleMachine& m) -> std::string {
         if (!m.hostLost()) return "";
         m.captureStopped();
         m.retryScheduled(2);
         return "reconnect";
     }},
    {"pause",
     [](DJRoleMachine& m) {
         m.setPaused(true);
         return "pause";
     }},
    {"resume",
     [](DJRoleMachine& m) {
         m.setPaused(true);
         m.setPaused(false);
         return "pause, resume";
     }},
    {"restart audio",
     [](DJRoleMachine& m) -> std::string {
         if (!m.mayRestartAudio()) return "";
         m.captureStopped();
         m.captureStarted();
         return "capture start";
     }},
    {"capture stopped",
     [](DJRoleMachine& m) {
         m.captureEnded();
         return "";
     }},
    {"capture started",
     [](DJRoleMachine& m) {
         m.captureStarted();
         return "";
     }},
    {"frame in flight",
     [](DJRoleMachine& m) {
         m.frameSent();
         return "";
     }},
    {"host reports idle",
     [](DJRoleMachine& m) {
         m.channelLive(false);
         return "";
     }},
    {"host reports live",
     [](DJRoleMachine& m) {
         m.channelLive(true);
         return "";
     }},
    {"channel request",
     [](DJRoleMachine& m) -> std::string { return m.requestChannel(VelvaneChannel::blue) ? "request BLUE" : ""; }},
    {"give up",
     [](DJRoleMachine& m) {
         m.gaveUp();
         return "";
     }},
    {"retry",
     [](DJRoleMachine& m) {
         m.connecting(1);
         return "";
     }},
    {"leave",
     [](DJRoleMachine& m) {
         m.browse();
         return "";
     }},
};

struct Outcome {
    DJPhase phase;
    std::string status;
    std::string sent;
};

constexpr auto B = DJPhase::browse;
constexpr auto R = DJPhase::requesting;
constexpr auto W = DJPhase::waiting;
constexpr auto L = DJPhase::live;
constexpr auto D = DJPhase::dropped;
constexpr auto K = DJPhase::kicked;
constexpr auto N = DJPhase::denied;

const std::string kFind = "Find a party on this Wi-Fi";
const std::string kAsking = "Asking to DJ…";
const std::string kAwaiting = "Waiting for the host to approve…";
const std::string kStarting = "On GREEN — starting capture";
const std::string kOn = "On GREEN";
const std::string kPaused = "Send paused — guests see this channel idle";
const std::string kDropped = "Channel dropped — keep playing, it will recover";
const std::string kStopped = "Sound capture stopped — trying again…";
const std::string kTaken = "The host took this channel back";
const std::string kEnded = "The host ended this DJ seat";
const std::string kNoFree = "No free channel right now";
const std::string kAsked = "Asked the host for BLUE";
const std::string kCouldNotReach = "Couldn’t reach the host";

// What each state looks like before any event.
Outcome own(State state) {
    switch (state) {
        case State::browse: return {B, kFind, ""};
        case State::requesting: return {R, kAsking, ""};
        case State::awaitingApproval: return {W, kAwaiting, ""};
        case State::starting: return {W, kStarting, ""};
        case State::live: return {L, kOn, ""};
        case State::paused: return {L, kPaused, ""};
        case State::hostIdle: return {D, kDropped, ""};
        case State::captureRetry: return {D, kStopped, ""};
        case State::hostGone: return {D, kRetrying, ""};
        case State::kicked: return {K, kTaken, ""};
    }
    return {};
}

constexpr State kStates[] = {State::browse, State::requesting, State::awaitingApproval, State::starting, State::live,
                             State::paused, State::hostIdle,   State::captureRetry,     State::hostGone, State::kicked};

// The outcome of one event in one state. "same" rows keep the state's own phase and status.
Outcome expected(std::string_view event, State s) {
    const Outcome same = own(s);
    const bool seatHeld = s == State::starting || s == State::live || s == State::paused || s == State::hostIdle ||
                          s == State::captureRetry;
    if (event == "kick") return {K, kTaken, ""};
    if (event == "deny") return {N, kNoFree, ""};
    if (event == "party end") return {K, kEnded, ""};
    // Paused, the page says so while a seat is asked for, awaited, held or asked for again.
    const bool seatInPlay = seatHeld || s == State::requesting || s == State::awaitingApproval || s == State::hostGone;
    if (event == "host restart or silent") {
        if (seatHeld || s == State::awaitingApproval) return {D, s == State::paused ? kPaused : kRetrying, "reconnect"};
        return same;
    }
    if (event == "give up") {
        if (s == State::kicked) return same;
        return {D, kCouldNotReach, ""};
    }
    if (event == "pause") {
        if (!seatInPlay) return {same.phase, same.status, "pause"};
        return {same.phase, kPaused, "pause"};
    }
    if (event == "resume") {
        if (s == State::paused) return {L, kOn, "pause, resume"};
        return {same.phase, same.status, "pause, resume"};
    }
    if (event == "restart audio") {
        // Only a held seat captures; a paused one stays paused.
        if (!seatHeld) return same;
        // The host's word that it receives nothing stands over a capture started again.
        if (s == State::hostIdle) return {D, kDropped, "capture start"};
        return {L, s == State::paused ? kPaused : kOn, "capture start"};
    }
    if (event == "capture stopped") {
        if (s == State::live || s == State::hostIdle) return {D, kStopped, ""};
        if (s == State::paused) return {D, kPaused, ""};
        return same;
    }
    if (event == "capture started") {
        if (!seatHeld || s == State::hostIdle) return same;
        return {L, s == State::paused ? kPaused : kOn, ""};
    }
    // A frame sent is not a frame received; a frame of a capture that stopped says nothing.
    if (event == "frame in flight") return same;
    if (event == "host reports idle") {
        if (s == State::live) return {D, kDropped, ""};
        if (s == State::paused) return {D, kPaused, ""};
        return same;
    }
    if (event == "host reports live") {
        if (s == State::hostIdle) return {L, kOn, ""};
        return same;
    }
    if (event == "channel request") {
        if (seatHeld || s == State::requesting || s == State::awaitingApproval) {
            return {same.phase, kAsked, "request BLUE"};
        }
        return same;
    }
    if (event == "retry") return {R, s == State::paused ? kPaused : kAsking, ""};
    if (event == "leave") return {B, kFind, ""};
    ADD_FAILURE() << "no expectation for " << event;
    return same;
}

TEST(DJRoleMachine, EveryEventInEveryState) {
    for (const State state : kStates) {
        {
            SCOPED_TRACE(name(state));
            const auto m = reach(state);
            EXPECT_EQ(m.phase(), own(state).phase);
            EXPECT_EQ(m.status(), own(state).status);
        }
        for (const auto& event : kEvents) {
            SCOPED_TRACE(std::string(name(state)) + " + " + event.name);
            auto m = reach(state);
            const std::string sent = event.run(m);
            const Outcome want = expected(event.name, state);
            EXPECT_EQ(m.phase(), want.phase);
            EXPECT_EQ(m.status(), want.status);
            EXPECT_EQ(sent, want.sent);
            // Nothing is on the air without a link.
            if (m.phase() == DJPhase::live) {
                EXPECT_TRUE(m.connected());
            }
        }
    }
}

// The published copy follows the derived values, and says when it changed.
TEST(DJRoleMachine, PublishCopiesTheDerivedValuesOnce) {
    DJEngineState state;
    auto m = reach(State::live);
    EXPECT_TRUE(m.publish(state));
    EXPECT_EQ(state.phase, DJPhase::live);
    EXPECT_EQ(state.status, kOn);
    EXPECT_EQ(state.channel, VelvaneChannel::green);
    EXPECT_TRUE(state.connected);
    EXPECT_FALSE(m.publish(state));
    m.captureStopped();
    m.seatEnded(true, DJDecisionReason::takenBack);
    EXPECT_TRUE(m.publish(state));
    EXPECT_EQ(state.phase, DJPhase::kicked);
    EXPECT_FALSE(state.connected);
    EXPECT_EQ(state.channel, VelvaneChannel::green);  // remembered until the seat is left
}

// Restart audio, pause and a channel request after the host took the channel back leave the
// page saying so, with nothing connected and nothing captured.
TEST(DJRoleMachine, AKickedDJStaysOffTheAir) {
    auto m = reach(State::kicked);
    EXPECT_FALSE(m.mayRestartAudio());
    m.captureStarted();  // a start already under way when the seat ended
    m.frameSent();
    m.setPaused(true);
    m.setPaused(false);
    EXPECT_FALSE(m.requestChannel(VelvaneChannel::blue));
    EXPECT_EQ(m.phase(), DJPhase::kicked);
    EXPECT_EQ(m.status(), kTaken);
    EXPECT_FALSE(m.connected());
}

// Fault: while a lost seat was asked for again the page still named its old channel, as if
// the DJ held it: nothing is held until a host grants a seat.
TEST(DJRoleMachine, AnAttemptAfterALostSeatHoldsNoChannelUntilGranted) {
    auto m = reach(State::live);
    ASSERT_EQ(m.channel(), VelvaneChannel::green);
    ASSERT_TRUE(m.hostLost());
    m.retryScheduled(2);
    m.connecting(2);
    EXPECT_EQ(m.channel(), std::nullopt);
    m.linkUp();
    m.helloAcknowledged();
    EXPECT_EQ(m.channel(), std::nullopt);
    EXPECT_EQ(m.phase(), DJPhase::waiting);
    m.seatGranted(VelvaneChannel::blue);
    EXPECT_EQ(m.channel(), VelvaneChannel::blue);
}

// Approved again by a restarted host while paused: still paused, whatever capture does.
TEST(DJRoleMachine, APausedDJApprovedAgainStaysPaused) {
    auto m = reach(State::paused);
    ASSERT_TRUE(m.hostLost());
    m.captureStopped();
    m.retryScheduled(2);
    m.connecting(2);
    m.linkUp();
    m.helloAcknowledged();
    m.seatGranted(VelvaneChannel::green);
    EXPECT_EQ(m.status(), kPaused);
    m.captureStarted();
    EXPECT_EQ(m.phase(), DJPhase::live);
    EXPECT_EQ(m.status(), kPaused);
    m.setPaused(false);
    EXPECT_EQ(m.status(), kOn);
}

// Fault: paused while asking, waiting or reconnecting, the page kept the connection's text,
// so nothing said why the channel would stay idle once seated. Attempts given up and an
// ended seat say so instead; the next attempt is paused again.
TEST(DJRoleMachine, APauseShowsThroughEveryAttemptUntilResumed) {
    auto m = reach(State::requesting);
    m.setPaused(true);
    m.retryScheduled(2);
    EXPECT_EQ(m.status(), kPaused);
    EXPECT_EQ(m.retryingCopy(), kRetrying);  // the retry caption still says which attempt
    m.connecting(2);
    EXPECT_EQ(m.phase(), DJPhase::requesting);
    EXPECT_EQ(m.status(), kPaused);
    m.seatLost();
    m.retryScheduled(3);
    EXPECT_EQ(m.phase(), DJPhase::dropped);
    EXPECT_EQ(m.status(), kPaused);
    m.gaveUp();
    EXPECT_EQ(m.status(), kCouldNotReach);
    m.connecting(1);
    EXPECT_EQ(m.status(), kPaused);
    m.linkUp();
    m.helloAcknowledged();
    EXPECT_EQ(m.phase(), DJPhase::waiting);
    EXPECT_EQ(m.status(), kPaused);
    m.seatEnded(false, DJDecisionReason::noFreeChannel);
    EXPECT_EQ(m.status(), kNoFree);
    m.connecting(1);
    m.setPaused(false);
    EXPECT_EQ(m.status(), kAsking);
}

// Capture stopped while frames were on their way: none of them brings the seat back, nor does
// the host's report of the channel; the next successful start does.
TEST(DJRoleMachine, CaptureRetryHoldsUntilCaptureRunsAgain) {
    auto m = reach(State::live);
    m.captureEnded();
    m.frameSent();
    m.channelLive(true);
    EXPECT_EQ(m.phase(), DJPhase::dropped);
    EXPECT_EQ(m.status(), kStopped);
    m.captureFailed(true);
    EXPECT_EQ(m.status(), kStopped);
    m.captureStarted();
    EXPECT_EQ(m.phase(), DJPhase::live);
    EXPECT_EQ(m.status(), kOn);
}

// Fault: the host's report that it receives nothing (the seat marked dropped, its channel
// stopped) lasted until the DJ's next sent frame, 1-7 ms later: the page said "On GREEN" while
// guests heard nothing. It stands over sent frames, a capture started again and a capture
// retried, until the host reports the channel live.
TEST(DJRoleMachine, TheHostsIdleReportStandsUntilItReportsLive) {
    auto m = reach(State::hostIdle);
    for (int i = 0; i < 3; ++i) m.frameSent();
    m.captureStopped();  // Restart audio
    m.captureStarted();
    m.frameSent();
    EXPECT_EQ(m.phase(), DJPhase::dropped);
    EXPECT_EQ(m.status(), kDropped);
    m.channelLive(true);
    EXPECT_EQ(m.phase(), DJPhase::live);
    EXPECT_EQ(m.status(), kOn);

    // Reported idle while capture was being started again: the capture that runs again waits
    // for the host's word too.
    m.captureEnded();
    m.channelLive(false);
    m.captureStarted();
    m.frameSent();
    EXPECT_EQ(m.phase(), DJPhase::dropped);
    EXPECT_EQ(m.status(), kDropped);
    m.channelLive(true);
    EXPECT_EQ(m.phase(), DJPhase::live);
    EXPECT_EQ(m.status(), kOn);
}

// A note ("Asked the host for …", the safe source's texts) shows until the facts change the
// text beneath it.
TEST(DJRoleMachine, NotesLastUntilTheDerivedTextChanges) {
    auto m = reach(State::live);
    ASSERT_TRUE(m.requestChannel(VelvaneChannel::blue));
    m.channelLive(true);  // nothing changes
    EXPECT_EQ(m.status(), kAsked);
    m.channelLive(false);
    EXPECT_EQ(m.status(), kDropped);

    m = reach(State::live);
    m.captureStopped();
    m.safeSource(DJRoleMachine::SafeSourceNote::started);
    EXPECT_EQ(m.status(), "Safe source");
    m.frameSent();
    EXPECT_EQ(m.status(), kOn);
    m.safeSource(DJRoleMachine::SafeSourceNote::failed);
    EXPECT_EQ(m.status(), "Couldn’t switch to a safe source");
    EXPECT_EQ(m.phase(), DJPhase::waiting);

    m = reach(State::kicked);
    m.safeSource(DJRoleMachine::SafeSourceNote::noFile);
    EXPECT_EQ(m.status(), kTaken);
}

TEST(DJRoleMachine, RetriesAndGivingUp) {
    DJRoleMachine m;
    EXPECT_EQ(m.status(), "Find a party");
    m.started();
    m.connecting(1);
    m.retryScheduled(2);
    EXPECT_EQ(m.phase(), DJPhase::requesting);
    EXPECT_EQ(m.status(), kRetrying);
    EXPECT_EQ(m.retryingCopy(), kRetrying);
    m.connecting(2);
    EXPECT_EQ(m.status(), kRetrying);
    m.helloAcknowledged();
    EXPECT_EQ(m.status(), kAwaiting);
    EXPECT_EQ(m.retryingCopy(), "");
    m.seatLost();
    m.gaveUp();
    EXPECT_EQ(m.phase(), DJPhase::dropped);
    EXPECT_EQ(m.status(), "Couldn’t reach the host");

    m = reach(State::kicked);
    m.gaveUp();
    EXPECT_EQ(m.phase(), DJPhase::kicked);
}

}  // namespace
}  // namespace velvane::dj
