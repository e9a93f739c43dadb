// System audio to a guest through the test sound server: a tone that another program plays
// reaches the guest subscribed to the channel playing this computer's audio, while the
// host's own output streams (its headphone monitor and its click) are left out of it. Real
// engine, real threads and real time; the guest is on loopback.

#include "audio/playback/click_player.h"
#include "audio/playback/host_monitor_player.h"
#include "audio/pulse/pulse_audio_output.h"
#include "audio/pulse/pulse_sound_server.h"
#include "audio/pulse/pulse_system_audio_tap.h"
#include "audio/helpers/pulse_test_audio.h"
#include "engine/helpers/engine_fixture.h"
#include "engine/helpers/sources_guest.h"
#include "services/service_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace velvane::engine {
namespace {

using namespace std::chrono_literals;
using protocol::VelvaneAudioSource;
using protocol::VelvaneChannel;

std::vector<std::uint8_t> sineFrame(double hz, std::uint64_t index, double amplitude) {
    std::vector<std::uint8_t> frame(3840);
    for (std::size_t i = 0; i < 960; ++i) {
        const double t = static_cast<double>(index * 960 + i) / 48000.0;
        const auto v = static_cast<std::int16_t>(std::lround(std::sin(2 * std::numbers::pi * hz * t) * amplitude * 32767));
        for (std::size_t c = 0; c < 2; ++c) {
            frame[4 * i + 2 * c] = static_cast<std::uint8_t>(v & 0xFF);
            frame[4 * i + 2 * c + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
        }
    }
    return frame;
}

TEST(SourcesOnTheSoundServer, OtherProgramsReachTheGuestAndTheHostsOwnSoundDoesNot) {
    const auto pulse = velvane::test::pulse_service();
    if (!pulse) return;

    testing::EngineFixture::Options options;
    options.timing = testing::Timing::threads;
    options.adjust = [](HostEngineEnvironment& env) {
        env.makeSystemAudioTap = [] { return audio::makePulseSystemAudioTap(); };
        env.probeRecordingAccess = [] { return audio::probeScreenCaptureAccess(audio::systemSoundServer()); };
    };
    testing::EngineFixture f(options);
    f.prepare();
    f.startParty("Roof");
    f.onMain([](HostEngine& e) {
        e.setMode(HostMode::live);
        e.edit(StateGroup::channels, [](HostPublishedState& s) {
            s.channels.channels[0].source = VelvaneAudioSource::system();
        });
    });
    testing::ListeningGuest guest(f.guest());
    guest.peer().hello("Anna");
    guest.peer().subscribe(0);
    ASSERT_TRUE(f.waitUntil([&] {
        const auto guests = f.state().guests.guests;
        return guests.size() == 1 && guests[0].channel == VelvaneChannel::red;
    }));
    f.onMain([](HostEngine& e) { e.channels().startChannel(VelvaneChannel::red); });
    ASSERT_TRUE(f.waitUntil([&] { return f.state().channels.systemCaptureRunning; }))
        << f.state().status.lastError.value_or("") << " " << f.state().channels.recordingAdvice;

    // Another program's 1 kHz tone, and this process's own monitor (3 kHz) and click.
    audio::testing::ToneProcess tone;
    std::string error;
    ASSERT_TRUE(tone.start(pulse->sink, 1000, 0.4, 4000ms, audio::testing::testFolder(), error)) << error;
    audio::HostMonitorPlayer monitor{audio::makePulseAudioOutput(audio::monitorOutputOptions()),
                                     audio::systemSoundServer()};
    ASSERT_TRUE(monitor.start().ok());
    const auto t0 = platform::monotonicNowNs();
    for (std::uint64_t i = 0; i < 150; ++i) {
        monitor.queue().post([&monitor, frame = sineFrame(3000, i, 0.4), at = t0 + 150'000'000 + i * 20'000'000, i] {
            monitor.push(frame, at, 0, static_cast<std::uint32_t>(i));
        });
    }
    audio::ClickPlayer click{audio::makePulseAudioOutput(audio::clickOutputOptions())};
    ASSERT_TRUE(click.start().ok());
    click.player().stopAndReset();
    click.player().play();
    click.setStarted(true);
    const auto latency = click.outputLatencyNs();
    for (auto beat : audio::ClickPlayer::beatTimes(t0 + 200'000'000, 240, 12)) {
        click.player().schedule(click.accentBuffer(), beat - latency, latency);
    }

    // What the guest heard from 0.8 s to 2.8 s after the host's own sound began.
    guest.listen(2800ms);
    ASSERT_GE(guest.frames.size(), 100u);
    std::vector<protocol::VelvaneAudioFrame> window;
    for (const auto& frame : guest.frames) {
        EXPECT_EQ(frame.channel, 0);
        if (frame.presentationNs >= t0 + 800'000'000 + 750'000'000) window.push_back(frame);
    }
    ASSERT_GE(window.size(), 40u);
    const auto heard = testing::decodedLeft(window);
    const double other = testing::amplitudeAt(heard, 1000);
    // Presence, not level: on a loaded machine the tone's program can start late or stall, so
    // part of the window may be the silence capture fills in (silence measures below 0.004).
    EXPECT_GT(other, 0.02) << "the other program's tone reaches the guest";
    EXPECT_LT(testing::amplitudeAt(heard, 3000), 0.01) << "the host's own monitor is left out";
    // Eight accents on a 250 ms grid would give about 0.003 at 2800 Hz here.
    EXPECT_LT(testing::amplitudeAt(heard, audio::ClickPlayer::kAccentHz), 0.001)
        << "the host's own click is left out";

    tone.stop();
    monitor.stop();
    f.onMain([](HostEngine& e) { e.channels().stopChannel(VelvaneChannel::red); });
}

}  // namespace
}  // namespace velvane::engine
