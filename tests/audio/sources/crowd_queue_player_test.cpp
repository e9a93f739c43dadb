// CrowdQueuePlayer: songs back to back without gaps, silence while idle, skips, and a queue
// that moves on past a broken song. The real player thread runs on virtual time.

#include "audio/sources/crowd_queue_player.h"
#include "audio/ffmpeg/ffmpeg_audio_file_decoder.h"
#include "audio/helpers/audio_fixtures.h"
#include "audio/helpers/core_log_capture.h"
#include "audio/helpers/fake_audio_file_decoder.h"
#include "audio/helpers/frame_recorder.h"
#include "platform/helpers/lockstep_scheduler.h"
#include "audio/helpers/reported_list.h"
#include "platform/helpers/temp_folder.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>

namespace velvane::audio {
namespace {

using namespace std::chrono_literals;
using testing::FixtureSpec;
using testing::FrameRecorder;
using testing::rampSamples;
using testing::rampValue;
using testing::samplesOf;
using testing::writeFixture;


// Stands in for the Crowd Queue engine: hands out the songs it was given, in order.
class FakeQueue {
public:
    void add(std::filesystem::path song) {
        std::lock_guard lock(mutex_);
        songs_.push_back(std::move(song));
    }
    std::optional<std::filesystem::path> next() {
        std::lock_guard lock(mutex_);
        ++asked_;
        if (songs_.empty()) return std::nullopt;
        auto song = songs_.front();
        songs_.pop_front();
        return song;
    }
    std::size_t asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    mutable std::mutex mutex_;
    std::deque<std::filesystem::path> songs_;
    std::size_t asked_ = 0;
};

struct ReportedError {
    std::filesystem::path song;
    SourceError error;
};

class CrowdQueuePlayerTest : public ::testing::Test {
protected:
    void make(const AudioFileDecoder& decoder = ffmpegAudioFileDecoder()) {
        player = std::make_unique<CrowdQueuePlayer>(decoder, clock, scheduler.makeWaiter());
        player->onFrame = recorder.callback();
        player->onNeedNext = [this] { return queue.next(); };
        player->onSongError = [this](const std::filesystem::path& song, const SourceError& error) {
            errors.add({song, error});
        };
    }
    void TearDown() override {
        if (player) player->stop();
        scheduler.releaseAll();
        player.reset();
    }
    std::vector<ReportedError> reportedErrors() { return errors.all(); }

