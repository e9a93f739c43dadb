// The send path on real threads, for the thread-sanitizer pass: two source threads send
// frames at once while the main queue publishes the snapshot and the encoders are dropped.
#include "engine/helpers/engine_test_access.h"
#include "engine/helpers/send_frames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace velvane::engine {
namespace {

using protocol::VelvaneAudioSource;
using testing::EngineFixture;
using testing::publishChannels;
using testing::sentFrames;
using testing::stream;
using testing::toneFrame;

TEST(SendThreads, TwoSourcesSendWhileTheMainQueuePublishes) {
    EngineFixture f(EngineFixture::Options::realThreads());
    f.prepare();
    f.startParty("Threads");
    const auto music = VelvaneAudioSource::system();
    const auto click = VelvaneAudioSource::syncCheck();
    stream(f, VelvaneChannel::red, music);
    stream(f, VelvaneChannel::blue, music);
    stream(f, VelvaneChannel::green, click);

    constexpr std::uint32_t kFrames = 300;
    auto source = [&](VelvaneAudioSource which, double hz) {
        return std::thread([&f, which, hz] {
            for (std::uint32_t i = 0; i < kFrames; ++i) {
                const auto pcm = toneFrame(hz, 0.4, i * 960);
                EngineTestAccess::sendFrame(*f.engine, which, pcm, 0);
            }
        });
    };
    std::atomic<bool> done{false};
    auto first = source(music, 440.0);
    auto second = source(click, 1000.0);
    std::thread settings([&] {
        for (int i = 0; !done.load(); ++i) {
            publishChannels(
                f,
                [&](ChannelsState& s) {
                    s.bufferDelayMs = 700.0 + i % 100;
                    s.hearWhatCrowdHears = i % 2 == 0;
                    s.monitorSoloMask = static_cast<std::uint8_t>(i % 8);
                },
                {}, i % 3 == 0);
            f.onMain([&](HostEngine& e) {
                if (i % 5 == 0) e.channels().dropOpusEncoders();
                if (i % 7 == 0) EngineTestAccess::startSendJitterWatch(e, "source RED=This computer's audio");
                (void)e.channels().channelSpectrum(VelvaneChannel::red)->bars();
            });
        }
    });
    first.join();
    second.join();
    done = true;
    settings.join();

    // Each channel's frames are numbered without a gap or a repeat, and their times never go
    // back, whatever ran beside them (a shorter delay drops frames: they take no number).
    for (auto channel : protocol::kAllChannels) {
        SCOPED_TRACE(protocol::channelWord(channel));
        const auto frames = sentFrames(f, channel);
        ASSERT_EQ(frames.size(), network::HostNetworkCore::kRecentFrameLimit);
        for (std::size_t i = 1; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].sequence, frames[0].sequence + i);
            EXPECT_GE(frames[i].presentationNs, frames[i - 1].presentationNs + 20'000'000);
        }
    }
}

}  // namespace
}  // namespace velvane::engine
