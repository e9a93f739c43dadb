#include "engine/channel_sources.h"

#include "audio/ffmpeg/ffmpeg_audio_file_decoder.h"
#include "audio/playback/click_player.h"
#include "engine/engine_core.h"
#include "engine/source_frame_gate.h"
#include "extras/local_folder_source.h"

#include <algorithm>

namespace velvane::engine {
namespace {

using audio::FileAudioSourceError;
using protocol::VelvaneAudioSource;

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
    std::error_code error;
    if (!std::filesystem::exists(it->path, error)) return std::nullopt;
    return std::filesystem::path(it->path);
}

}  // namespace

void SourceFrameGate::deliver(const VelvaneAudioSource& source, std::span<const std::uint8_t> pcm,
                              std::uint64_t mediaTimeNs) {
    platform::ReaderLock lock(mutex_);
    if (sink_) sink_->sendFrame(source, pcm, mediaTimeNs);
}

ChannelSources::ChannelSources(EngineCore& engine, Host& host, FrameSink& sink,
                               std::shared_ptr<audio::ClickPlayer> click)
    : engine_(engine),
      host_(host),
      click_(std::move(click)),
      main_(engine.mainQueue()),
      sources_(engine.queues().sources),
      decoder_(sourceDecoder(engine.environment())),
      gate_(std::make_shared<SourceFrameGate>(sink)),
      capture_(engine, gate_, [this] { reconcileCapture(); }),
      chosenFile_(std::make_shared<audio::FileAudioSource>(*decoder_, engine.environment().hostClock, makeWaiter())),
      crowd_(std::make_shared<audio::CrowdQueuePlayer>(*decoder_, engine.environment().hostClock, makeWaiter())),
      syncCheck_(std::make_shared<audio::SyncCheckClickSource>(engine.environment().hostClock, makeWaiter())) {}

void ChannelSources::closeGate() { gate_->close(); }

ChannelSources::~ChannelSources() {
    gate_->close();
    std::vector<std::shared_ptr<audio::FileAudioSource>> files{chosenFile_};
    for (auto& [id, player] : players_) files.push_back(player.source);
    // The decoder goes with the last source that reads with it.
    sources_.post([files = std::move(files), crowd = crowd_, click = syncCheck_, decoder = decoder_] {
        for (const auto& file : files) file->stop();
        crowd->stop();
        click->stop();
    });
}

std::unique_ptr<platform::PacingWaiter> ChannelSources::makeWaiter() const {
    const auto& env = engine_.environment();
    return env.makePacingWaiter ? env.makePacingWaiter() : platform::makeSystemPacingWaiter();
}

void ChannelSources::wire() {
    RUN_ON(main_);
    capture_.wire();
    if (wired_) return;
    wired_ = true;
    const auto weak = engine_.weakTo(*this);
    platform::TaskQueue& main = main_;
    chosenFile_->onFrame = [gate = gate_](std::span<const std::uint8_t> pcm, std::uint64_t mediaTimeNs) {
        gate->deliver(VelvaneAudioSource::chosenFile(), pcm, mediaTimeNs);
    };
    chosenFile_->onError = [weak, &main](const FileAudioSourceError& error) {
        if (weak.expired()) return;  // the main queue may be gone with the engine
        main.post([weak, error] {
            if (auto self = weak.lock()) self->chosenFileFailed(error);
        });
    };
    crowd_->onFrame = [gate = gate_](std::span<const std::uint8_t> pcm, std::uint64_t mediaTimeNs) {
        gate->deliver(VelvaneAudioSource::crowdQueue(), pcm, mediaTimeNs);
    };
    // The player has already moved on to the next song: the Crowd Queue keeps running.
    crowd_->onError = [weak, &main](const std::filesystem::path&, const FileAudioSourceError& error) {
        if (weak.expired()) return;
        main.post([weak, text = error.description()] {
            if (auto self = weak.lock()) {
                self->engine_.edit(StateGroup::status, [&](HostPublishedState& s) { s.status.lastError = text; });
            }
        });
    };
    crowd_->onNeedNext = host_.makeCrowdQueueNext();
    syncCheck_->onFrame = [gate = gate_](std::span<const std::uint8_t> pcm, std::uint64_t mediaTimeNs) {
        gate->deliver(VelvaneAudioSource::syncCheck(), pcm, mediaTimeNs);
    };
}

