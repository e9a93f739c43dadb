// The headphone monitor controls on a whole engine with a scripted output and sound server:
// toggling, moving, muting and soloing, the guard against this computer's audio, the start
// failure, the listener-delay measurement and the output-device change.
#include "audio/playback/host_monitor_player.h"
#include "engine/control_rules.h"
#include "engine/helpers/controls_fakes.h"
#include "engine/helpers/engine_test_access.h"

#include <gtest/gtest.h>

namespace velvane::engine {
namespace {

using namespace std::chrono_literals;
using protocol::VelvaneAudioSource;
using C = VelvaneChannel;
using testing::ControlDevices;
using testing::controlsOptions;
using testing::EngineFixture;

struct MonitorFixture {
    MonitorFixture() : f(controlsOptions(devices)) {
        f.prepare();
        f.runDue();
    }
    void toggle(C channel) {
        f.onMain([=](HostEngine& e) { e.monitor().toggleMonitor(channel); });
        f.runDue();
    }
    void solo(C channel) {
        f.onMain([=](HostEngine& e) { e.monitor().toggleMonitorSolo(channel); });
        f.runDue();
    }
    void setChannel(C channel, VelvaneAudioSource source, bool streaming) {
        f.onMain([=](HostEngine& e) {
            e.edit(StateGroup::channels, [&](HostPublishedState& s) {
                s.channels.channels[protocol::rawValue(channel)].source = source;
                s.channels.channels[protocol::rawValue(channel)].isStreaming = streaming;
            });
        });
    }
    ChannelsState channels() { return f.state().channels; }
    AudioSnapshotValues snapshot() {
        return f.read([](HostEngine& e) { return e.shared().audio.copy(); });
    }