    platform::testing::TempFolder folder;
    platform::ManualClock clock;
    platform::testing::LockstepScheduler scheduler{clock};
    FrameRecorder recorder;
    FakeQueue queue;
    testing::ReportedList<ReportedError> errors;
    std::unique_ptr<CrowdQueuePlayer> player;
};

bool allZero(const PCMFrame& frame) {
    return std::all_of(frame.begin(), frame.end(), [](std::uint8_t b) { return b == 0; });
}

// Two songs of 1000 sample frames play as 2000 sample frames without padding between them:
// the first makes one frame and leaves 80 samples, which the second song continues. When
// the queue is empty the leftover goes out padded, then frames of zeros follow.
TEST_F(CrowdQueuePlayerTest, TwoSongsPlayGaplesslyThenSilence) {
    const auto first = rampSamples(1000, 2);
    const auto second = rampSamples(1000, 2, 10000);
    const auto a = writeFixture(folder.path(), "a.wav", FixtureSpec{}, first);
    const auto b = writeFixture(folder.path(), "b.flac", FixtureSpec{EncodedFileKind::flac, 48000, 2, {}, {}}, second);
    make();
    queue.add(b);
    player->setCurrentURL(a);
    const std::uint64_t t0 = clock.nowNs();
    ASSERT_TRUE(player->start());
    scheduler.runReady();
    scheduler.advance(5 * 20ms);

    const auto deliveries = recorder.deliveries();
    ASSERT_EQ(deliveries.size(), 6u);
    std::vector<PCMFrame> frames;
    for (std::size_t k = 0; k < deliveries.size(); ++k) {
        EXPECT_EQ(deliveries[k].mediaTimeNs, t0 + k * kPCMFrameDurationNs) << "frame " << k;
        frames.push_back(deliveries[k].frame);
    }
    std::vector<std::int16_t> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    expected.resize(3 * 1920, 0);  // the last partial frame padded with zeros
    const auto played = samplesOf(std::span(frames).subspan(0, 3));
    EXPECT_EQ(played, expected);
    for (std::size_t k = 3; k < frames.size(); ++k) EXPECT_TRUE(allZero(frames[k])) << "frame " << k;
    EXPECT_EQ(queue.asked(), 2u);
    EXPECT_EQ(player->currentURL(), std::nullopt);
    EXPECT_TRUE(reportedErrors().empty());
}

TEST_F(CrowdQueuePlayerTest, WithoutASongItSendsAFrameOfZerosEvery20Ms) {
    make();
    const std::uint64_t t0 = clock.nowNs();
    ASSERT_TRUE(player->start());
    scheduler.runReady();
    scheduler.advance(100ms);
    const auto deliveries = recorder.deliveries();
    ASSERT_EQ(deliveries.size(), 6u);
    for (std::size_t k = 0; k < deliveries.size(); ++k) {
        EXPECT_EQ(deliveries[k].mediaTimeNs, t0 + k * kPCMFrameDurationNs);
        EXPECT_TRUE(allZero(deliveries[k].frame));
    }
    EXPECT_EQ(queue.asked(), 0u);
}

// A song set while the player idles starts with the next round.
TEST_F(CrowdQueuePlayerTest, ASongSetWhileIdlePlaysNext) {
    testing::FakeAudioFileDecoder decoder;
    decoder.set("/music/a.mp3", testing::fakeFile(rampSamples(1920, 2)));
    make(decoder);
    ASSERT_TRUE(player->start());
    scheduler.runReady();
    player->load("/music/a.mp3", false);
    scheduler.advance(60ms);
    const auto frames = recorder.frames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_TRUE(allZero(frames[0]));
    EXPECT_EQ(int16SamplesFromData(frames[1])[0], rampValue(0));
    EXPECT_EQ(int16SamplesFromData(frames[2])[0], rampValue(960));
    EXPECT_TRUE(allZero(frames[3]));
}

// A skip abandons the song at its next 4096-frame read: the new song starts on a fresh frame
// (the old song's pending samples are dropped), without a padded frame and without asking
// the queue.
TEST_F(CrowdQueuePlayerTest, SkipStartsTheNewSongWithinOneRead) {
    testing::FakeAudioFileDecoder decoder;
    decoder.set("/music/long.wav", testing::fakeFile(rampSamples(48000 * 5, 2)));
    decoder.set("/music/next.wav", testing::fakeFile(rampSamples(48000, 2, 20000)));
    make(decoder);
    player->setCurrentURL("/music/long.wav");
    ASSERT_TRUE(player->start());
    scheduler.runReady();
    scheduler.advance(5 * 20ms);
    ASSERT_EQ(recorder.count(), 6u);
    player->load("/music/next.wav", true);
    scheduler.advance(10 * 20ms);

    const auto frames = recorder.frames();
    std::size_t firstOfNext = 0;
    while (firstOfNext < frames.size() && int16SamplesFromData(frames[firstOfNext])[0] != rampValue(0, 20000)) {
        ++firstOfNext;
    }
    ASSERT_LT(firstOfNext, frames.size());
    // 4096 sample frames are 4.27 frames: the skip lands within five frames.
    EXPECT_LE(firstOfNext, 6u + 5u);
    for (std::size_t k = 0; k < firstOfNext; ++k) {
        const auto samples = int16SamplesFromData(frames[k]);
        EXPECT_EQ(samples[0], rampValue(k * 960)) << "frame " << k;
        EXPECT_EQ(samples[1918], rampValue(k * 960 + 959)) << "frame " << k;
    }
    for (std::size_t k = firstOfNext; k < frames.size(); ++k) {
        EXPECT_EQ(int16SamplesFromData(frames[k])[0], rampValue((k - firstOfNext) * 960, 20000)) << "frame " << k;
    }
    EXPECT_EQ(queue.asked(), 0u);
}

// One unreadable song must not stop the whole run: it is reported once and skipped as
// finished, so the queue moves on; the song before it carries on seamlessly into
// the one after it.
TEST_F(CrowdQueuePlayerTest, AnUnreadableSongIsReportedOnceAndTheQueueMovesOn) {
    const auto first = rampSamples(1000, 2);
    const auto third = rampSamples(1000, 2, 10000);
    const auto a = writeFixture(folder.path(), "a.wav", FixtureSpec{}, first);
    const auto broken = folder.path() / "broken.mp3";
    std::ofstream(broken, std::ios::binary) << std::string(4096, '\x33');
    const auto c = writeFixture(folder.path(), "c.wav", FixtureSpec{}, third);
    make();
    queue.add(broken);
    queue.add(c);
    player->setCurrentURL(a);
    ASSERT_TRUE(player->start());
    scheduler.runReady();
    scheduler.advance(3 * 20ms);

    const auto reported = reportedErrors();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].song, broken);
    EXPECT_EQ(reported[0].error.description().rfind("Could not read audio file: ", 0), 0u);
    EXPECT_TRUE(player->running());
    EXPECT_EQ(queue.asked(), 3u);

