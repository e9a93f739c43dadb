// FileAudioSource: loops a file as paced 20 ms frames on its own thread.
//
// Most tests run the real source thread on virtual time (LockstepScheduler): the thread only
// moves when the test advances the clock, so frame counts and media times are exact.

#include "audio/sources/file_audio_source.h"
#include "audio/ffmpeg/ffmpeg_audio_file_decoder.h"
#include "audio/helpers/audio_fixtures.h"
#include "audio/helpers/core_log_capture.h"
#include "audio/helpers/core_signals.h"
#include "audio/helpers/counting_waiter.h"
#include "audio/helpers/fake_audio_file_decoder.h"
#include "audio/helpers/frame_recorder.h"
#include "platform/helpers/lockstep_scheduler.h"
#include "audio/helpers/reported_list.h"
#include "platform/helpers/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

namespace velvane::audio {
namespace {

using namespace std::chrono_literals;
using testing::FixtureSpec;
using testing::FrameRecorder;
using testing::rampSamples;
using testing::rampValue;
using testing::samplesOf;
using testing::writeFixture;


// An empty file on disk at path (the source checks that its file exists before it starts;
// the scripted decoder supplies the audio).
std::filesystem::path touched(const std::filesystem::path& path) {
    std::ofstream(path, std::ios::binary).flush();
    return path;
}

class FileSourceTest : public ::testing::Test {
protected:
    void make(const AudioFileDecoder& decoder = ffmpegAudioFileDecoder()) {
        source = std::make_unique<FileAudioSource>(decoder, clock, scheduler.makeWaiter());
        source->onFrame = recorder.callback();
        source->onError = [this](const SourceError& error) { errors.add(error); };
    }
    void TearDown() override {
        if (source) source->stop();
        scheduler.releaseAll();
        source.reset();
    }
    std::filesystem::path music(const char* name) { return touched(folder.path() / name); }
    std::vector<SourceError> reportedErrors() { return errors.all(); }

