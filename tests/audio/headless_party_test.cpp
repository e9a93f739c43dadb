// A headless party's audio on one virtual clock: the engine's audio queue, a capture convert
// queue, a sound server tap fed by a timer, and three paced sources (system capture with its
// frame pacer, a looping file, the sync-check click) all advance together through one
// VirtualTimeDriver. Every frame reaches the audio queue at its own media time, in time order.

#include "audio/capture/system_audio_capture.h"
#include "audio/helpers/audio_fixtures.h"
#include "audio/helpers/fake_audio_file_decoder.h"
#include "audio/helpers/fake_system_audio_tap.h"
#include "audio/sources/file_audio_source.h"
#include "audio/sources/sync_check_click_source.h"
#include "platform/helpers/temp_folder.h"
#include "platform/helpers/virtual_time_driver.h"
#include "platform/sequence_checker.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace velvane::audio {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kFrameNs = kPCMFrameDurationNs;

struct Arrival {
    std::string source;
    std::uint64_t mediaTimeNs;
    std::uint64_t arrivedNs;  // virtual time the audio queue ran it
};

// The engine side: every source's callback posts a value to the audio queue, as the engine's
// send path will; a one-second watchdog on the same queue counts what arrived.
class AudioQueueLog {
public:
    explicit AudioQueueLog(platform::TaskQueue& queue, const platform::HostClock& clock) : queue_(queue), clock_(clock) {
        watchdog_ = queue_.repeating(1s, [this] {
            RUN_ON(queue_);
            perSecond_.push_back(arrivals_.size());
        });
    }
    PCMFrameCallback callback(std::string source) {
        return [this, source](std::span<const std::uint8_t>, std::uint64_t mediaTimeNs) {
            queue_.post([this, source, mediaTimeNs] {
                RUN_ON(queue_);
                arrivals_.push_back({source, mediaTimeNs, clock_.nowNs()});
            });
        };
    }
    // On the driving thread while every paced thread waits.
    std::vector<Arrival> arrivals() const VELVANE_NO_THREAD_SAFETY_ANALYSIS { return arrivals_; }
    std::vector<std::size_t> perSecond() const VELVANE_NO_THREAD_SAFETY_ANALYSIS { return perSecond_; }

private:
    platform::TaskQueue& queue_;
    const platform::HostClock& clock_;
    std::vector<Arrival> arrivals_ VELVANE_GUARDED_BY(queue_);
    std::vector<std::size_t> perSecond_ VELVANE_GUARDED_BY(queue_);
    platform::TimerHandle watchdog_;
};

struct ReleaseAtEnd {
    platform::testing::VirtualTimeDriver& driver;
    ~ReleaseAtEnd() { driver.releaseAll(); }
};

TEST(HeadlessPartyTest, QueuesTimersAndPacedSourcesRunOnOneVirtualClock) {
    platform::testing::VirtualTimeDriver driver;
    platform::TaskQueue& audioQueue = driver.makeQueue("engine.audio");
    platform::TaskQueue& convertQueue = driver.makeQueue("capture.convert");
    platform::TaskQueue& serverQueue = driver.makeQueue("sound server");
    AudioQueueLog log(audioQueue, driver.clock());
    const std::uint64_t t0 = driver.clock().nowNs();

    // System capture: the tap delivers 10 ms of audio every 10 ms.
    testing::FakeSystemAudioTap::State tap;
    SystemAudioCapture capture(std::make_unique<testing::FakeSystemAudioTap>(tap), convertQueue, driver.clock(),
                               driver.makeWaiter());
    capture.onFrame = log.callback("capture");
    ASSERT_TRUE(capture.start());
    const auto tapTimer = serverQueue.repeating(10ms, [&] { tap.deliver(480, 0.25f, -0.25f); });

    // A looping file and the click, started at t0.
    platform::testing::TempFolder folder;
    const auto song = folder.path() / "song.wav";
    std::ofstream(song, std::ios::binary).flush();
    testing::FakeAudioFileDecoder decoder;
    decoder.set(song, testing::fakeFile(testing::rampSamples(48000, 2)));
    FileAudioSource file(decoder, driver.clock(), driver.makeWaiter());
    file.onFrame = log.callback("file");
    file.setURL(song);
    ASSERT_TRUE(file.start());
    SyncCheckClickSource click(driver.clock(), driver.makeWaiter());
    click.onFrame = log.callback("click");
    const auto clickStarted = click.start();
    // Before the sources go (also on a failed assertion): their parked threads run free.
    const ReleaseAtEnd release{driver};
    ASSERT_TRUE(clickStarted.ok());

    driver.advance(2s);

    const auto arrivals = log.arrivals();
    std::map<std::string, std::vector<std::uint64_t>> stamps;
    std::uint64_t lastArrival = 0;
    for (const Arrival& a : arrivals) {
        EXPECT_EQ(a.arrivedNs, a.mediaTimeNs) << a.source << ": a frame reaches the queue at its own media time";
        EXPECT_GE(a.arrivedNs, lastArrival) << "in time order";
        lastArrival = a.arrivedNs;
        stamps[a.source].push_back(a.mediaTimeNs);
    }
    // The file and the click deliver at t0, t0 + 20 ms, ... t0 + 2 s; capture's first frame is
    // complete after two 10 ms deliveries, at t0 + 20 ms.
    const std::map<std::string, std::pair<std::uint64_t, std::size_t>> expected{
        {"file", {t0, 101}}, {"click", {t0, 101}}, {"capture", {t0 + kFrameNs, 100}}};
    for (const auto& [source, firstAndCount] : expected) {
        const auto& got = stamps[source];
        ASSERT_EQ(got.size(), firstAndCount.second) << source;
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k], firstAndCount.first + k * kFrameNs) << source << " frame " << k;
        }
    }
    // The watchdog ran at t0 + 1 s and t0 + 2 s, after every frame stamped before it and
    // before the three stamped at its own instant (it was due before they were posted).
    EXPECT_EQ(log.perSecond(), (std::vector<std::size_t>{50 + 50 + 49, 100 + 100 + 99}));
}

}  // namespace
}  // namespace velvane::audio
