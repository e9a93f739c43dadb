// The reconciliation racing source frames on real threads: channels start, stop and switch
// sources on the main queue while the file sources play in real time and another thread
// delivers frames through a source's callback; then the engine goes while frames still flow.
// Run under ThreadSanitizer ("threads").

#include "engine/helpers/sources_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace velvane::engine {
namespace {

using protocol::VelvaneAudioSource;
using protocol::VelvaneChannel;
using testing::SourcesFixture;

// Interleaved stereo with the same value on both sides. The peak of 8000 is well within 16 bits,
// so the cast can't overflow; 48000 frames make one second at 48 kHz.
std::vector<std::int16_t> sine(double hz, std::size_t frames) {
    std::vector<std::int16_t> samples(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<std::int16_t>(8000.0 * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / 48000.0));
        samples[2 * i] = v;
        samples[2 * i + 1] = v;
    }
    return samples;
}

TEST(SourcesThreads, ReconcilingRacesSourceFramesAndTheEngineGoesWhileTheyFlow) {
    SourcesFixture s({testing::Timing::threads, testing::SourceThreads::free});
    s.prepareLive();
    const auto file = s.makeFile("tone.wav", audio::testing::fakeFile(sine(440, 48000)));
    s.chooseFile(file);
    const auto track = s.addTestTrack("Tone", file);
    s.setChannel(VelvaneChannel::red, VelvaneAudioSource::chosenFile());
    s.setChannel(VelvaneChannel::green, VelvaneAudioSource::testTrack(track));
    s.setChannel(VelvaneChannel::blue, VelvaneAudioSource::system());

    // The shared pointer keeps this source alive after the engine is gone, so the feeder can go on
    // calling it.
    auto click = s.f.read([](HostEngine& e) { return e.channels().syncCheckSource(); });
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> fed{0};
    // Frames go straight into the callback with no pause, each stamped one frame duration after
    // the last, so they overlap the channel changes as often as possible.
    std::thread feeder([&] {
        const std::vector<std::uint8_t> frame(audio::kPCMFrameBytes, 0);
        std::uint64_t t = 1'000'000'000;
        while (!done.load()) {
            click->onFrame(frame, t += audio::kPCMFrameDurationNs);
            fed.fetch_add(1);
        }
    });

    // No round waits for a start to take effect, so stops and switches meet starts that are still
    // pending.
    for (int round = 0; round < 30; ++round) {
        s.start(VelvaneChannel::red);
        s.start(VelvaneChannel::green);
        s.start(VelvaneChannel::blue);
        // Green moves on to the source that the feeder is driving and then off it again, while
        // frames keep coming.
        s.f.onMain([](HostEngine& e) { e.channels().setSource(VelvaneAudioSource::syncCheck(), VelvaneChannel::green); });
        s.stop(VelvaneChannel::red);
        s.f.onMain([&](HostEngine& e) {
            e.channels().setSource(VelvaneAudioSource::testTrack(track), VelvaneChannel::green);
            e.channels().reconcileSources();
        });
        s.stop(VelvaneChannel::green);
        s.stop(VelvaneChannel::blue);
    }
    EXPECT_TRUE(s.f.waitUntil([&] { return fed.load() > 100; }));
    auto chosen = s.f.read([](HostEngine& e) { return e.channels().sources().chosenFileSource(VelvaneChannel::red); });
    EXPECT_TRUE(s.f.waitUntil([&] { return !chosen->running(); })) << "every stop ran after its start";
    const auto state = s.f.state();
    EXPECT_FALSE(state.party.fileChosenRunning);
    EXPECT_FALSE(state.channels.syncCheckRunning);
    auto capture = s.f.read([](HostEngine& e) { return e.channels().sources().capture().capture(); });
    // The engine's flag and the capture's own state need not change at the same moment, so the
    // wait is for both.
    EXPECT_TRUE(s.f.waitUntil([&] { return !s.f.state().channels.systemCaptureRunning && !capture->isRunning(); }));

    // The engine goes while the feeder still delivers: its frames then reach nothing.
    s.start(VelvaneChannel::red);
    s.f.onMain([](HostEngine&) {});
    // The engine is destroyed on the main queue, so no other task there can be using it meanwhile,
    // and sync() holds the test until it is gone.
    s.f.mainQueue().sync([&] { s.f.engine.reset(); });
    const auto before = fed.load();
    // Ten more frames after the reset show that the callback really was used without an engine.
    EXPECT_TRUE(s.f.waitUntil([&] { return fed.load() > before + 10; }));
    // This has to come before join(), which would otherwise wait forever. The feeder uses locals
    // by reference, so it must end before the test returns.
    done = true;
    feeder.join();
}

}  // namespace
}  // namespace velvane::engine