    platform::testing::TempFolder folder;
    platform::ManualClock clock;
    platform::testing::LockstepScheduler scheduler{clock};
    FrameRecorder recorder;
    testing::ReportedList<SourceError> errors;
    std::unique_ptr<FileAudioSource> source;
};

struct LoopCase {
    EncodedFileKind kind;
    int channels;
};

class FileSourceLoopTest : public FileSourceTest, public ::testing::WithParamInterface<LoopCase> {};

// 1000 sample frames at 48 kHz make two frames a pass, the second padded with 1840 zero
// samples; the file plays again at once and the timeline runs on 20 ms a frame.
TEST_P(FileSourceLoopTest, PlaysTheFileInOrderAndLoopsWithoutAGap) {
    const LoopCase c = GetParam();
    const auto path = writeFixture(folder.path(), std::string("loop") + testing::extensionOf(c.kind),
                                   FixtureSpec{c.kind, 48000, c.channels, {}, {}},
                                   rampSamples(1000, static_cast<std::uint32_t>(c.channels)));
    make();
    source->setURL(path);
    const std::uint64_t t0 = clock.nowNs();
    ASSERT_TRUE(source->start());
    scheduler.runReady();
    scheduler.advance(5 * 20ms);

    const auto deliveries = recorder.deliveries();
    ASSERT_EQ(deliveries.size(), 6u);
    for (std::size_t k = 0; k < deliveries.size(); ++k) {
        EXPECT_EQ(deliveries[k].mediaTimeNs, t0 + k * kPCMFrameDurationNs) << "frame " << k;
        const auto samples = int16SamplesFromData(deliveries[k].frame);
        const std::size_t first = k % 2 == 0 ? 0 : 960;
        const std::size_t fileFrames = k % 2 == 0 ? 960 : 40;
        for (std::size_t i = 0; i < 960; ++i) {
            const std::int16_t left = i < fileFrames ? rampValue(first + i) : 0;
            const std::int16_t right = c.channels == 2 ? static_cast<std::int16_t>(-left) : left;
            ASSERT_EQ(samples[2 * i], left) << "frame " << k << " sample frame " << i;
            ASSERT_EQ(samples[2 * i + 1], right) << "frame " << k << " sample frame " << i;
        }
    }
    EXPECT_TRUE(reportedErrors().empty());
    EXPECT_TRUE(source->running());
    EXPECT_EQ(source->timelineNs(), t0 + 6 * kPCMFrameDurationNs);
}

INSTANTIATE_TEST_SUITE_P(Files, FileSourceLoopTest,
                         ::testing::Values(LoopCase{EncodedFileKind::wav, 2}, LoopCase{EncodedFileKind::flac, 1}),
                         [](const auto& info) {
                             return std::string(testing::nameOf(info.param.kind)) + "_" +
                                    std::to_string(info.param.channels) + "ch";
                         });

struct RateCase {
    EncodedFileKind kind;
    const char* sampleFormat;  // as the native-rate log line names it
};

class FileSourceRateTest : public FileSourceTest, public ::testing::WithParamInterface<RateCase> {};

// A 44.1 kHz file is converted to 48 kHz; its native rate and the converter's format are
// logged once, not once per pass.
TEST_P(FileSourceRateTest, ConvertsToFortyEightKilohertzAndLogsOnce) {
    const RateCase c = GetParam();
    // 0.25 s: 12000 sample frames at 48 kHz, 12.5 frames, so 13 frames a pass.
    const auto path = writeFixture(folder.path(), std::string("tone") + testing::extensionOf(c.kind),
                                   FixtureSpec{c.kind, 44100, 2, {}, {}},
                                   testing::toneSamples(1000.0, 44100, 11025, 2, 0.5));
    testing::SystemLogCapture log;
    make();
    source->setURL(path);
    ASSERT_TRUE(source->start());
    scheduler.runReady();
    scheduler.advance(25 * 20ms);  // frames 0 ... 25: two whole passes

    ASSERT_EQ(recorder.count(), 26u);
    EXPECT_EQ(source->nativeRate(), 44100.0);
    const std::string native = std::string("Velvane file source native rate=44100.0 Hz ch=2 ") + c.sampleFormat;
    EXPECT_EQ(log.matching(native).size(), 1u);
    EXPECT_EQ(log.matching("Velvane convert swresample 44100.0 Hz 2 ch").size(), 1u);

    // The tone is at 1 kHz on the 48 kHz grid: the middle of the pass is clean.
    const auto frames = recorder.frames();
    const auto samples = samplesOf(std::span(frames).subspan(0, 13));
    const auto left = testing::channelOf(samples, 2, 0);
    const auto fit = testing::fitSine(left, 1000.0, 48000.0, 2000, 8000);
    EXPECT_NEAR(fit.amplitude, 0.5, 0.02);
    EXPECT_GT(fit.snrDb, 30.0);
}

INSTANTIATE_TEST_SUITE_P(Files, FileSourceRateTest,
                         ::testing::Values(RateCase{EncodedFileKind::wav, "other"}, RateCase{EncodedFileKind::mp3, "f32"}),
                         [](const auto& info) { return std::string(testing::nameOf(info.param.kind)); });

// A file of 5 ms loops fifty times a second: its format lines are written once per file and
// run, not fifty times a second. Another file, and another run, log again.
TEST_F(FileSourceTest, AVeryShortLoopingFileLogsItsFormatOncePerFileAndRun) {
    const auto first = writeFixture(folder.path(), "blip.wav", FixtureSpec{}, rampSamples(240, 2));
    const auto second = writeFixture(folder.path(), "blip44.wav", FixtureSpec{EncodedFileKind::wav, 44100, 2, {}, {}},
                                     rampSamples(220, 2));
    testing::SystemLogCapture log;
    make();
    source->setURL(first);
    ASSERT_TRUE(source->start());
    scheduler.runReady();
    scheduler.advance(1000ms);
    ASSERT_GE(recorder.count(), 50u);
    EXPECT_EQ(log.matching("Velvane file source native rate=").size(), 1u);
    EXPECT_EQ(log.matching("Velvane convert passthrough 48000.0 Hz 2 ch").size(), 1u);

    source->setURL(second);
    scheduler.advance(1000ms);
    EXPECT_EQ(log.matching("Velvane file source native rate=48000.0 Hz").size(), 1u);
    EXPECT_EQ(log.matching("Velvane file source native rate=44100.0 Hz").size(), 1u);
    EXPECT_EQ(log.matching("Velvane convert swresample 44100.0 Hz 2 ch").size(), 1u);

    source->stop();
    scheduler.runReady();
    source->setURL(first);
    ASSERT_TRUE(source->start());
    scheduler.runReady();
    scheduler.advance(200ms);
    EXPECT_EQ(log.matching("Velvane file source native rate=48000.0 Hz").size(), 2u);
    EXPECT_TRUE(reportedErrors().empty());
}

TEST_F(FileSourceTest, FramesLeaveOnTheClockFiftyASecond) {
    testing::FakeAudioFileDecoder decoder;
    decoder.set(music("long.wav"), testing::fakeFile(rampSamples(48000 * 3, 2)));
    make(decoder);
    source->setURL(music("long.wav"));
    ASSERT_TRUE(source->start());
    scheduler.runReady();
    EXPECT_EQ(recorder.count(), 1u);
    scheduler.advance(19ms);
    EXPECT_EQ(recorder.count(), 1u);
    scheduler.advance(1ms);
    EXPECT_EQ(recorder.count(), 2u);
    scheduler.advance(1s);
    EXPECT_EQ(recorder.count(), 52u);
}

TEST_F(FileSourceTest, StartWhileRunningNeitherFailsNorStartsASecondThread) {
    testing::FakeAudioFileDecoder decoder;
    decoder.set(music("a.wav"), testing::fakeFile(rampSamples(48000, 2)));
    make(decoder);
    source->setURL(music("a.wav"));
    ASSERT_TRUE(source->start());
    scheduler.runReady();
    EXPECT_TRUE(source->start());
    scheduler.advance(100ms);
    EXPECT_EQ(scheduler.liveThreads(), 1u);
    EXPECT_EQ(source->threadCount(), 1u);
    EXPECT_EQ(recorder.count(), 6u);
}

TEST_F(FileSourceTest, StartWithoutAFileFailsWithMissingFileAndChangesNothing) {
    make();
    const std::optional<std::filesystem::path> urls[] = {std::nullopt, folder.path() / "not-there.mp3"};
    for (const auto& url : urls) {
        source->setURL(url);
        const auto started = source->start();
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().kind(), SourceError::Kind::missingFile);
        EXPECT_EQ(started.error().description(), "Audio file not found. Choose a track in Settings or with Choose file\u2026");
        EXPECT_FALSE(source->running());
        EXPECT_EQ(source->timelineNs(), 0u);
    }
    EXPECT_EQ(scheduler.liveThreads(), 0u);
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

struct BrokenCase {
    const char* name;
    std::string bytes;
};

// A file that exists but is not audio ends playback through onError, once, with the
// unreadable text and the decoder's words; nothing is delivered and the thread ends.
TEST_F(FileSourceTest, ADamagedFileEndsPlaybackWithTheUnreadableText) {
    const BrokenCase cases[] = {
        {"noise.mp3", std::string(8192, '\x5A')},
        {"zero-bytes.flac", ""},
        {"text.wav", "RIFF but not really\n"},
    };
    for (const BrokenCase& c : cases) {
        const auto path = folder.path() / c.name;
        std::ofstream(path, std::ios::binary) << c.bytes;
        make();
        source->setURL(path);
        ASSERT_TRUE(source->start()) << c.name;
        scheduler.runReady();
        const auto reported = reportedErrors();
        ASSERT_EQ(reported.size(), 1u) << c.name;
        EXPECT_EQ(reported[0].kind(), SourceError::Kind::unreadable);
        EXPECT_EQ(reported[0].description().rfind("Could not read audio file: ", 0), 0u) << reported[0].description();
        EXPECT_GT(reported[0].text().size(), 0u);
        EXPECT_FALSE(source->running());
        EXPECT_EQ(recorder.count(), 0u);
        EXPECT_EQ(scheduler.liveThreads(), 0u);
        source.reset();
        errors.clear();
    }
}

// Files the source cannot play end the run with their reason, on the source's thread and
// without waiting: an empty file says so, a named pipe chosen as the file (which would block
// the thread, and the destructor, until something wrote to it) or a folder is not a regular
// file, and a rate no converter can sensibly take (8 Hz would ask 6000 output frames of each
// input frame) makes the file unreadable.
TEST_F(FileSourceTest, FilesItCannotPlayEndTheRunWithTheirReason) {
    writeBytes(folder.path() / "empty.mp3", "");
    ASSERT_EQ(::mkfifo((folder.path() / "pipe.wav").c_str(), 0600), 0);
    std::filesystem::create_directory(folder.path() / "folder.flac");
    writeFixture(folder.path(), "slow.wav", FixtureSpec{EncodedFileKind::wav, 8, 2, {}, {}}, rampSamples(4096, 2));
    writeBytes(folder.path() / "one-byte.mp3", "A");
    const std::pair<const char*, const char*> cases[] = {
        {"empty.mp3", "Could not read audio file: the file is empty"},
        {"one-byte.mp3", "Could not read audio file: the file holds no audio"},
        {"pipe.wav", "Could not read audio file: not a regular file"},
        {"folder.flac", "Could not read audio file: not a regular file"},
        {"slow.wav", "Could not read audio file: sample rate 8 Hz is outside 1000 to 768000 Hz"},
    };
    for (const auto& [name, description] : cases) {
        make();
        source->setURL(folder.path() / name);
        ASSERT_TRUE(source->start()) << name;
        scheduler.runReady();
        const auto reported = reportedErrors();
        ASSERT_EQ(reported.size(), 1u) << name;
        EXPECT_EQ(reported[0].description(), description);
        EXPECT_FALSE(source->running());
        EXPECT_EQ(recorder.count(), 0u);
        EXPECT_EQ(scheduler.liveThreads(), 0u);
        source.reset();
        errors.clear();
    }
}

// A file that decodes to nothing would otherwise be reopened for ever without a pause: it
// ends with the source's error after one pass.
TEST_F(FileSourceTest, AFileWithoutAudioEndsWithAnErrorInsteadOfSpinning) {
    const auto empty = writeFixture(folder.path(), "silence-free.wav", FixtureSpec{}, {});
    make();
    source->setURL(empty);
    ASSERT_TRUE(source->start());
    scheduler.runReady();
    auto reported = reportedErrors();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].description(), "Could not read audio file: the file holds no audio");
    EXPECT_FALSE(source->running());
    EXPECT_EQ(scheduler.liveThreads(), 0u);

