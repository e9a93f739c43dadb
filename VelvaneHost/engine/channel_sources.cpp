/*
 * Brings the running audio sources in line with the published channels. Each reconcile pass
 * compares what the channels want with a record of what was started, then starts or stops the
 * difference, mostly as jobs on the sources queue. The record changes when a job is posted, not
 * when it has run, so a second pass does not post it again. Outcomes come back to the main queue
 * through weak handles, and failed() corrects the record before the channels are told. Frames skip
 * the main queue and go through the gate.
 */
#include "engine/channel_sources.h"

#include "audio/ffmpeg/ffmpeg_audio_file_decoder.h"
#include "audio/playback/click_player.h"
#include "audio/sources/crowd_queue_player.h"
#include "audio/sources/file_audio_source.h"
#include "audio/sources/sync_check_click_source.h"
#include "engine/engine_core.h"
#include "engine/send_path.h"
#include "engine/source_frame_gate.h"
#include "extras/local_folder_source.h"

#include <algorithm>
#include <utility>

namespace velvane::engine {
namespace {

using audio::SourceError;
using protocol::VelvaneAudioSource;

// The environment's source decoder wins over its file decoder. The fallback pointer has no owner
// behind it, so dropping the last copy never deletes the process-wide object.
std::shared_ptr<const audio::AudioFileDecoder> sourceDecoder(const HostEngineEnvironment& env) {
    if (env.sourceDecoder) return env.sourceDecoder;
    if (env.fileDecoder) return env.fileDecoder;
    // The process-wide decoder lives as long as the process.
    return std::shared_ptr<const audio::AudioFileDecoder>(std::shared_ptr<void>{}, &audio::ffmpegAudioFileDecoder());
}

// The file of a test track: its entry's path when that file exists.
std::optional<std::filesystem::path> testTrackFile(const std::vector<HostTestTrack>& tracks, const protocol::Uuid& id) {
    auto it = std::find_if(tracks.begin(), tracks.end(), [&](const HostTestTrack& t) { return t.id == id; });
    if (it == tracks.end()) return std::nullopt;
    // With an error code the check does not throw: a path that cannot be examined counts as a
    // missing file.
    std::error_code error;
    if (!std::filesystem::exists(it->path, error)) return std::nullopt;
    return std::filesystem::path(it->path);
}

}  // namespace

// --- SourceTable ---

std::shared_ptr<audio::PacedSource> SourceTable::find(const VelvaneAudioSource& source) const {
    platform::MutexLock lock(mutex_);
    auto it = sources_.find(source);
    // The caller gets its own reference, so the source stays alive even if its entry is erased
    // right after the lock is released.
    return it == sources_.end() ? nullptr : it->second;
}

void SourceTable::put(const VelvaneAudioSource& key, std::shared_ptr<audio::PacedSource> source) {
    platform::MutexLock lock(mutex_);
    sources_[key] = std::move(source);
}

void SourceTable::erase(const VelvaneAudioSource& key) {
    platform::MutexLock lock(mutex_);
    sources_.erase(key);
}

std::vector<std::pair<VelvaneAudioSource, std::shared_ptr<audio::PacedSource>>> SourceTable::entries() const {
    platform::MutexLock lock(mutex_);
    // A copy, so callers can call into the sources without holding the mutex.
    return {sources_.begin(), sources_.end()};
}

double SourceTable::sampleRate(const VelvaneAudioSource& source) const {
    // find() has released the mutex by the time the source is asked for its rate, and the local
    // reference keeps the source alive meanwhile.
    const auto found = find(source);
    return found ? found->nativeRate() : audio::kPCMSampleRate;
}

std::function<double(const VelvaneAudioSource&)> sampleRateReader(const std::shared_ptr<const SourceTable>& table) {
    return [weak = std::weak_ptr<const SourceTable>(table)](const VelvaneAudioSource& source) {
        const auto sources = weak.lock();
        return sources ? sources->sampleRate(source) : audio::kPCMSampleRate;
    };
}

// --- ChannelSources ---

ChannelSources::ChannelSources(EngineCore& engine, std::shared_ptr<SourceTable> table, SendPath& sendPath,
                               Channels& channels, Crowd& crowd, std::shared_ptr<audio::ClickPlayer> click)
    : engine_(engine),
      table_(std::move(table)),
      channels_(channels),
      crowd_(crowd),
      click_(std::move(click)),
      main_(engine.mainQueue()),
      sources_(engine.queues().sources),
      decoder_(sourceDecoder(engine.environment())),
      // Straight to the send path on the audio queue. The gate is closed before the send path
      // goes, so a frame never finds it gone.
      gate_(std::make_shared<SourceFrameGate>(
          engine.queues().audio,
          [&sendPath](const VelvaneAudioSource& source, std::span<const std::uint8_t> pcm, std::uint64_t mediaTimeNs) {
              sendPath.sendFrame(source, pcm, mediaTimeNs);
          })),
      capture_(engine, [this] { reconcileCapture(); }) {
    const auto& clock = engine.environment().hostClock;
    // Without a capture source the table has no system entry, and sampleRate() gives the default
    // for it.
    if (capture_.source()) table_->put(VelvaneAudioSource::system(), capture_.source());
    // The entries put from here on stay for the life of this object, since only test-track keys
    // are erased. Their users therefore do not check for null.
    for (auto channel : protocol::kAllChannels) {
        table_->put(VelvaneAudioSource::chosenFileOf(channel),
                    std::make_shared<audio::FileAudioSource>(*decoder_, clock, makeWaiter()));
    }
    table_->put(VelvaneAudioSource::crowdQueue(), std::make_shared<audio::CrowdQueuePlayer>(*decoder_, clock, makeWaiter()));
    table_->put(VelvaneAudioSource::syncCheck(), std::make_shared<audio::SyncCheckClickSource>(clock, makeWaiter()));
}

void ChannelSources::closeGate() { gate_->close(); }

ChannelSources::~ChannelSources() {
    // This comes first because the sources may still run until the job below stops them, and their
    // frames must not reach a send path that is going.
    gate_->close();
    // The job holds its own references and does not use this object, which may be gone when it
    // runs.
    std::vector<std::shared_ptr<audio::PacedSource>> all;
    for (auto& [key, source] : table_->entries()) {
        // The capture is CaptureControl's to stop.
        if (key != VelvaneAudioSource::system()) all.push_back(source);
    }
    // The decoder goes with the last source that reads with it.
    sources_.post([all = std::move(all), decoder = decoder_] {
        // The job runs behind the starts already posted, so a start still waiting in the queue is
        // undone too.
        for (const auto& source : all) source->stop();
    });
}

std::unique_ptr<platform::PacingWaiter> ChannelSources::makeWaiter() const {
    const auto& env = engine_.environment();
    return env.makePacingWaiter ? env.makePacingWaiter() : platform::makeSystemPacingWaiter();
}

std::shared_ptr<audio::FileAudioSource> ChannelSources::chosenFileSource(protocol::VelvaneChannel channel) const {
    // The cast is unchecked. It holds because the constructor puts a FileAudioSource under each
    // chosen-file key; the getters below rest on the same pairing of key and type.
    return std::static_pointer_cast<audio::FileAudioSource>(find(VelvaneAudioSource::chosenFileOf(channel)));
}

std::shared_ptr<audio::CrowdQueuePlayer> ChannelSources::crowdQueuePlayer() const {
    return std::static_pointer_cast<audio::CrowdQueuePlayer>(find(VelvaneAudioSource::crowdQueue()));
}

std::shared_ptr<audio::SyncCheckClickSource> ChannelSources::syncCheckSource() const {
    return std::static_pointer_cast<audio::SyncCheckClickSource>(find(VelvaneAudioSource::syncCheck()));
}

std::shared_ptr<audio::FileAudioSource> ChannelSources::testTrackSource(const protocol::Uuid& id) const {
    // A missing entry stays null through the cast, which is how testTrackPlayer() knows it has to
    // make the source.
    return std::static_pointer_cast<audio::FileAudioSource>(find(VelvaneAudioSource::testTrack(id)));
}

void ChannelSources::connect(const VelvaneAudioSource& key, audio::PacedSource& source) {
    RUN_ON(main_);
    // The callback shares ownership of the gate, so a source that outlives this object still has a
    // gate to deliver to, by then a closed one.
    source.onFrame = [gate = gate_, key](std::span<const std::uint8_t> pcm, std::uint64_t mediaTimeNs) {
        gate->deliver(key, pcm, mediaTimeNs);
    };
    source.onError = [weak = engine_.weakTo(*this), &main = main_, key](const audio::SourceError& error) {
        if (weak.expired()) return;  // the main queue may be gone with the engine
        // This object can go between the post and its run, so the weak handle is checked again on
        // the main queue.
        main.post([weak, key, error] {
            if (auto self = weak.lock()) self->failed(key, error);
        });
    };
}

void ChannelSources::add(const VelvaneAudioSource& key, std::shared_ptr<audio::PacedSource> source) {
    RUN_ON(main_);
    // Before wire() has run, the source only enters the table, and wire() connects it with the
    // others. Either way its callbacks are set before it starts.
    if (wired_) connect(key, *source);
    table_->put(key, std::move(source));
}

void ChannelSources::wire() {
    RUN_ON(main_);
    capture_.wire();
    // Later calls leave the callbacks alone: a running source may be calling them from its own
    // thread.
    if (wired_) return;
    wired_ = true;
    // The system entry is connected as well, so a capture error also arrives in failed(), which
    // passes it on to the capture.
    for (auto& [key, source] : table_->entries()) connect(key, *source);
    const auto weak = engine_.weakTo(*this);
    platform::TaskQueue& main = main_;
    auto crowd = crowdQueuePlayer();
    // The player has already moved on to the next song: the Crowd Queue keeps running.
    crowd->onSongError = [weak, &main](const std::filesystem::path&, const SourceError& error) {
        if (weak.expired()) return;
        main.post([weak, text = error.description()] {
            if (auto self = weak.lock()) {
                // Only the text is published. Going through failed() would stop the channels that
                // stream the queue.
                self->engine_.edit(StateGroup::status, [&](HostPublishedState& s) { s.status.lastError = text; });
            }
        });
    };
    crowd->onNeedNext = crowd_.makeCrowdQueueNext();
}

void ChannelSources::postStart(const VelvaneAudioSource& key, std::function<void()> started) {
    RUN_ON(main_);
    // The source is looked up now and held by the job, which then does not need the table entry.
    // The key must have an entry, as the job uses the pointer unchecked.
    sources_.post([source = find(key), key, started = std::move(started), weak = engine_.weakTo(*this),
                   &main = main_] {
        auto status = source->start();
        if (weak.expired()) return;  // the main queue may be gone with the engine
        if (!status.ok()) {
            main.post([weak, key, error = status.error()] {
                if (auto self = weak.lock()) self->failed(key, error);
            });
        } else if (started) {
            // This runs some time after the start, so the callback has to check for itself that
            // the run still matters.
            main.post(std::move(started));
        }
    });
}

void ChannelSources::postStop(const VelvaneAudioSource& key) {
    RUN_ON(main_);
    sources_.post([source = find(key)] { source->stop(); });
}

void ChannelSources::failed(const VelvaneAudioSource& source, const SourceError& error) {
    RUN_ON(main_);
    std::optional<std::filesystem::path> file;
    switch (source.kind()) {
    case VelvaneAudioSource::Kind::system:
        // The return keeps a capture error away from sourceFailed() below.
        capture_.stopped(error);
        return;
    case VelvaneAudioSource::Kind::testTrack: {
        // A failure can arrive after releaseTestTrackPlayer() has erased the track. Indexing with
        // [] would bring back a record with no source behind it.
        if (auto it = testTracksRunning_.find(source.trackID()); it != testTracksRunning_.end()) it->second = false;
        const auto& tracks = engine_.state().party.testTracks;
        const auto track = std::find_if(tracks.begin(), tracks.end(),
                                        [&](const HostTestTrack& t) { return t.id == source.trackID(); });
        if (track != tracks.end()) file = std::filesystem::path(track->path);
        // A file that is there but cannot be read is not offered again as it is.
        if (auto stamp = file && error.kind() == SourceError::Kind::unreadable ? stampOf(*file) : std::nullopt) {
            // Only an unreadable file that can still be stamped gets here; one that has vanished
            // adds no record. A newer failure replaces the older stamp and text.
            failedTracks_.insert_or_assign(source.trackID(), std::pair(std::move(*stamp), error.description()));
        }
        break;
    }
    case VelvaneAudioSource::Kind::chosenFile:
        if (const auto channel = source.fileChannel()) {
            // Emptying the slot marks the run as over, so the next pass posts no stop for it and
            // can start the same file again if it is wanted.
            file = std::exchange(filePlaying_[protocol::rawValue(*channel)], std::nullopt);
            // The slot is already empty when a pass ended the run before its error arrived. The
            // file the channel would play now is then reported instead.
            if (!file) file = channelFile(engine_.state().channels.channels[protocol::rawValue(*channel)],
                                          engine_.state().party);
        }
        publishFileRunning();
        break;
    // The running flags of the Crowd Queue and the sync check stay set here. Once no channel wants
    // the source, its reconcile method finds the flag set, stops the source and clears the flag.
    case VelvaneAudioSource::Kind::crowdQueue:
    case VelvaneAudioSource::Kind::syncCheck:
    case VelvaneAudioSource::Kind::off:
        break;
    }
    // The channels stop; the reconciliation that follows stops what still runs.
    channels_.sourceFailed(source, error, file);
}

std::optional<ChannelSources::FileStamp> ChannelSources::stampOf(const std::filesystem::path& file) {
    std::error_code error;
    FileStamp stamp{file, std::filesystem::file_size(file, error), {}};
    // After an error the size is not a real one, so the stamp is dropped rather than compared
    // later.
    if (error) return std::nullopt;
    stamp.written = std::filesystem::last_write_time(file, error);
    if (error) return std::nullopt;
    return stamp;
}

std::optional<std::string> ChannelSources::testTrackFailure(const protocol::Uuid& id,
                                                            const std::filesystem::path& file) const {
    RUN_ON(main_);
    const auto it = failedTracks_.find(id);
    // A file that cannot be stamped compares unequal, so it reports no failure. A file that failed
    // at 1000 bytes and was saved again at 1000 bytes has a new write time, so it is offered
    // again.
    if (it == failedTracks_.end() || stampOf(file) != it->second.first) return std::nullopt;
    return it->second.second;
}

bool ChannelSources::wanted(const VelvaneAudioSource& source) const {
    RUN_ON(main_);
    const auto& channels = engine_.state().channels.channels;
    // One streaming channel is enough, and two channels on the same source share a single run.
    return std::any_of(channels.begin(), channels.end(),
                       [&](const ChannelState& c) { return c.isStreaming && frameSource(c) == source; });
}

void ChannelSources::reconcile() {
    RUN_ON(main_);
    // The callbacks must be in place before the first start below, or an early frame or error
    // would be lost.
    wire();
    reconcileCapture();
    reconcileTestTrackPlayers();
    reconcileChosenFile();
    reconcileCrowdQueue();
    reconcileSyncCheck();
}

// The capture also calls this through the function given to it in the constructor, so it must work
// outside a full reconcile().
void ChannelSources::reconcileCapture() {
    RUN_ON(main_);
    capture_.reconcile(wanted(VelvaneAudioSource::system()));
}

std::shared_ptr<audio::FileAudioSource> ChannelSources::testTrackPlayer(const protocol::Uuid& id) {
    RUN_ON(main_);
    if (auto source = testTrackSource(id)) return source;
    auto source = std::make_shared<audio::FileAudioSource>(*decoder_, engine_.environment().hostClock, makeWaiter());
    add(VelvaneAudioSource::testTrack(id), source);
    // The new player is recorded as not running, which makes the caller post its first start.
    testTracksRunning_.emplace(id, false);
    return source;
}

void ChannelSources::reconcileTestTrackPlayers() {
    RUN_ON(main_);
    const auto& state = engine_.state();
    // Keyed by track, so two channels on one track lead to one start. A track whose file is
    // missing is left out, and its running player is stopped below.
    std::map<protocol::Uuid, std::filesystem::path> wantedFiles;
    for (const auto& channel : state.channels.channels) {
        if (!channel.isStreaming || !channel.source.isTestTrack()) continue;
        if (auto file = testTrackFile(state.party.testTracks, channel.source.trackID())) {
            wantedFiles[channel.source.trackID()] = *file;
        }
    }
    for (auto& [id, running] : testTracksRunning_) {
        if (wantedFiles.count(id) || !running) continue;
        postStop(VelvaneAudioSource::testTrack(id));
        // Cleared as soon as the stop is posted: if the track is wanted again before that job
        // runs, a new start is queued behind it.
        running = false;
    }
    for (const auto& [id, file] : wantedFiles) {
        testTrackPlayer(id)->setURL(file);
        // A reference, so the write below lands in the map. testTrackPlayer() has already made the
        // entry.
        bool& running = testTracksRunning_[id];
        if (running) continue;
        // Set when the job is posted: a refused start comes back to failed().
        running = true;
        postStart(VelvaneAudioSource::testTrack(id));
    }
}

void ChannelSources::releaseTestTrackPlayer(const protocol::Uuid& id) {
    RUN_ON(main_);
    // A player that is not running still has an entry, so its stop is posted too. An unknown track
    // is left alone.
    auto it = testTracksRunning_.find(id);
    if (it == testTracksRunning_.end()) return;
    // The source goes on the sources queue, after its stop.
    postStop(VelvaneAudioSource::testTrack(id));
    // The erasing comes after postStop(), which finds the source through the table. Dropping the
    // failure record as well lets a track added again under this id start afresh.
    testTracksRunning_.erase(it);
    failedTracks_.erase(id);
    table_->erase(VelvaneAudioSource::testTrack(id));
}

bool ChannelSources::testTrackPlayerRunning(const protocol::Uuid& id) const {
    RUN_ON(main_);
    auto it = testTracksRunning_.find(id);
    return it != testTracksRunning_.end() && it->second;
}

void ChannelSources::reconcileChosenFile() {
    RUN_ON(main_);
    const auto& state = engine_.state();
    for (const auto& channel : state.channels.channels) {
        const auto key = VelvaneAudioSource::chosenFileOf(channel.channel);
        auto& playing = filePlaying_[protocol::rawValue(channel.channel)];
        const auto file = wanted(key) ? channelFile(channel, state.party) : std::nullopt;
        // Two empty values or two equal paths need no work. From a.mp3 to b.mp3, the pass posts a
        // stop, the new path and a start; from a.mp3 to none, just the stop.
        if (playing == file) continue;
        // Not wanted any more, or its file changed: the run ends first, in order on the
        // sources queue, so a new file starts on a fresh run.
        if (playing) postStop(key);
        playing = file;
        if (!file) continue;
        const auto source = chosenFileSource(channel.channel);
        // The path is set on the sources queue so that it falls between the old run's stop and the
        // new start. Set from here, it could change under a run that has not stopped yet.
        sources_.post([source, file = *file] { source->setURL(file); });
        postStart(key, [weak = engine_.weakTo(*this), channel = channel.channel,
                        running = std::weak_ptr<audio::FileAudioSource>(source)] {
            auto self = weak.lock();
            auto source = running.lock();
            // A run that already ended by an error reports it behind this post: that report
            // is the outcome, not this start.
            if (!self || !source || !source->running() || !self->chosenFilePlaying(channel)) return;
            // An older error is cleared only once a start has worked and its run is still going.
            self->engine_.edit(StateGroup::status, [](HostPublishedState& s) { s.status.lastError.reset(); });
        });
    }
    publishFileRunning();
}

void ChannelSources::publishFileRunning() {
    RUN_ON(main_);
    const bool running = std::any_of(filePlaying_.begin(), filePlaying_.end(), [](const auto& file) { return file; });
    // Without a change there is no edit, so repeated passes do not publish the same value again.
    if (engine_.state().party.fileChosenRunning == running) return;
    engine_.edit(StateGroup::party, [&](HostPublishedState& s) { s.party.fileChosenRunning = running; });
}

void ChannelSources::reconcileCrowdQueue() {
    RUN_ON(main_);
    // Read before the edit below, so it still tells a new start from a queue that was already
    // running.
    const bool running = engine_.state().party.crowdQueueRunning;
    if (wanted(VelvaneAudioSource::crowdQueue())) {
        if (!running) {
            engine_.edit(StateGroup::party, [](HostPublishedState& s) { s.party.crowdQueueRunning = true; });
        }
        // Called on every wanted pass, and before the start is posted, so the player is given its
        // song first.
        crowd_.loadCrowdQueueSongIntoPlayer(false);
        if (!running) postStart(VelvaneAudioSource::crowdQueue());
    } else if (running) {
        postStop(VelvaneAudioSource::crowdQueue());
        engine_.edit(StateGroup::party, [](HostPublishedState& s) { s.party.crowdQueueRunning = false; });
    }
    crowd_.publishCrowdQueueSnapshot();
    if (engine_.state().party.partyPhase == HostPartyPhase::live) crowd_.broadcastQueueState();
}

void ChannelSources::reconcileSyncCheck() {
    RUN_ON(main_);
    const bool running = engine_.state().channels.syncCheckRunning;
    if (wanted(VelvaneAudioSource::syncCheck())) {
        if (!running) {
            // Set before the start, so that if the start is refused a later pass finds the flag
            // and clears it.
            engine_.edit(StateGroup::channels, [](HostPublishedState& s) { s.channels.syncCheckRunning = true; });
            // On the main queue: the start time it announces is read right after.
            if (auto status = syncCheckSource()->start(); !status.ok()) {
                // Called directly, as this is already the main queue. The return skips the
                // broadcast below.
                failed(VelvaneAudioSource::syncCheck(), status.error());
                return;
            }
        }
    } else if (running) {
        syncCheckSource()->stop();
        // The click player is shared, so it is reset only when the party is not playing; otherwise
        // stopping the sync check would silence it.
        if (!engine_.state().party.isPlaying && click_) {
            click_->player().stopAndReset();
            click_->setStarted(false);
        }
        engine_.edit(StateGroup::channels, [](HostPublishedState& s) { s.channels.syncCheckRunning = false; });
    }
    if (engine_.state().party.partyPhase == HostPartyPhase::live) channels_.broadcastSyncCheckState();
}

// The click source is looked up once. Its entry is not replaced, so the reader follows later runs
// of the same object.
std::function<std::uint64_t()> ChannelSources::syncCheckStartNsReader() const {
    // Any queue, and after the engine is gone: it holds the click source weakly, never the engine.
    return [weak = std::weak_ptr<audio::SyncCheckClickSource>(syncCheckSource())]() -> std::uint64_t {
        auto source = weak.lock();
        return source ? source->startNs() : 0;
    };
}

}  // namespace velvane::engine