    const auto frames = recorder.frames();
    ASSERT_EQ(frames.size(), 4u);
    std::vector<std::int16_t> expected = first;
    expected.insert(expected.end(), third.begin(), third.end());
    expected.resize(3 * 1920, 0);
    EXPECT_EQ(samplesOf(std::span(frames).subspan(0, 3)), expected);
    EXPECT_TRUE(allZero(frames[3]));
}

// A song that fails midway is reported the same way; what it delivered stays delivered.
TEST_F(CrowdQueuePlayerTest, ASongFailingMidwayIsReportedAndTheNextSongFollows) {
    testing::FakeAudioFileDecoder decoder;
    auto scratched = testing::fakeFile(rampSamples(48000, 2));
    scratched.failReadAfterFrames = 4096;
    decoder.set("/music/scratched.flac", scratched);
    decoder.set("/music/next.flac", testing::fakeFile(rampSamples(960, 2, 20000)));
    make(decoder);
    queue.add("/music/next.flac");
    player->setCurrentURL("/music/scratched.flac");
    ASSERT_TRUE(player->start());
    scheduler.runReady();
    scheduler.advance(10 * 20ms);
    const auto reported = reportedErrors();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].song, "/music/scratched.flac");
    EXPECT_EQ(reported[0].error.description(), "Could not read audio file: Input/output error");
    const auto frames = recorder.frames();
    ASSERT_GE(frames.size(), 6u);
    // 4096 sample frames: four whole frames, then 256 pending frames joined by the next song.
    EXPECT_EQ(int16SamplesFromData(frames[3])[0], rampValue(3 * 960));
    const auto joined = int16SamplesFromData(frames[4]);
    EXPECT_EQ(joined[0], rampValue(4 * 960));
    EXPECT_EQ(joined[2 * 256], rampValue(0, 20000));
    EXPECT_TRUE(player->running());
}

// A provider that keeps offering broken songs cannot make the thread spin: the player paces
// a frame of silence after every second such song, so time still passes 20 ms a frame.
TEST_F(CrowdQueuePlayerTest, EndlessBrokenSongsStillPaceTheThread) {
    testing::FakeAudioFileDecoder decoder;
    auto broken = testing::fakeFile({});
    broken.openError = "Invalid data found when processing input";
    decoder.set("/music/broken.mp3", broken);
    make(decoder);
    player->onNeedNext = [] { return std::optional<std::filesystem::path>("/music/broken.mp3"); };
    player->setCurrentURL("/music/broken.mp3");
    ASSERT_TRUE(player->start());
    scheduler.runReady();
    EXPECT_EQ(recorder.count(), 1u);
    EXPECT_EQ(decoder.opens("/music/broken.mp3"), 2u);
    scheduler.advance(100ms);
    EXPECT_EQ(recorder.count(), 6u);
    EXPECT_EQ(decoder.opens("/music/broken.mp3"), 12u);
    EXPECT_EQ(reportedErrors().size(), 12u);
    for (const auto& frame : recorder.frames()) EXPECT_TRUE(allZero(frame));
}

// A song whose rate is not 48 kHz is converted; its native rate is kept for statistics.
TEST_F(CrowdQueuePlayerTest, OtherRatesAreConverted) {
    const auto mp3 = writeFixture(folder.path(), "tone.mp3", FixtureSpec{EncodedFileKind::mp3, 44100, 2, {}, {}},
                                  testing::toneSamples(1000.0, 44100, 44100, 2, 0.5));
    make();
    EXPECT_EQ(player->nativeRate(), 48000.0);
    player->setCurrentURL(mp3);
    ASSERT_TRUE(player->start());
    scheduler.runReady();
    scheduler.advance(1200ms);
    EXPECT_EQ(player->nativeRate(), 44100.0);
    const auto frames = recorder.frames();
    // One second of audio is 50 frames (give or take the encoder's edges), then silence.
    const auto audible = std::count_if(frames.begin(), frames.end(), [](const PCMFrame& f) { return !allZero(f); });
    EXPECT_NEAR(static_cast<double>(audible), 50.0, 2.0);
    EXPECT_EQ(queue.asked(), 1u);
}

TEST_F(CrowdQueuePlayerTest, ALateConsumerMakesTheNextFrameJumpToNowWithoutALogLine) {
    testing::SystemLogCapture log;
    make();
    recorder.afterFrame = [this](std::size_t index) {
        if (index == 2) clock.advance(250ms);
    };
    const std::uint64_t t0 = clock.nowNs();
    ASSERT_TRUE(player->start());
    scheduler.runReady();
    scheduler.advance(60ms);
    const auto times = recorder.times();
    ASSERT_EQ(times.size(), 4u);
    EXPECT_EQ(times[2], t0 + 2 * kPCMFrameDurationNs);
    EXPECT_EQ(times[3], t0 + 290'000'000);
    EXPECT_TRUE(log.matching("Velvane crowd").empty());
}

}  // namespace
}  // namespace velvane::audio