bool ChannelSources::wanted(const VelvaneAudioSource& source) const {
    RUN_ON(main_);
    const auto& channels = engine_.state().channels.channels;
    return std::any_of(channels.begin(), channels.end(),
                       [&](const ChannelState& c) { return c.isStreaming && c.source == source; });
}

void ChannelSources::reconcile() {
    RUN_ON(main_);
    wire();
    reconcileCapture();
    reconcileTestTrackPlayers();
    reconcileChosenFile();
    reconcileCrowdQueue();
    reconcileSyncCheck();
}

void ChannelSources::reconcileCapture() {
    RUN_ON(main_);
    capture_.reconcile(wanted(VelvaneAudioSource::system()));
}

ChannelSources::TestTrackPlayer& ChannelSources::testTrackPlayer(const protocol::Uuid& id) {
    RUN_ON(main_);
    if (auto it = players_.find(id); it != players_.end()) return it->second;
    auto source = std::make_shared<audio::FileAudioSource>(*decoder_, engine_.environment().hostClock, makeWaiter());
    const auto weak = engine_.weakTo(*this);
    platform::TaskQueue& main = main_;
    source->onFrame = [gate = gate_, which = VelvaneAudioSource::testTrack(id)](std::span<const std::uint8_t> pcm,
                                                                                 std::uint64_t mediaTimeNs) {
        gate->deliver(which, pcm, mediaTimeNs);
    };
    source->onError = [weak, &main, id](const FileAudioSourceError& error) {
        if (weak.expired()) return;
        main.post([weak, id, error] {
            if (auto self = weak.lock()) self->testTrackFailed(id, error);
        });
    };
    {
        platform::MutexLock lock(ratesMutex_);
        rateSources_[id] = source;
    }
    return players_.emplace(id, TestTrackPlayer{std::move(source), false}).first->second;
}

void ChannelSources::reconcileTestTrackPlayers() {
    RUN_ON(main_);
    const auto& state = engine_.state();
    std::map<protocol::Uuid, std::filesystem::path> wantedFiles;
    for (const auto& channel : state.channels.channels) {
        if (!channel.isStreaming || !channel.source.isTestTrack()) continue;
        if (auto file = testTrackFile(state.party.testTracks, channel.source.trackID())) {
            wantedFiles[channel.source.trackID()] = *file;
        }
    }
    for (auto& [id, player] : players_) {
        if (wantedFiles.count(id) || !player.running) continue;
        sources_.post([source = player.source] { source->stop(); });
        player.running = false;
    }
    const auto weak = engine_.weakTo(*this);
    platform::TaskQueue& main = main_;
    for (const auto& [id, file] : wantedFiles) {
        auto& player = testTrackPlayer(id);
        player.source->setURL(file);
        if (player.running) continue;
        player.running = true;
        sources_.post([source = player.source, weak, &main, id = id] {
            auto status = source->start();
            // running was set when the job was posted; the main queue may be gone with the engine.
            if (status.ok() || weak.expired()) return;
            main.post([weak, id, error = status.error()] {
                if (auto self = weak.lock()) self->testTrackFailed(id, error);
            });
        });
    }
}

void ChannelSources::testTrackFailed(const protocol::Uuid& id, const FileAudioSourceError& error) {
    RUN_ON(main_);
    if (auto it = players_.find(id); it != players_.end()) it->second.running = false;
    const bool shown = error.kind() != FileAudioSourceError::Kind::missingFile;
    host_.sourceFailed(VelvaneAudioSource::testTrack(id), shown ? std::optional(error.description()) : std::nullopt);
}

void ChannelSources::releaseTestTrackPlayer(const protocol::Uuid& id) {
    RUN_ON(main_);
    auto it = players_.find(id);
    if (it == players_.end()) return;
    // The source goes on the sources queue, after its stop.
    sources_.post([source = it->second.source] { source->stop(); });
    players_.erase(it);
    platform::MutexLock lock(ratesMutex_);
    rateSources_.erase(id);
}

bool ChannelSources::testTrackPlayerRunning(const protocol::Uuid& id) const {
    RUN_ON(main_);
    auto it = players_.find(id);
    return it != players_.end() && it->second.running;
}

std::shared_ptr<audio::FileAudioSource> ChannelSources::testTrackSource(const protocol::Uuid& id) const {
    RUN_ON(main_);
    auto it = players_.find(id);
    return it == players_.end() ? nullptr : it->second.source;
}