    // The same through the scripted decoder, counting the opens.
    testing::FakeAudioFileDecoder decoder;
    decoder.set(music("empty.wav"), testing::fakeFile({}));
    source.reset();
    errors.clear();
    make(decoder);
    source->setURL(music("empty.wav"));
    ASSERT_TRUE(source->start());
    scheduler.runReady();
    EXPECT_EQ(decoder.opens(music("empty.wav")), 1u);
    EXPECT_EQ(reportedErrors().size(), 1u);
}

// A file that goes away says so in the same words as a file missing at the start, whether it
// went before the thread opened it or while it played (the next pass cannot reopen it).
TEST_F(FileSourceTest, AFileDeletedBeforeOrWhileItPlaysEndsAsAMissingFile) {
    for (const bool whilePlaying : {false, true}) {
        SCOPED_TRACE(whilePlaying ? "deleted while it plays" : "deleted before the thread opens it");
        const auto path = writeFixture(folder.path(), "brief.wav", FixtureSpec{}, rampSamples(4800, 2));
        source.reset();
        errors.clear();
        make();
        source->setURL(path);
        ASSERT_TRUE(source->start());
        if (whilePlaying) {
            scheduler.runReady();
            scheduler.advance(2 * 20ms);
            ASSERT_GT(recorder.count(), 0u);
            ASSERT_TRUE(reportedErrors().empty());
        }
        std::filesystem::remove(path);
        scheduler.runReady();
        scheduler.advance(200ms);
        const auto reported = reportedErrors();
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0], SourceError::missingFile());
        EXPECT_EQ(reported[0].description(), "Audio file not found. Choose a track in Settings or with Choose file\u2026");
        EXPECT_FALSE(source->running());
    }
}

