// Which sources run for the streaming channels, and the system-audio capture's start, stop,
// restart and recording-access outcomes, on virtual time with fake devices.

#include "engine/helpers/engine_test_access.h"
#include "engine/helpers/sources_fixture.h"

#include "audio/capture/system_audio_capture_error.h"
#include "audio/core/sound_server.h"
#include "engine/engine_timers.h"
#include "engine/helpers/channels.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace velvane::engine {
namespace {

using namespace std::chrono_literals;
using audio::testing::fakeFile;
using protocol::VelvaneAudioSource;
using protocol::VelvaneChannel;
using testing::SourcesFixture;

using testing::kBlue;
using testing::kGreen;
using testing::kRed;

// Samples are interleaved stereo, two per frame, so silence(4800) holds 9600 zeros. The tests here
// check which sources run and what is reported, not how anything sounds.
std::vector<std::int16_t> silence(std::size_t frames) { return std::vector<std::int16_t>(frames * 2, 0); }

// GoogleTest builds a new fixture for each test, so nothing carries over between them. Tests that
// must act before prepareLive(), or that need free-running source threads, use plain TEST with a
// SourcesFixture of their own.
class SourcesRuntime : public ::testing::Test {
protected:
    void SetUp() override { s.prepareLive(); }

    // This is the engine's own record of the player, which is separate from the source object's
    // running(). Tests check both, so a record that disagrees with the object shows up.
    bool trackRunning(const protocol::Uuid& id) {
        return s.f.read([&](HostEngine& e) { return e.channels().sources().testTrackPlayerRunning(id); });
    }
    // The shared pointer lets a test go on asking a source about its state after the engine has
    // stopped it. A stopped track still has its source here, which the switching test relies on
    // when it dereferences the result.
    std::shared_ptr<audio::FileAudioSource> trackSource(const protocol::Uuid& id) {
        return s.f.read([&](HostEngine& e) { return e.channels().sources().testTrackSource(id); });
    }