void ChannelSources::reconcileChosenFile() {
    RUN_ON(main_);
    const auto& party = engine_.state().party;
    const bool running = party.fileChosenRunning;
    if (wanted(VelvaneAudioSource::chosenFile())) {
        if (!party.chosenFileURL) {
            engine_.edit(StateGroup::party, [](HostPublishedState& s) { s.party.fileChosenRunning = false; });
            return;
        }
        if (running) return;
        engine_.edit(StateGroup::party, [](HostPublishedState& s) { s.party.fileChosenRunning = true; });
        const auto weak = engine_.weakTo(*this);
        platform::TaskQueue& main = main_;
        sources_.post([source = chosenFile_, file = *party.chosenFileURL, weak, &main] {
            source->setURL(file);
            auto status = source->start();
            if (weak.expired()) return;  // the main queue may be gone with the engine
            if (!status.ok()) {
                main.post([weak, error = status.error()] {
                    if (auto self = weak.lock()) self->chosenFileFailed(error);
                });
                return;
            }
            main.post([weak, running = std::weak_ptr<audio::FileAudioSource>(source)] {
                auto self = weak.lock();
                auto source = running.lock();
                // A run that already ended by an error reports it behind this post: that report
                // is the outcome, not this start.
                if (!self || !source || !source->running() || !self->engine_.state().party.fileChosenRunning) return;
                self->engine_.edit(StateGroup::status, [](HostPublishedState& s) { s.status.lastError.reset(); });
            });
        });
        return;
    }
    if (!running) return;
    sources_.post([source = chosenFile_] { source->stop(); });
    engine_.edit(StateGroup::party, [](HostPublishedState& s) { s.party.fileChosenRunning = false; });
}

void ChannelSources::chosenFileFailed(const FileAudioSourceError& error) {
    RUN_ON(main_);
    engine_.edit(StateGroup::party, [](HostPublishedState& s) { s.party.fileChosenRunning = false; });
    host_.sourceFailed(VelvaneAudioSource::chosenFile(), error.description());
}

void ChannelSources::reconcileCrowdQueue() {
    RUN_ON(main_);
    const bool running = engine_.state().party.crowdQueueRunning;
    if (wanted(VelvaneAudioSource::crowdQueue())) {
        if (!running) {
            engine_.edit(StateGroup::party, [](HostPublishedState& s) { s.party.crowdQueueRunning = true; });
        }
        host_.loadCrowdQueueSongIntoPlayer(false);
        if (!running) sources_.post([player = crowd_] { player->start(); });
    } else if (running) {
        sources_.post([player = crowd_] { player->stop(); });
        engine_.edit(StateGroup::party, [](HostPublishedState& s) { s.party.crowdQueueRunning = false; });
    }
    host_.publishCrowdQueueSnapshot();
    if (engine_.state().party.partyPhase == HostPartyPhase::live) host_.broadcastQueueState();
}

void ChannelSources::reconcileSyncCheck() {
    RUN_ON(main_);
    const bool running = engine_.state().channels.syncCheckRunning;
    if (wanted(VelvaneAudioSource::syncCheck())) {
        if (!running) {
            engine_.edit(StateGroup::channels, [](HostPublishedState& s) { s.channels.syncCheckRunning = true; });
            syncCheck_->start();
        }
    } else if (running) {
        syncCheck_->stop();
        if (!engine_.state().party.isPlaying && click_) {
            click_->player().stopAndReset();
            click_->setStarted(false);
        }
        engine_.edit(StateGroup::channels, [](HostPublishedState& s) { s.channels.syncCheckRunning = false; });
    }
    if (engine_.state().party.partyPhase == HostPartyPhase::live) host_.broadcastSyncCheckState();
}

double ChannelSources::sampleRate(const VelvaneAudioSource& source) const {
    switch (source.kind()) {
    case VelvaneAudioSource::Kind::system:
        return capture_.lastSourceSampleRate();
    case VelvaneAudioSource::Kind::chosenFile:
        return chosenFile_->lastSourceSampleRate();
    case VelvaneAudioSource::Kind::crowdQueue:
        return crowd_->lastSourceSampleRate();
    case VelvaneAudioSource::Kind::testTrack: {
        platform::MutexLock lock(ratesMutex_);
        auto it = rateSources_.find(source.trackID());
        return it == rateSources_.end() ? 48000.0 : it->second->lastSourceSampleRate();
    }
    case VelvaneAudioSource::Kind::off:
    case VelvaneAudioSource::Kind::syncCheck:
        break;
    }
    return 48000.0;
}

}  // namespace velvane::engine