TEST_F(FileSourceTest, AReadErrorMidwayEndsPlaybackAfterTheFramesBeforeIt) {
    testing::FakeAudioFileDecoder decoder;
    auto file = testing::fakeFile(rampSamples(48000, 2));
    file.failReadAfterFrames = 4096 * 2;
    file.readError = "Input/output error";
    decoder.set(music("scratched.wav"), file);
    make(decoder);
    source->setURL(music("scratched.wav"));
    ASSERT_TRUE(source->start());
    scheduler.runReady();
    scheduler.advance(1s);
    // Two reads of 4096 sample frames make 8 whole frames; the third read fails.
    EXPECT_EQ(recorder.count(), 8u);
    const auto reported = reportedErrors();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].description(), "Could not read audio file: Input/output error");
    EXPECT_FALSE(source->running());
}

TEST_F(FileSourceTest, AClearedUrlEndsPlaybackWithMissingFileAtTheNextPass) {
    testing::FakeAudioFileDecoder decoder;
    decoder.set(music("a.wav"), testing::fakeFile(rampSamples(1000, 2)));
    make(decoder);
    source->setURL(music("a.wav"));
    ASSERT_TRUE(source->start());
    scheduler.runReady();
    source->setURL(std::nullopt);
    scheduler.advance(100ms);
    EXPECT_EQ(recorder.count(), 2u);
    const auto reported = reportedErrors();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].kind(), SourceError::Kind::missingFile);
}