    SourcesFixture s;
};

// Players belong to the track, not to the channel: two channels on the same id share one player,
// and it runs as long as at least one of them streams.
TEST_F(SourcesRuntime, TwoChannelsOnOneTestTrackRunOnePlayerUntilBothStop) {
    const auto track = s.addTestTrack("Tone", s.makeFile("tone.wav", fakeFile(silence(4800))));
    s.setChannel(kRed, VelvaneAudioSource::testTrack(track));
    s.setChannel(kGreen, VelvaneAudioSource::testTrack(track));
    s.start(kRed);
    s.start(kGreen);
    // The starts are posted, so the source's state is checked only after the due work has run.
    s.f.runDue();
    EXPECT_EQ(s.f.read([](HostEngine& e) { return e.channels().sources().testTrackPlayerCount(); }), 1u);
    auto source = trackSource(track);
    ASSERT_TRUE(source);
    EXPECT_TRUE(source->running());
    // A start made again for the second channel would show here as a second thread.
    EXPECT_EQ(source->threadCount(), 1u);

    // Green still streams the track, so red's stop must not take the shared player down.
    s.stop(kRed);
    s.f.runDue();
    EXPECT_TRUE(trackRunning(track));
    EXPECT_TRUE(source->running());

    s.stop(kGreen);
    s.f.runDue();
    EXPECT_FALSE(trackRunning(track));
    EXPECT_FALSE(source->running());
}

// Reconciling compares what the channels want with what already runs. A change of source moves the
// run to the new track, and a repeat with nothing changed does nothing.
TEST_F(SourcesRuntime, SwitchingTracksStopsOneAndStartsTheOtherAndReconcilingAgainStartsNothing) {
    const auto first = s.addTestTrack("One", s.makeFile("one.wav", fakeFile(silence(4800))));
    const auto second = s.addTestTrack("Two", s.makeFile("two.wav", fakeFile(silence(4800))));
    s.setChannel(kBlue, VelvaneAudioSource::testTrack(first));
    s.start(kBlue);
    s.f.runDue();
    // Blue is not stopped first: setting the source of a streaming channel has to end the old
    // track and begin the new one by itself.
    s.f.onMain([&](HostEngine& e) { e.channels().setSource(VelvaneAudioSource::testTrack(second), kBlue); });
    s.f.runDue();
    EXPECT_FALSE(trackRunning(first));
    EXPECT_FALSE(trackSource(first)->running());
    EXPECT_TRUE(trackRunning(second));
    auto source = trackSource(second);
    EXPECT_TRUE(source->running());

    // Two calls in a row, with no change between them, must leave the one run of the second track
    // alone.
    s.f.onMain([](HostEngine& e) {
        e.channels().reconcileSources();
        e.channels().reconcileSources();
    });
    s.f.runDue();
    EXPECT_EQ(source->threadCount(), 1u) << "no second run";
    EXPECT_TRUE(source->running());
    EXPECT_FALSE(trackSource(first)->running());
    // No channel uses the chosen file or system audio here, so neither may have been started along
    // the way.
    EXPECT_EQ(s.f.state().party.fileChosenRunning, false);
    EXPECT_EQ(s.tap.starts, 0);
}

// Nothing runs the queue between start and stop, so both are waiting when runDue() is called. If
// they ran in the wrong order, the source would be left playing with no channel using it.
TEST_F(SourcesRuntime, ChosenFileStartAndStopRunInOrderOnTheSourcesQueue) {
    const auto file = s.makeFile("song.wav", fakeFile(silence(4800)));
    s.chooseFile(file);
    s.setChannel(kRed, VelvaneAudioSource::chosenFile());
    s.start(kRed);
    // The flag follows the request and not the source: it is already true here, before runDue()
    // has let the start run.
    EXPECT_TRUE(s.f.state().party.fileChosenRunning) << "set when the start is posted";
    s.stop(kRed);
    EXPECT_FALSE(s.f.state().party.fileChosenRunning);
    s.f.runDue();
    auto source = s.f.read([](HostEngine& e) { return e.channels().sources().chosenFileSource(kRed); });
    EXPECT_FALSE(source->running()) << "the stop ran after the start";
    EXPECT_EQ(source->url(), file);
    // Checked again after the queue has run, because the late start must not set the flag back to
    // true.
    EXPECT_FALSE(s.f.state().party.fileChosenRunning);
}

// The sync check starts and stops at once, so its checks need no runDue(), unlike those for the
// file sources and the Crowd Queue player.
TEST_F(SourcesRuntime, SyncCheckAndCrowdQueueFollowTheChannels) {
    s.setChannel(kGreen, VelvaneAudioSource::syncCheck());
    s.start(kGreen);
    EXPECT_TRUE(s.f.state().channels.syncCheckRunning);
    auto click = s.f.read([](HostEngine& e) { return e.channels().syncCheckSource(); });
    EXPECT_TRUE(click->running());
    s.stop(kGreen);
    EXPECT_FALSE(s.f.state().channels.syncCheckRunning);
    EXPECT_FALSE(click->running());

    // The Crowd Queue runs without a folder only when a channel streams it; set it directly.
    s.setChannel(kBlue, VelvaneAudioSource::crowdQueue());
    // Editing isStreaming directly goes past startChannel(), so nothing reconciles by itself and
    // the call has to be made by hand. Index 2 is blue.
    s.f.onMain([](HostEngine& e) {
        e.edit(StateGroup::channels, [](HostPublishedState& st) { st.channels.channels[2].isStreaming = true; });
        e.channels().reconcileSources();
    });
    EXPECT_TRUE(s.f.state().party.crowdQueueRunning);
    s.f.runDue();
    auto player = s.f.read([](HostEngine& e) { return e.channels().crowdQueuePlayer(); });
    EXPECT_TRUE(player->running());
    // A song that cannot be read: the player moves on, the Crowd Queue keeps running.
    player->onSongError("/music/broken.mp3", audio::SourceError::unreadable("bad data"));
    s.f.runDue();
    // The text has no channel name in front, unlike the "BLUE stopped:" of a failed run, because
    // no channel stops for one bad song.
    EXPECT_EQ(s.f.state().status.lastError, "Could not read audio file: bad data");
    EXPECT_TRUE(s.f.state().party.crowdQueueRunning);
    // With nothing queued the player waits for a song.
    EXPECT_EQ(s.f.read([](HostEngine& e) { return EngineTestAccess::nextCrowdQueueURL(e); }), std::nullopt);
}

// --- System-audio capture ---

// A Crowd Queue or sync-check run ended by an error (its thread failed: the player has no
// song to move on to) stops the channel that streams it and says why; the source is stopped
// with it, so no channel shows a dead source as streaming.
TEST_F(SourcesRuntime, ACrowdQueueOrClickRunEndedByAnErrorStopsItsChannel) {
    // The two running flags live in different parts of the published state, party and channels, so
    // each case brings its own way to read its flag and to fetch its source.
    struct Case {
        VelvaneAudioSource source;
        std::function<std::shared_ptr<audio::PacedSource>(HostEngine&)> object;
        std::function<bool(const HostPublishedState&)> runningFlag;
    };
    const Case cases[] = {
        {VelvaneAudioSource::crowdQueue(), [](HostEngine& e) { return e.channels().crowdQueuePlayer(); },
         [](const HostPublishedState& st) { return st.party.crowdQueueRunning; }},
        {VelvaneAudioSource::syncCheck(), [](HostEngine& e) { return e.channels().syncCheckSource(); },
         [](const HostPublishedState& st) { return st.channels.syncCheckRunning; }},
    };
    // Both cases use blue in the same fixture, so the first has to leave it stopped for the second
    // to begin from a channel that is not streaming.
    for (const auto& c : cases) {
        s.setChannel(kBlue, c.source);
        s.f.onMain([](HostEngine& e) {
            e.edit(StateGroup::channels, [](HostPublishedState& st) { st.channels.channels[2].isStreaming = true; });
            e.channels().reconcileSources();
        });
        s.f.runDue();
        auto source = s.f.read(c.object);
        // These are asserted before the error, since the checks for "not running" below would
        // otherwise also pass for a source that never started.
        ASSERT_TRUE(source->running()) << c.source.title();
        ASSERT_TRUE(c.runningFlag(s.f.state()));

        // The callback is called directly and the source object itself is still running, so its
        // running() turning false below shows that the engine stopped it.
        source->onError(audio::SourceError::failed("the frame consumer failed"));
        s.f.runDue();
        const auto state = s.f.state();
        EXPECT_FALSE(state.channels.channels[2].isStreaming) << c.source.title();
        // One reason appears in two forms: "BLUE stopped: reason" in the status, and "BLUE
        // (reason)" as the detail of the last party event.
        EXPECT_EQ(state.status.lastError, "BLUE stopped: the frame consumer failed") << c.source.title();
        EXPECT_EQ(state.logs.partyEvents.back().detail, "BLUE (the frame consumer failed)") << c.source.title();
        EXPECT_FALSE(c.runningFlag(state)) << c.source.title();
        EXPECT_FALSE(source->running()) << c.source.title();
    }
}

// Three requests reach the capture before it has reported: two channel starts and one explicit
// reconcile. A start already in flight has to count as running, or each of them could open another
// stream.
TEST_F(SourcesRuntime, TwoStartsWhileTheCaptureIsStillStartingOpenOneStream) {
    s.setChannel(kRed, VelvaneAudioSource::system());
    s.setChannel(kGreen, VelvaneAudioSource::system());
    s.start(kRed);
    s.start(kGreen);  // the first start has not reported yet
    s.f.onMain([](HostEngine& e) { e.channels().reconcileSources(); });
    s.f.runDue();
    EXPECT_EQ(s.tap.starts, 1);
    EXPECT_TRUE(s.tap.running);
    EXPECT_TRUE(s.f.state().channels.systemCaptureRunning);
}

// A stop that arrives during a start does not cancel it. The start still goes through to the tap
// and the stop then ends it, so the result follows the last request.
TEST_F(SourcesRuntime, ACaptureStillStartingWhenItsChannelStopsEndsStopped) {
    s.setChannel(kRed, VelvaneAudioSource::system());
    s.start(kRed);
    s.stop(kRed);
    s.f.runDue();
    // The start did reach the tap, hence the count of one, although the capture ends up stopped.
    EXPECT_EQ(s.tap.starts, 1);
    EXPECT_FALSE(s.tap.running);
    EXPECT_FALSE(s.f.state().channels.systemCaptureRunning);
    auto capture = s.f.read([](HostEngine& e) { return e.channels().sources().capture().capture(); });
    EXPECT_FALSE(capture->isRunning());

    // Stopped and started again before the first start reported: it ends running, once.
    s.start(kRed);
    s.stop(kRed);
    s.start(kRed);
    s.f.runDue();
    // The count runs on from the first half: one start there and two here make three. Only the
    // last one is left running.
    EXPECT_EQ(s.tap.starts, 3);
    EXPECT_TRUE(s.tap.running);
    EXPECT_TRUE(s.f.state().channels.systemCaptureRunning);
    // The in-flight mark has to clear once the last start has reported, even with a stop in
    // between.
    EXPECT_FALSE(s.f.read([](HostEngine& e) { return e.channels().sources().capture().startInFlight(); }));
}

// The kind of failure decides what is shown. An unreachable server sets the blocked state with its
// advice, a plain failure sets only the error, and a start that succeeds leaves neither the block
// nor the advice.
TEST_F(SourcesRuntime, CaptureStartFailuresSetTheBlockedStateOrTheError) {
    s.setChannel(kRed, VelvaneAudioSource::system());
    s.tap.failStartWith = audio::SystemAudioTapFailure{audio::SystemAudioTapFailure::Kind::serverUnreachable,
                                                       audio::soundServerUnreachableText("Connection refused")};
    s.start(kRed);
    s.f.runDue();
    auto state = s.f.state();
    EXPECT_FALSE(state.channels.systemCaptureRunning);
    EXPECT_TRUE(state.channels.permissionMissing);
    EXPECT_FALSE(state.channels.permissionNeedsRelaunch);
    EXPECT_EQ(state.channels.recordingAdvice, audio::soundServerUnreachableText("Connection refused"));
    EXPECT_TRUE(state.channels.channels[0].isStreaming) << "the banner, not the channel, shows the block";

    // The failed start left the channel streaming, so it is stopped before a new start asks for
    // the capture again.
    s.stop(kRed);
    s.tap.failStartWith = audio::SystemAudioTapFailure{audio::SystemAudioTapFailure::Kind::failed, "Server busy"};
    s.start(kRed);
    s.f.runDue();
    state = s.f.state();
    // The block from the first failure must not outlast it: this failure is of another kind and is
    // reported through lastError instead.
    EXPECT_FALSE(state.channels.permissionMissing);
    EXPECT_FALSE(state.channels.systemCaptureRunning);
    EXPECT_TRUE(state.status.lastError.has_value());

    s.stop(kRed);
    // With no failure set the fake tap starts normally, which shows that the earlier failures
    // leave nothing behind that prevents a later start.
    s.tap.failStartWith.reset();
    s.start(kRed);
    s.f.runDue();
    state = s.f.state();
    EXPECT_TRUE(state.channels.systemCaptureRunning);
    EXPECT_FALSE(state.channels.permissionMissing);
    EXPECT_TRUE(state.channels.recordingAdvice.empty());
}

TEST_F(SourcesRuntime, ACaptureThatStopsByItselfShowsWhy) {
    s.setChannel(kRed, VelvaneAudioSource::system());
    s.start(kRed);
    s.f.runDue();
    ASSERT_TRUE(s.tap.running);
    // The handlers are copied before the call, so the callback being run stays valid even if the
    // tap's own set is replaced while the stop is handled.
    auto handlers = s.tap.handlers;
    handlers.onStopped(audio::SystemAudioTapFailure{audio::SystemAudioTapFailure::Kind::failed, "Server went away"});
    s.f.runDue();
    const auto state = s.f.state();
    EXPECT_FALSE(state.channels.systemCaptureRunning);
    // An assertion rather than an expectation, because the next lines dereference the alert.
    ASSERT_TRUE(state.status.captureAlert);
    // rfind with position 0 looks only at the start of the string, so a result of 0 means that the
    // alert begins with this prefix.
    EXPECT_EQ(state.status.captureAlert->rfind("Capture stopped: ", 0), 0u) << *state.status.captureAlert;
    // The alert is exactly the prefix followed by lastError, so the two can't give different
    // reasons.
    EXPECT_EQ("Capture stopped: " + *state.status.lastError, *state.status.captureAlert);
}

// The watchdog acts only when the last frame is more than 2 s old. At the 2.0 s tick the age is
// exactly the limit and nothing happens; at 2.5 s it is past it.
TEST_F(SourcesRuntime, AStallRestartsTheEnginesOwnCaptureOnce) {
    s.setChannel(kRed, VelvaneAudioSource::system());
    s.start(kRed);
    s.f.runDue();
    ASSERT_TRUE(s.f.state().channels.systemCaptureRunning);
    // The parked pacer delivers nothing: its last frame is the start time. The watchdog's
    // tick at 2.0 s finds it healthy, the one at 2.5 s restarts it.
    s.f.advance(2000ms);
    EXPECT_EQ(s.tap.starts, 1);
    EXPECT_FALSE(s.f.state().status.captureAlert);
    s.f.advance(500ms);
    // The restart adds one stop and one start to the tap's counts, so the stalled stream is closed
    // and not left open beside the new one.
    EXPECT_EQ(s.tap.starts, 2);
    EXPECT_EQ(s.tap.stops, 1);
    EXPECT_TRUE(s.tap.running);
    EXPECT_EQ(s.f.state().status.captureAlert, kCaptureRestartedAlert);
    EXPECT_TRUE(s.f.state().channels.systemCaptureRunning);
    // The restarted capture's clock starts again: no second restart within 2 s.
    s.f.advance(1500ms);
    // This is 4.0 s after the first start but only 1.5 s after the restart at 2.5 s. Measured from
    // the first start, the capture would look stalled and be restarted again.
    EXPECT_EQ(s.tap.starts, 2);
}

// A recheck asks the probe again and updates the flag and advice. It starts the capture only if
// access was blocked, is now granted, and a channel is streaming system audio.
TEST_F(SourcesRuntime, RecheckOnActivation) {
    // No blocked state: the quick check only marks the permission missing; nothing starts.
    s.setChannel(kRed, VelvaneAudioSource::system());
    {
        // The answer is shared with the probe, so it is changed under the mutex. The inner block
        // releases the lock before the recheck below leads to the probe being asked.
        std::lock_guard lock(s.probeMutex);
        s.probeAnswer = {audio::ScreenCaptureAccess::missing, audio::noOutputDeviceText()};
    }
    s.f.onMain([](HostEngine& e) { e.channels().recheckScreenCapturePermission(); });
    s.f.runDue();
    auto state = s.f.state();
    EXPECT_TRUE(state.channels.permissionMissing);
    EXPECT_EQ(state.channels.recordingAdvice, audio::noOutputDeviceText());
    // Red has system audio as its source but is not streaming, so there is nothing to start.
    EXPECT_EQ(s.tap.starts, 0);

    // Granted while blocked and a channel streams system audio: the capture starts.
    s.f.onMain([](HostEngine& e) {
        // Only the flag is edited and nothing is reconciled, so the start counted below comes from
        // the recheck and not from this edit.
        e.edit(StateGroup::channels, [](HostPublishedState& st) { st.channels.channels[0].isStreaming = true; });
    });
    {
        std::lock_guard lock(s.probeMutex);
        s.probeAnswer = {audio::ScreenCaptureAccess::granted, {}};
    }
    s.f.onMain([](HostEngine& e) { e.channels().recheckScreenCapturePermission(); });
    s.f.runDue();
    state = s.f.state();
    EXPECT_FALSE(state.channels.permissionMissing);
    EXPECT_EQ(s.tap.starts, 1);
    EXPECT_TRUE(state.channels.systemCaptureRunning);

    // Granted with no flag set: nothing more.
    s.f.onMain([](HostEngine& e) { e.channels().recheckScreenCapturePermission(); });
    s.f.runDue();
    EXPECT_EQ(s.tap.starts, 1);
    // One probe for each recheck: missing, granted, granted. Neither preparing the engine nor
    // starting the capture added one of its own.
    EXPECT_EQ(s.probes, 3);
}

// This can't use the SourcesRuntime fixture: the path has to be in the stored settings before
// prepareLive() restores them, and SetUp() would already have prepared the engine.
TEST(SourcesPrepare, TheRestoredChosenFileIsWhatAChannelGivenTheChosenFilePlays) {
    SourcesFixture s;
    const auto file = s.makeFile("saved.wav", fakeFile(silence(960)));
    ASSERT_TRUE(s.f.defaults->set("velvane.chosenFilePath", file.string()).ok());
    s.prepareLive();
    EXPECT_EQ(s.f.state().party.chosenFileURL, file);
    // Choosing the source is enough to get green playing, as no separate start follows.
    s.f.onMain([](HostEngine& e) { e.channels().chooseSource(VelvaneAudioSource::chosenFile(), kGreen); });
    s.f.runDue();
    // Green is given the restored path as its own file, apart from the party-wide chosenFileURL
    // checked above.
    EXPECT_EQ(s.f.state().channels.channels[1].file, file);
    auto source = s.f.read([](HostEngine& e) { return e.channels().sources().chosenFileSource(kGreen); });
    EXPECT_EQ(source->url(), file);
    EXPECT_TRUE(source->running());
}

// A file chosen for one channel is that channel's own: another channel that plays the chosen
// file keeps its file, its title and its run; only the chosen channel's change is logged.
TEST_F(SourcesRuntime, AFileChosenForOneChannelLeavesAnotherChannelsFileAlone) {
    const auto first = s.makeFile("First Song.wav", fakeFile(silence(4800)));
    const auto second = s.makeFile("Second Song.wav", fakeFile(silence(4800)));
    // The file is stored for the channel first, then the channel is pointed at it. A failed ASSERT
    // returns only from the inner lambda: it skips chooseSource(), but the test body goes on.
    auto choose = [&](const std::filesystem::path& file, VelvaneChannel channel) {
        s.f.onMain([&](HostEngine& e) {
            ASSERT_TRUE(e.tracks().chooseFile(file, channel));
            e.channels().chooseSource(VelvaneAudioSource::chosenFile(), channel);
        });
        s.f.runDue();
    };
    auto source = [&](VelvaneChannel channel) {
        return s.f.read([&](HostEngine& e) { return e.channels().sources().chosenFileSource(channel); });
    };
    auto title = [&](VelvaneChannel channel) {
        return s.f.read([&](HostEngine& e) {
            return e.channels().sourceTitle(e.state().channels.channels[protocol::rawValue(channel)]);
        });
    };
    choose(first, kRed);
    auto red = source(kRed);
    ASSERT_TRUE(red->running());
    EXPECT_EQ(red->url(), first);
    // Red's thread count and the length of the party log are noted before green chooses, so that
    // later changes can be told from what red's own start caused.
    const auto redThreads = red->threadCount();
    const auto eventsBefore = s.f.state().logs.partyEvents.size();

    choose(second, kGreen);
    const auto state = s.f.state();
    EXPECT_TRUE(state.channels.channels[0].isStreaming);
    EXPECT_TRUE(state.channels.channels[1].isStreaming);
    // Titles are the file names without the extension: "First Song.wav" shows as "First Song".
    EXPECT_EQ(title(kRed), "First Song");
    EXPECT_EQ(title(kGreen), "Second Song");
    EXPECT_EQ(red->url(), first);
    EXPECT_TRUE(red->running());
    EXPECT_EQ(red->threadCount(), redThreads) << "red's run goes on untouched";
    EXPECT_EQ(source(kGreen)->url(), second);
    EXPECT_TRUE(source(kGreen)->running());
    // The stored setting is the last chosen file; red's channel still names its own.
    EXPECT_EQ(state.party.chosenFileURL, second);
    EXPECT_EQ(s.f.defaults->string("velvane.chosenFilePath"), std::optional(second.string()));
    EXPECT_EQ(state.channels.channels[0].file, first);
    // Only events added since green's choice are looked at, since the earlier ones rightly name
    // red. A result of npos means that the detail does not begin with "RED".
    for (std::size_t i = eventsBefore; i < state.logs.partyEvents.size(); ++i) {
        EXPECT_EQ(state.logs.partyEvents[i].detail.rfind("RED", 0), std::string::npos)
            << state.logs.partyEvents[i].kind << " " << state.logs.partyEvents[i].detail;
    }

    // A new file for red itself restarts red's run with it; green plays on.
    const auto greenThreads = source(kGreen)->threadCount();
    // There is no chooseSource() here: red already plays the chosen file, so a new file alone has
    // to restart it.
    s.f.onMain([&](HostEngine& e) { ASSERT_TRUE(e.tracks().chooseFile(second, kRed)); });
    s.f.runDue();
    // The pointer is the one fetched before the change, so the same source object was given the
    // new file and was not replaced.
    EXPECT_EQ(red->url(), second);
    EXPECT_TRUE(red->running());
    EXPECT_EQ(source(kGreen)->threadCount(), greenThreads);
    EXPECT_EQ(s.f.state().logs.partyEvents.back().detail, "RED \u2192 Second Song");
}

// --- A file that cannot be played ---

TEST(SourcesFaults, AFileThatCannotBeDecodedWhenItsChannelStartsIsReportedAndTheChannelStops) {
    // With free threads the source opens its file on a real thread while the engine's time stays
    // virtual. The failure arrives at no fixed point, so the test waits for it instead of relying
    // on runDue() alone.
    SourcesFixture s({testing::Timing::virtualTime, testing::SourceThreads::free});
    s.prepareLive();
    auto broken = fakeFile(silence(4800));
    // The samples are fine; this text makes the fake decoder fail when it opens the file.
    broken.openError = "Invalid data found when processing input";
    const auto file = s.makeFile("broken.mp3", broken);
    s.chooseFile(file);
    s.setChannel(kGreen, VelvaneAudioSource::chosenFile());
    s.start(kGreen);
    // The start itself succeeds; the file fails on the source's own thread.
    ASSERT_TRUE(s.f.waitUntil([&] { return s.f.state().status.lastError.has_value(); }));
    // The wait ends as soon as lastError is set, so work still due is run before the other fields
    // are checked.
    s.f.runDue();
    const auto state = s.f.state();
    EXPECT_EQ(state.status.lastError,
              "GREEN stopped: broken.mp3: Could not read audio file: Invalid data found when processing input");
    EXPECT_FALSE(state.channels.channels[1].isStreaming);
    EXPECT_FALSE(state.party.fileChosenRunning);
    // The general status line shows the same sentence as lastError.
    EXPECT_EQ(state.status.status, *state.status.lastError);
    EXPECT_EQ(state.logs.partyEvents.back().kind, "channel-stop");
    EXPECT_EQ(state.logs.partyEvents.back().detail,
              "GREEN (broken.mp3: Could not read audio file: Invalid data found when processing input)");
}

// A chosen file deleted while its channel plays: the channel stops, and the header, the party
// log and the day log each name the channel, the file and why; START does not play it again.
TEST(SourcesFaults, AChosenFileDeletedWhilePlayingStopsItsChannelSayingWhich) {
    SourcesFixture s({testing::Timing::virtualTime, testing::SourceThreads::free});
    s.prepareLive();
    const auto file = s.makeFile("Night Drive.mp3", fakeFile(silence(4800)));
    s.chooseFile(file);
    s.setChannel(kRed, VelvaneAudioSource::chosenFile());
    s.start(kRed);
    const auto source = s.f.read([](HostEngine& e) { return e.channels().sources().chosenFileSource(kRed); });
    // Waits until playback has really begun, so that the removal hits a running source and not one
    // still opening its file.
    ASSERT_TRUE(s.f.waitUntil([&] { return source->running(); }));
    std::filesystem::remove(file);
    // The file is gone from both the disk and the fake decoder, so neither a check of the path nor
    // a new open can find it.
    s.decoder->remove(file);
    ASSERT_TRUE(s.f.waitUntil([&] { return s.f.state().status.lastError.has_value(); }));
    s.f.runDue();

    const std::string why = "Night Drive.mp3: " + audio::SourceError::missingFile().description();
    auto state = s.f.state();
    EXPECT_FALSE(state.channels.channels[0].isStreaming);
    EXPECT_EQ(state.status.lastError, "RED stopped: " + why);
    ASSERT_FALSE(state.logs.partyEvents.empty());
    EXPECT_EQ(state.logs.partyEvents.back().kind, "channel-stop");
    EXPECT_EQ(state.logs.partyEvents.back().detail, "RED (" + why + ")");
    ASSERT_EQ(s.f.countLog("channel stop channel=RED "), 1u);
    for (const auto& line : s.f.logLines()) {
        if (line.rfind("channel stop channel=RED ", 0) != 0) continue;
        // The line must end with the file and the reason. The size is compared first because the
        // subtraction is unsigned and would wrap round for a line shorter than the tail.
        const std::string tail = " file=" + file.string() + " reason=" + why;
        EXPECT_TRUE(line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0) << line;
    }

    // START again: refused with the reason, nothing starts and no second stop is logged.
    s.start(kRed);
    s.f.runDue();
    state = s.f.state();
    EXPECT_FALSE(state.channels.channels[0].isStreaming);
    // A refused start gives only the reason, with no "RED stopped:" in front, since nothing was
    // playing.
    EXPECT_EQ(state.status.lastError, audio::SourceError::missingFile().description());
    EXPECT_EQ(state.logs.partyEvents.back().kind, "channel-stop");
    // The count is still the one from the first start, so the refused one was not logged as a
    // start.
    EXPECT_EQ(s.f.countLog("channel start channel=RED"), 1u);
}

TEST(SourcesFaults, ATestTrackThatFailsStopsItsChannelsAndIsNotOfferedUntilItsFileChanges) {
    SourcesFixture s({testing::Timing::virtualTime, testing::SourceThreads::free});
    s.prepareLive();
    auto broken = fakeFile(silence(4800));
    broken.openError = "not a regular file";
    const auto track = s.addTestTrack("Broken", s.makeFile("broken.wav", broken));
    // Red and blue share the track's one player, so a single failure has to stop both channels.
    s.setChannel(kRed, VelvaneAudioSource::testTrack(track));
    s.setChannel(kBlue, VelvaneAudioSource::testTrack(track));
    s.start(kRed);
    s.start(kBlue);
    ASSERT_TRUE(s.f.waitUntil([&] { return s.f.state().status.lastError.has_value(); }));
    s.f.runDue();
    auto state = s.f.state();
    // The header joins both channels in one sentence, while the day log checked below has a line
    // for each.
    EXPECT_EQ(state.status.lastError, "RED and BLUE stopped: broken.wav: Could not read audio file: not a regular file");
    EXPECT_FALSE(state.channels.channels[0].isStreaming);
    EXPECT_FALSE(state.channels.channels[2].isStreaming);
    EXPECT_EQ(s.f.countLog("channel stop channel=RED source=Broken file="), 1u);
    EXPECT_EQ(s.f.countLog("channel stop channel=BLUE source=Broken file="), 1u);

    // The start chooser and the source menu no longer offer it, and START says why.
    const auto choices = [&] { return s.f.read([](HostEngine& e) { return e.tracks().testTrackChoices(); }); };
    EXPECT_TRUE(choices().empty());
    s.start(kRed);
    s.f.runDue();
    state = s.f.state();
    EXPECT_FALSE(state.channels.channels[0].isStreaming);
    // "Cannot play" marks a start that was refused, as opposed to the "stopped" of a channel that
    // was streaming.
    EXPECT_EQ(state.status.lastError, "RED cannot play broken.wav: Could not read audio file: not a regular file");
    // Once the file changes it is offered again.
    std::ofstream(s.f.read([&](HostEngine& e) { return e.state().party.testTracks[0].path; })) << "a new file";
    // The temporary stream above is closed at the end of its statement, so the new contents are on
    // disk before the choices are read.
    ASSERT_EQ(choices().size(), 1u);
    EXPECT_EQ(choices()[0].first, track);

    // A missing file: the channel stops, saying so.
    s.f.onMain([](HostEngine& e) {
        // The old error is cleared so that the last check can only pass on text set by the failure
        // below.
        e.edit(StateGroup::status, [](HostPublishedState& st) { st.status.lastError.reset(); });
        e.edit(StateGroup::channels, [](HostPublishedState& st) { st.channels.channels[0].isStreaming = true; });
    });
    s.f.onMain([&](HostEngine& e) {
        // The failure is reported directly on the main queue and shows without runDue(). Blue is
        // no longer streaming, so only red is named.
        e.channels().sources().failed(VelvaneAudioSource::testTrack(track), audio::SourceError::missingFile());
    });
    state = s.f.state();
    EXPECT_FALSE(state.channels.channels[0].isStreaming);
    EXPECT_EQ(state.status.lastError, "RED stopped: broken.wav: " + audio::SourceError::missingFile().description());
}

}  // namespace
}  // namespace velvane::engine