    ControlDevices devices;
    EngineFixture f;
};

TEST(MonitorControls, OnMoveAndOffWithTheSnapshotAndThePlayer) {
    MonitorFixture m;
    ASSERT_TRUE(m.f.read([](HostEngine& e) { return e.monitor().monitorPlayer() != nullptr; }));
    m.toggle(C::red);
    EXPECT_TRUE(m.channels().hearWhatCrowdHears);
    EXPECT_EQ(m.f.read([](HostEngine& e) { return e.monitor().monitoredChannel(); }), C::red);
    EXPECT_TRUE(m.devices.monitor.running);
    EXPECT_TRUE(m.snapshot().hear);
    EXPECT_TRUE(m.snapshot().pendingMonitorReanchor);

    // Moving to a channel that does not stream starts nothing again.
    m.toggle(C::green);
    EXPECT_EQ(m.channels().monitorChannel, C::green);
    EXPECT_EQ(m.devices.monitor.starts, 1);
    EXPECT_EQ(m.snapshot().monitor, C::green);
    EXPECT_TRUE(m.f.read([](HostEngine& e) { return e.monitor().isMonitoringOtherChannel(C::red); }));
    // To a streaming one, it starts the player again (already running: nothing to do).
    m.setChannel(C::blue, VelvaneAudioSource::syncCheck(), true);
    m.toggle(C::blue);
    EXPECT_EQ(m.channels().monitorChannel, C::blue);
    EXPECT_TRUE(m.devices.monitor.running);

    // The heard channel's own toggle turns it off and stops the player.
    m.toggle(C::blue);
    EXPECT_FALSE(m.channels().hearWhatCrowdHears);
    EXPECT_FALSE(m.devices.monitor.running);
    EXPECT_FALSE(m.snapshot().hear);
    EXPECT_EQ(m.f.read([](HostEngine& e) { return e.monitor().monitoredChannel(); }), std::nullopt);
}

TEST(MonitorControls, TheEndOfThePartyAndANewPartyStopThePlayer) {
    for (bool endFirst : {true, false}) {
        MonitorFixture m;
        m.f.startParty("Roof");
        m.toggle(C::red);
        ASSERT_TRUE(m.devices.monitor.running);
        m.f.onMain([=](HostEngine& e) { endFirst ? e.endParty() : e.newParty(); });
        m.f.runDue();
        EXPECT_FALSE(m.devices.monitor.running) << (endFirst ? "end party" : "new party");
    }
}

TEST(MonitorControls, SoloAndMute) {
    MonitorFixture m;
    m.toggle(C::red);
    m.f.onMain([](HostEngine& e) { e.monitor().toggleMonitorMute(C::green); });
    EXPECT_TRUE(m.f.read([](HostEngine& e) { return e.monitor().isMonitorMuted(C::green); }));
    EXPECT_EQ(m.snapshot().mute, 2);

    // Soloing green while red is heard: solo 2, green unmuted, green heard.
    m.solo(C::green);
    auto s = m.channels();
    EXPECT_EQ(s.monitorSoloMask, 2);
    EXPECT_EQ(s.monitorMuteMask, 0);
    EXPECT_EQ(s.monitorChannel, C::green);
    EXPECT_EQ(m.f.read([](HostEngine& e) { return e.monitor().monitoredChannel(); }), C::green);
    EXPECT_EQ(m.snapshot().solo, 2);
    // Soloing it again clears the solo; the monitor stays on green.
    m.solo(C::green);
    s = m.channels();
    EXPECT_EQ(s.monitorSoloMask, 0);
    EXPECT_TRUE(s.hearWhatCrowdHears);
    EXPECT_EQ(m.f.read([](HostEngine& e) { return e.monitor().monitoredChannel(); }), C::green);

    // With a solo set, the heard channel's toggle clears the solo and keeps the monitor on.
    m.solo(C::green);
    m.toggle(C::green);
    s = m.channels();
    EXPECT_EQ(s.monitorSoloMask, 0);
    EXPECT_TRUE(s.hearWhatCrowdHears);

    // Solo while the monitor is off turns it on.
    m.toggle(C::green);
    ASSERT_FALSE(m.channels().hearWhatCrowdHears);
    m.solo(C::blue);
    EXPECT_TRUE(m.channels().hearWhatCrowdHears);
    EXPECT_TRUE(m.devices.monitor.running);
    EXPECT_EQ(m.f.read([](HostEngine& e) { return e.monitor().monitoredChannel(); }), C::blue);

    // A mute bit alone keeps the monitor "in use".
    m.solo(C::blue);
    m.toggle(C::blue);
    m.f.onMain([](HostEngine& e) { e.monitor().toggleMonitorMute(C::red); });
    EXPECT_FALSE(m.channels().hearWhatCrowdHears);
    EXPECT_TRUE(m.f.read([](HostEngine& e) { return e.monitor().monitorInUse(); }));
}

TEST(MonitorControls, ThisComputersAudioIsNeverMonitoredAndTurnsTheMonitorOff) {
    MonitorFixture m;
    m.setChannel(C::red, VelvaneAudioSource::system(), false);
    EXPECT_EQ(m.f.read([](HostEngine& e) { return e.monitor().monitorBlockedReason(C::red); }), kMonitorBlockedText);
    m.toggle(C::red);
    m.solo(C::red);
    EXPECT_EQ(m.channels().monitorSoloMask, 0);
    EXPECT_FALSE(m.channels().hearWhatCrowdHears);
    EXPECT_EQ(m.devices.monitor.starts, 0);

    // Green is heard with a solo, then switches to this computer's audio: off, silently.
    m.solo(C::green);
    ASSERT_TRUE(m.devices.monitor.running);
    m.setChannel(C::green, VelvaneAudioSource::system(), true);
    m.f.onMain([](HostEngine& e) { EngineTestAccess::monitorAutoOff(e, C::green); });
    m.f.runDue();
    EXPECT_FALSE(m.channels().hearWhatCrowdHears);
    EXPECT_EQ(m.channels().monitorSoloMask, 0);
    EXPECT_FALSE(m.devices.monitor.running);
    EXPECT_FALSE(m.f.state().status.lastError);

    // A channel that is not heard is left alone.
    m.toggle(C::blue);
    m.setChannel(C::red, VelvaneAudioSource::system(), true);
    m.f.onMain([](HostEngine& e) { EngineTestAccess::monitorAutoOff(e, C::red); });
    EXPECT_TRUE(m.channels().hearWhatCrowdHears);
}

TEST(MonitorControls, TheHeardChannelDrawsWhatTheMonitorPlays) {
    MonitorFixture m;
    auto monitorSpectrum = [&] {
        return m.f.read([](HostEngine& e) { return &e.monitor().monitorPlayer()->spectrum(); });
    };
    auto drawn = [&](C channel) { return m.f.read([=](HostEngine& e) { return e.monitor().spectrum(channel).get(); }); };
    EXPECT_NE(drawn(C::red), monitorSpectrum());  // monitor off
    m.toggle(C::red);
    EXPECT_EQ(drawn(C::red), monitorSpectrum());
    EXPECT_NE(drawn(C::green), monitorSpectrum());
    m.solo(C::green);
    EXPECT_EQ(drawn(C::green), monitorSpectrum());
    EXPECT_NE(drawn(C::red), monitorSpectrum());
    EXPECT_NE(drawn(C::blue), nullptr);
}

TEST(MonitorControls, AFailingStartIsReportedAndTheMonitorStaysOn) {
    MonitorFixture m;
    m.devices.monitor.failStartWith = "No sound server is running";
    m.toggle(C::red);
    EXPECT_EQ(m.f.state().status.lastError, "Monitor: No sound server is running");
    EXPECT_TRUE(m.channels().hearWhatCrowdHears);
    EXPECT_FALSE(m.f.state().party.listenerDelayMeasuredAt);
}

TEST(MonitorControls, TheListenerDelayIsMeasuredFirstAndAgainOnlyWhenTheLatencyMoved) {
    MonitorFixture m;
    m.devices.server->setDefaultOutput("usb_phones", "Studio Phones", 48000);
    m.toggle(C::red);
    auto party = m.f.state().party;
    EXPECT_DOUBLE_EQ(party.listenerDelayMs, 25.0);
    EXPECT_EQ(party.listenerDelayRoute, "Studio Phones");
    ASSERT_TRUE(party.listenerDelayMeasuredAt);
    const auto first = *party.listenerDelayMeasuredAt;

    // Off and on with the same latency (within 0.05 ms): no new measurement.
    m.f.advance(1s);
    m.toggle(C::red);
    m.devices.monitor.latencyNs = 25'040'000;
    m.toggle(C::red);
    EXPECT_EQ(m.f.state().party.listenerDelayMeasuredAt, first);
    // Moved by more: measured again.
    m.toggle(C::red);
    m.devices.monitor.latencyNs = 31'000'000;
    m.toggle(C::red);
    party = m.f.state().party;
    EXPECT_DOUBLE_EQ(party.listenerDelayMs, 31.0);
    EXPECT_GT(*party.listenerDelayMeasuredAt, first);
}

TEST(MonitorControls, AnotherOutputDeviceRemeasuresTheHeadphoneDelay) {
    MonitorFixture m;
    m.toggle(C::red);
    ASSERT_TRUE(m.devices.monitorOutput);
    m.devices.server->setDefaultOutput("bt_headset", "Headset", 48000);
    m.devices.monitor.latencyNs = 180'000'000;
    m.devices.monitorOutput->onConfigurationChange();
    m.f.runDue();
    const auto s = m.f.state();
    EXPECT_DOUBLE_EQ(s.party.listenerDelayMs, 180.0);
    EXPECT_EQ(s.party.listenerDelayRoute, "Headset");
    ASSERT_FALSE(s.logs.connectionLog.lines.empty());
    EXPECT_EQ(s.logs.connectionLog.lines.back().detail, "headphone delay route=Headset latency_ms=180.0");
}

// A DJ's frames on a monitored channel go to the monitor's queue from the audio queue, and
// nothing of them to the main queue. Two identical runs, 50 frames 20 ms apart, one with the
// DJ's channel heard and one with another channel heard: they differ by exactly one task per
// frame, the push on the monitor's queue.
TEST(MonitorControls, AMonitoredDJsFramesPostNothingToTheMainQueue) {
    constexpr std::uint32_t kFrames = 50;
    const auto tasksRun = [&](C heard) {
        MonitorFixture m;
        m.f.startParty("Roof");
        const auto dj = protocol::Uuid::random();
        m.f.onMain([&](HostEngine& e) {
            EngineTestAccess::seatEvents(e).handleDJHello(dj, "Booth", network::PeerKey{});
            e.seats().approveDJ(dj, C::green);
        });
        m.toggle(heard);
        EXPECT_EQ(m.f.read([](HostEngine& e) { return e.monitor().monitorHears(C::green); }), heard == C::green);
        auto& audio = m.f.engine->queues().audio;
        const auto relay = [&](std::uint32_t sequence) {
            protocol::VelvaneAudioFrame frame;
            frame.codec = 0;
            frame.sequence = sequence;
            frame.pcm.assign(audio::kPCMFrameBytes, 0x10);
            audio.sync([&] { EngineTestAccess::relayDJFrame(*m.f.engine, dj, frame); });
        };
        relay(1);  // the first frame of a run is reported to main once
        m.f.runDue();
        // The frames come in real time; the tasks they leave wait until the end.
        for (std::uint32_t seq = 2; seq < 2 + kFrames; ++seq) {
            m.f.loop().clock().advance(std::chrono::milliseconds(20));
            relay(seq);
        }
        return m.f.loop().runDue();
    };
    EXPECT_EQ(tasksRun(C::green) - tasksRun(C::red), kFrames);
}

}  // namespace
}  // namespace velvane::engine
