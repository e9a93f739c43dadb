// What every paced source shares (PacedRun): a run per start(), one thread delivering after
// any number of stop/start cycles, deliveries that never overlap, and a thread boundary that
// turns an exception into the source's error report. One typed test for the file source, the
// Crowd Queue player and the sync-check click, each on virtual time.

#include "audio/helpers/audio_fixtures.h"
#include "audio/helpers/fake_audio_file_decoder.h"
#include "audio/helpers/frame_recorder.h"
#include "platform/helpers/lockstep_scheduler.h"
#include "audio/helpers/reported_list.h"
#include "audio/sources/crowd_queue_player.h"
#include "audio/sources/file_audio_source.h"
#include "audio/sources/sync_check_click_source.h"
#include "platform/helpers/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

namespace velvane::audio {
namespace {

using namespace std::chrono_literals;
using testing::FrameRecorder;
using testing::rampSamples;
using testing::rampValue;


// What a typed test needs from each source.
struct Fixture {
    platform::testing::TempFolder folder;
    platform::ManualClock clock;
    platform::testing::LockstepScheduler scheduler{clock};
    FrameRecorder recorder;
    testing::FakeAudioFileDecoder decoder;
    testing::ReportedList<std::string> errors;

    // Delivers to the recorder, and throws instead on the throwAt-th frame (1-based).
    PCMFrameCallback frames(std::optional<std::size_t> throwAt = std::nullopt) {
        return [record = recorder.callback(), throwAt, seen = std::size_t{0}](
                   std::span<const std::uint8_t> frame, std::uint64_t mediaTimeNs) mutable {
            if (throwAt && ++seen == *throwAt) throw std::runtime_error("consumer failed");
            record(frame, mediaTimeNs);
        };
    }
    std::filesystem::path song() {
        const auto path = folder.path() / "a.wav";
        std::ofstream(path, std::ios::binary).flush();  // the file source checks that it exists
        decoder.set(path, testing::fakeFile(rampSamples(48000 * 2, 2)));
        return path;
    }
};

struct FileSourceKind {
    static constexpr bool kFramesAreTheRamp = true;
    static constexpr bool kRestartsWhileRunning = false;
    std::unique_ptr<FileAudioSource> source;

    void make(Fixture& f, std::optional<std::size_t> throwAt = std::nullopt) {
        source = std::make_unique<FileAudioSource>(f.decoder, f.clock, f.scheduler.makeWaiter());
        source->onFrame = f.frames(throwAt);
        source->onError = [&f](const SourceError& error) { f.errors.add(error.description()); };
        source->setURL(f.song());
    }
    void start(Fixture&) { ASSERT_TRUE(source->start()); }
    void stop() {
        source->stop();
        EXPECT_EQ(source->timelineNs(), 0u);
    }
    bool running() const { return source->running(); }
    static std::string errorFor(const std::string& what) { return SourceError::unreadable(what).description(); }
    void checkAfterOneSecond() const {}
};

struct CrowdQueueKind {
    static constexpr bool kFramesAreTheRamp = true;
    static constexpr bool kRestartsWhileRunning = false;
    std::unique_ptr<CrowdQueuePlayer> source;
    std::filesystem::path path;
    std::shared_ptr<std::atomic<int>> asked = std::make_shared<std::atomic<int>>(0);

    void make(Fixture& f, std::optional<std::size_t> throwAt = std::nullopt) {
        source = std::make_unique<CrowdQueuePlayer>(f.decoder, f.clock, f.scheduler.makeWaiter());
        source->onFrame = f.frames(throwAt);
        source->onNeedNext = [asked = asked] {
            ++*asked;
            return std::optional<std::filesystem::path>{};
        };
        source->onError = [&f](const SourceError& error) { f.errors.add(error.description()); };
        source->onSongError = [&f](const std::filesystem::path&, const SourceError& error) {
            f.errors.add(error.description());
        };
        path = f.song();
    }
    void start(Fixture&) {
        source->load(path, false);
        ASSERT_TRUE(source->start());
    }
    void stop() {
        source->stop();
        EXPECT_EQ(source->currentURL(), std::nullopt);
    }
    bool running() const { return source->running(); }
    static std::string errorFor(const std::string& what) { return SourceError::unreadable(what).description(); }
    // A second of a two-second song: the queue is never asked.
    void checkAfterOneSecond() const { EXPECT_EQ(asked->load(), 0); }
};

struct SyncCheckKind {
    static constexpr bool kFramesAreTheRamp = false;
    static constexpr bool kRestartsWhileRunning = true;
    std::unique_ptr<SyncCheckClickSource> source;