TEST_F(FileSourceTest, ANewUrlPlaysFromTheNextPassOnTheSameTimeline) {
    testing::FakeAudioFileDecoder decoder;
    decoder.set(music("a.wav"), testing::fakeFile(rampSamples(1920, 2)));
    decoder.set(music("b.wav"), testing::fakeFile(rampSamples(960, 2, 5000)));
    make(decoder);
    source->setURL(music("a.wav"));
    const std::uint64_t t0 = clock.nowNs();
    ASSERT_TRUE(source->start());
    scheduler.runReady();
    source->setURL(music("b.wav"));
    scheduler.advance(60ms);
    const auto deliveries = recorder.deliveries();
    ASSERT_EQ(deliveries.size(), 4u);
    EXPECT_EQ(int16SamplesFromData(deliveries[1].frame)[0], rampValue(960));
    EXPECT_EQ(int16SamplesFromData(deliveries[2].frame)[0], rampValue(0, 5000));
    EXPECT_EQ(int16SamplesFromData(deliveries[3].frame)[0], rampValue(0, 5000));
    EXPECT_EQ(deliveries[3].mediaTimeNs, t0 + 3 * kPCMFrameDurationNs);
}

// A consumer that held the thread for 300 ms: the next frame is stamped now, with one log
// line, and the timeline runs on from there; no frame is skipped.
TEST_F(FileSourceTest, ATimelineMoreThan200MsBehindMovesToNowWithOneLogLine) {
    testing::FakeAudioFileDecoder decoder;
    decoder.set(music("a.wav"), testing::fakeFile(rampSamples(48000, 2)));
    testing::SystemLogCapture log;
    make(decoder);
    recorder.afterFrame = [this](std::size_t index) {
        if (index == 3) clock.advance(300ms);
    };
    source->setURL(music("a.wav"));
    const std::uint64_t t0 = clock.nowNs();
    ASSERT_TRUE(source->start());
    scheduler.runReady();
    scheduler.advance(3 * 20ms);  // frame 3 stalls; frame 4 follows at once
    scheduler.advance(20ms);
    const auto deliveries = recorder.deliveries();
    ASSERT_EQ(deliveries.size(), 6u);
    EXPECT_EQ(deliveries[3].mediaTimeNs, t0 + 3 * kPCMFrameDurationNs);
    EXPECT_EQ(deliveries[4].mediaTimeNs, t0 + 360'000'000);
    EXPECT_EQ(deliveries[5].mediaTimeNs, t0 + 380'000'000);
    EXPECT_EQ(int16SamplesFromData(deliveries[4].frame)[0], rampValue(4 * 960));
    const auto lines = log.matching("Velvane file source gap_ms=");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Velvane file source gap_ms=280.0 \xE2\x80\x94 advancing capture timeline");
}