    void make(Fixture& f, std::optional<std::size_t> throwAt = std::nullopt) {
        source = std::make_unique<SyncCheckClickSource>(f.clock, f.scheduler.makeWaiter());
        source->onFrame = f.frames(throwAt);
        source->onError = [&f](const SourceError& error) { f.errors.add(error.description()); };
    }
    void start(Fixture&) { ASSERT_TRUE(source->start()); }
    void stop() { source->stop(); }
    bool running() const { return source->running(); }
    static std::string errorFor(const std::string& what) { return what; }
    void checkAfterOneSecond() const {}
};

template <typename Kind>
class PacedSourceTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (kind.source) kind.source->stop();
        f.scheduler.releaseAll();
        kind.source.reset();
    }
    Fixture f;
    Kind kind;
};

using Kinds = ::testing::Types<FileSourceKind, CrowdQueueKind, SyncCheckKind>;
TYPED_TEST_SUITE(PacedSourceTest, Kinds);

// A hundred stop/start cycles (some restarting while running) leave exactly one thread
// delivering, on a timeline anchored at the last start, fifty frames a second; no two
// deliveries overlap and nothing is reported.
TYPED_TEST(PacedSourceTest, HundredStopStartCyclesLeaveOneThreadDeliveringFiftyFramesASecond) {
    auto& f = this->f;
    auto& kind = this->kind;
    kind.make(f);
    std::size_t expected = 0;
    for (int cycle = 0; cycle < 100; ++cycle) {
        kind.start(f);
        f.scheduler.runReady();  // the run delivers its first frame and sleeps
        ++expected;
        if (TypeParam::kRestartsWhileRunning && cycle % 10 == 9) {
            kind.start(f);
            f.scheduler.runReady();
            ++expected;
        }
        kind.stop();
    }
    const std::size_t before = f.recorder.count();
    ASSERT_EQ(before, expected);
    f.scheduler.advance(7ms);
    const std::uint64_t started = f.clock.nowNs();
    kind.start(f);
    f.scheduler.runReady();
    f.scheduler.advance(1s);

    const auto deliveries = f.recorder.deliveries();
    ASSERT_EQ(deliveries.size(), before + 51u);
    std::set<std::thread::id> threads;
    for (std::size_t k = 0; k < 51; ++k) {
        const auto& d = deliveries[before + k];
        EXPECT_EQ(d.mediaTimeNs, started + k * kPCMFrameDurationNs) << "frame " << k;
        if (TypeParam::kFramesAreTheRamp) {
            EXPECT_EQ(int16SamplesFromData(d.frame)[0], rampValue(k * 960)) << "frame " << k;
        }
        threads.insert(d.thread);
    }
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(f.scheduler.liveThreads(), 1u);
    EXPECT_FALSE(f.recorder.overlapped());
    EXPECT_TRUE(f.errors.all().empty());
    kind.checkAfterOneSecond();
}

// An exception out of the frame consumer ends the run through the source's error report,
// once, and the process goes on; the next start() plays again.
TYPED_TEST(PacedSourceTest, AnExceptionOnTheSourceThreadEndsTheRunThroughItsErrorReport) {
    auto& f = this->f;
    auto& kind = this->kind;
    kind.make(f, 3);
    kind.start(f);
    f.scheduler.runReady();
    f.scheduler.advance(100ms);

    EXPECT_EQ(f.recorder.count(), 2u);
    EXPECT_FALSE(kind.running());
    EXPECT_EQ(f.errors.all(), std::vector<std::string>{TypeParam::errorFor("consumer failed")});
    EXPECT_EQ(f.scheduler.liveThreads(), 0u);

    kind.start(f);
    f.scheduler.runReady();
    f.scheduler.advance(40ms);
    EXPECT_EQ(f.recorder.count(), 5u);
    EXPECT_TRUE(kind.running());
    EXPECT_EQ(f.errors.all().size(), 1u);
}

}  // namespace
}  // namespace velvane::audio