// The stop/start cycles on virtual time are in paced_sources_test.cpp, for every paced source.
// The same fault on real threads and the real clock: stop and start race as fast as they can.
// Deliveries never overlap, the newest run's frames come from one thread on one timeline,
// and every older thread ends.
TEST(FileSourceThreadsTest, RacingStopAndStartNeverFeedsTwoThreads) {
    platform::testing::TempFolder folder;
    auto music = [&](const char* name) { return touched(folder.path() / name); };
    testing::FakeAudioFileDecoder decoder;
    decoder.set(music("a.wav"), testing::fakeFile(rampSamples(48000 * 10, 2)));
    testing::ThreadCounts counts;
    FrameRecorder recorder;
    FileAudioSource source(decoder, platform::systemHostClock(), std::make_unique<testing::CountingWaiter>(counts));
    source.onFrame = recorder.callback();
    source.setURL(music("a.wav"));
    for (int cycle = 0; cycle < 100; ++cycle) {
        ASSERT_TRUE(source.start());
        if (cycle % 3 == 0) std::this_thread::yield();
        source.stop();
    }
    ASSERT_TRUE(source.start());
    ASSERT_TRUE(counts.waitForEnded(100));
    const std::size_t before = recorder.count();
    ASSERT_TRUE(recorder.waitForCount(before + 10));
    EXPECT_EQ(counts.running(), 1u);
    source.stop();

    const auto deliveries = recorder.deliveries();
    const auto lastThread = deliveries.back().thread;
    for (std::size_t k = before; k < deliveries.size(); ++k) {
        EXPECT_EQ(deliveries[k].thread, lastThread);
        if (k > before) {
            EXPECT_GT(deliveries[k].mediaTimeNs, deliveries[k - 1].mediaTimeNs);
        }
    }
    EXPECT_FALSE(recorder.overlapped());
}

// A run that was stopped while its thread was still opening the file reports nothing, even
// when that open fails, and leaves the newer run alone.
TEST(FileSourceThreadsTest, AStoppedRunsLateErrorIsNotReported) {
    platform::testing::TempFolder folder;
    auto music = [&](const char* name) { return touched(folder.path() / name); };
    testing::FakeAudioFileDecoder decoder;
    auto broken = testing::fakeFile({});
    broken.openError = "Invalid data found when processing input";
    decoder.set(music("broken.mp3"), broken);
    decoder.set(music("good.wav"), testing::fakeFile(rampSamples(48000 * 10, 2)));
    decoder.hold(music("broken.mp3"));

    testing::ThreadCounts counts;
    FrameRecorder recorder;
    std::atomic<int> errors{0};
    FileAudioSource source(decoder, platform::systemHostClock(), std::make_unique<testing::CountingWaiter>(counts));
    source.onFrame = recorder.callback();
    source.onError = [&](const SourceError&) { ++errors; };
    source.setURL(music("broken.mp3"));
    ASSERT_TRUE(source.start());
    ASSERT_TRUE(decoder.waitUntilHeld(music("broken.mp3")));
    source.stop();
    source.setURL(music("good.wav"));
    ASSERT_TRUE(source.start());
    ASSERT_TRUE(recorder.waitForCount(3));
    decoder.release(music("broken.mp3"));
    ASSERT_TRUE(counts.waitForEnded(1));
    EXPECT_EQ(errors.load(), 0);
    EXPECT_TRUE(source.running());
    ASSERT_TRUE(recorder.waitForCount(6));
    EXPECT_EQ(int16SamplesFromData(recorder.deliveries()[0].frame)[0], rampValue(0));
}

}  // namespace
}  // namespace velvane::audio
