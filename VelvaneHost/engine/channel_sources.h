#pragma once
// ChannelSources: the engine's audio sources and the one place that brings the running set in
// line with the channels. Part of the host engine; owned by the main queue.
//
// Every source is held as an audio::PacedSource (paced_source.h) in one table keyed by the
// channel source it plays (SourceTable, shared with the send path, which reads the sources'
// native rates from it): built with the engine, none running, the system-audio capture
// (run by CaptureControl), one looping file source per channel for its chosen file (keyed
// VelvaneAudioSource::chosenFileOf(channel): each channel plays its own file), the Crowd Queue
// player and the sync-check click; a test-track player is made the first time its track is
// wanted and kept until the track is removed. Each source's frames go to the gate marked with
// its key and from there straight to the send path, its failures to failed(key) on the main
// queue, and its native rate is read through the table. A source is wanted while a published
// channel streams it (frameSource of the channel). reconcile() runs, in order: the capture, the test-track players, the chosen files,
// the Crowd Queue, the sync check.
//
// Queues: file and test-track starts and stops, the Crowd Queue player's start and stop, and
// every capture start, stop and probe run on the engine's sources queue in posting order (a
// stop posted after a start runs after it); their outcomes are posted back to the main queue.
// The sync-check click starts and stops on the main queue (a thread start, nothing slow).
// Source objects are shared with those jobs and are let go on the sources queue when the
// engine goes, never on the audio queue or a source's own thread. Frames reach the send path
// through the SourceFrameGate (source_frame_gate.h): handed over on each source's own thread,
// run on the audio queue.
//
// Published flags written here: fileChosenRunning (a channel's chosen file runs),
// crowdQueueRunning, syncCheckRunning (and,
// through CaptureControl, the capture's); lastError for a failed source. A source that fails
// (start refused, or its run ended by an error: a file that cannot be opened or decoded, a
// thread that failed) stops every channel that streams it, so no channel shows a dead source
// as streaming; the capture's failures are CaptureControl's (permission, alert, restart). A
// Crowd Queue song that cannot be read only shows its error: the queue moves on. What the
// sources ask of the channels and of the Crowd Queue goes to those areas through the two
// interfaces below.

#include "audio/core/paced_source.h"
#include "audio/sources/crowd_queue_player.h"
#include "audio/sources/file_audio_source.h"
#include "audio/sources/sync_check_click_source.h"
#include "engine/capture_control.h"
#include "engine/source_frame_gate.h"
#include "platform/mutex.h"
#include "platform/sequence_checker.h"
#include "protocol/audio_source.h"
#include "protocol/uuid.h"

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velvane::audio {
class ClickPlayer;
}
namespace velvane::extras {
class LocalFolderSource;
}

namespace velvane::engine {

class EngineCore;
class SendPath;

// The engine's sources, keyed by the channel source each plays. Written on the main queue (by
// ChannelSources); read on any queue under its mutex, which is held only to find or change an
// entry.
class SourceTable {
public:
    SourceTable() = default;
    SourceTable(const SourceTable&) = delete;
    SourceTable& operator=(const SourceTable&) = delete;

    // None when the table has no source for it.
    [[nodiscard]] std::shared_ptr<audio::PacedSource> find(const protocol::VelvaneAudioSource& source) const;
    void put(const protocol::VelvaneAudioSource& key, std::shared_ptr<audio::PacedSource> source);
    void erase(const protocol::VelvaneAudioSource& key);
    // Every entry, as it is now.
    [[nodiscard]] std::vector<std::pair<protocol::VelvaneAudioSource, std::shared_ptr<audio::PacedSource>>> entries() const;
    // Any queue: the native rate last seen by a source's object (48000 when none).
    [[nodiscard]] double sampleRate(const protocol::VelvaneAudioSource& source) const;

private:
    mutable platform::Mutex mutex_;
    std::unordered_map<protocol::VelvaneAudioSource, std::shared_ptr<audio::PacedSource>> sources_
        VELVANE_GUARDED_BY(mutex_);
};

// Any queue: a reader of `table`'s native rates that holds the table weakly (48000 once it is
// gone), for the send path's statistics line.
[[nodiscard]] std::function<double(const protocol::VelvaneAudioSource&)> sampleRateReader(
    const std::shared_ptr<const SourceTable>& table);

class ChannelSources {
public:
    // What the sources ask of the channels (HostChannels; main queue).
    class Channels {
    public:
        virtual ~Channels() = default;
        // A source failed: every channel streaming it stops, saying why; `file` is the file it
        // played, if any.
        virtual void sourceFailed(const protocol::VelvaneAudioSource& source, const audio::SourceError& error,
                                  const std::optional<std::filesystem::path>& file) = 0;
        virtual void broadcastSyncCheckState() = 0;
    };
    // What the sources ask of the Crowd Queue (HostCrowd; main queue).
    class Crowd {
    public:
        virtual ~Crowd() = default;
        virtual void loadCrowdQueueSongIntoPlayer(bool skipCurrent) = 0;
        virtual void publishCrowdQueueSnapshot() = 0;
        virtual void broadcastQueueState() = 0;
        // The Crowd Queue player's question for its next song, asked on the player's thread;
        // it must not hold the engine strongly.
        [[nodiscard]] virtual std::function<std::optional<std::filesystem::path>()> makeCrowdQueueNext() = 0;
    };

    // The sources go into `table`, made empty with the engine. Frames go through the gate to
    // `sendPath`, on the engine's audio queue (the delivering thread hands its frame over and
    // goes on); the engine closes the gate before the send path goes. `click` (none without a
    // click output) is the local click player the sync check shares.
    ChannelSources(EngineCore& engine, std::shared_ptr<SourceTable> table, SendPath& sendPath, Channels& channels,
                   Crowd& crowd, std::shared_ptr<audio::ClickPlayer> click);
    // Closes the gate (if the engine has not), then stops every source on the sources queue,
    // where they are let go.
    ~ChannelSources();
    // Main queue: no frame reaches the engine after this returns (the frames already handed
    // over go through the send path first: it waits for the audio queue, never for a source).
    // The engine calls it before any of its parts goes.
    void closeGate();
    ChannelSources(const ChannelSources&) = delete;
    ChannelSources& operator=(const ChannelSources&) = delete;

    // Main queue, idempotent: every source's callbacks, before any starts.
    void wire();
    // Main queue: the whole reconciliation.
    void reconcile();
    void reconcileCapture();
    void reconcileTestTrackPlayers();
    void reconcileChosenFile();
    void reconcileCrowdQueue();
    void reconcileSyncCheck();

    // Main queue: a source's run ended by an error, or its start was refused.
    void failed(const protocol::VelvaneAudioSource& source, const audio::SourceError& error);
    // Main queue: a removed test track's player goes; a running one is stopped first.
    void releaseTestTrackPlayer(const protocol::Uuid& id);
    [[nodiscard]] bool testTrackPlayerRunning(const protocol::Uuid& id) const;
    // Main queue: the error of the track's last start when it failed on the file now at
    // `file` (the same size and time of change): such a file is not offered again until it
    // changes. None for a track that has not failed so, or whose file changed since.
    [[nodiscard]] std::optional<std::string> testTrackFailure(const protocol::Uuid& id,
                                                              const std::filesystem::path& file) const;
    [[nodiscard]] std::size_t testTrackPlayerCount() const {
        RUN_ON(main_);
        return testTracksRunning_.size();
    }

    // Any thread: the native rate last seen by a source's object (48000 when none).
    [[nodiscard]] double sampleRate(const protocol::VelvaneAudioSource& source) const {
        return table_->sampleRate(source);
    }
    // Any queue, and safe to keep after the engine is gone: a reader of the sync-check click's
    // start (host ns of beat 0 of its current run; 0 while stopped).
    [[nodiscard]] std::function<std::uint64_t()> syncCheckStartNsReader() const;

    [[nodiscard]] CaptureControl& capture() noexcept { return capture_; }
    // The sources whose kind-specific calls the engine makes (the file to play, the song to
    // load, the click's start time); made with the engine, never none.
    [[nodiscard]] std::shared_ptr<audio::FileAudioSource> chosenFileSource(protocol::VelvaneChannel channel) const;
    // Main queue: the file a channel's chosen-file source was last started with; none while it
    // is not running.
    [[nodiscard]] std::optional<std::filesystem::path> chosenFilePlaying(protocol::VelvaneChannel channel) const {
        RUN_ON(main_);
        return filePlaying_[protocol::rawValue(channel)];
    }
    [[nodiscard]] std::shared_ptr<audio::CrowdQueuePlayer> crowdQueuePlayer() const;
    [[nodiscard]] std::shared_ptr<audio::SyncCheckClickSource> syncCheckSource() const;
    // A test track's source (none before its track was first wanted).
    [[nodiscard]] std::shared_ptr<audio::FileAudioSource> testTrackSource(const protocol::Uuid& id) const;

private:
    friend class EngineTestAccess;

    [[nodiscard]] std::shared_ptr<audio::PacedSource> find(const protocol::VelvaneAudioSource& source) const {
        return table_->find(source);
    }
    // Main queue: puts source in the table under `key` (wired at once once wire() ran).
    void add(const protocol::VelvaneAudioSource& key, std::shared_ptr<audio::PacedSource> source);
    // Main queue: source's frames to the gate as key's, its failures to failed(key).
    void connect(const protocol::VelvaneAudioSource& key, audio::PacedSource& source);
    // Main queue: posts a start of key's source to the sources queue; a refused start comes
    // back to failed(key), a run that began to started (when given), both on the main queue.
    void postStart(const protocol::VelvaneAudioSource& key, std::function<void()> started = {});
    void postStop(const protocol::VelvaneAudioSource& key);
    std::shared_ptr<audio::FileAudioSource> testTrackPlayer(const protocol::Uuid& id);
    [[nodiscard]] bool wanted(const protocol::VelvaneAudioSource& source) const;
    [[nodiscard]] std::unique_ptr<platform::PacingWaiter> makeWaiter() const;
    // Main queue: fileChosenRunning follows whether any channel's chosen file runs.
    void publishFileRunning();

    EngineCore& engine_;
    const std::shared_ptr<SourceTable> table_;
    Channels& channels_;
    Crowd& crowd_;
    const std::shared_ptr<audio::ClickPlayer> click_;
    platform::TaskQueue& main_;
    platform::TaskQueue& sources_;
    const std::shared_ptr<const audio::AudioFileDecoder> decoder_;
    const std::shared_ptr<SourceFrameGate> gate_;
    CaptureControl capture_;
    bool wired_ VELVANE_GUARDED_BY(main_) = false;
    // Whether a test track's player has a run started (by reconcile) that has not ended.
    std::map<protocol::Uuid, bool> testTracksRunning_ VELVANE_GUARDED_BY(main_);
    // By channel: the file its chosen-file source has a run started with (by reconcile) that
    // has not ended; none while it does not run.
    std::array<std::optional<std::filesystem::path>, 3> filePlaying_ VELVANE_GUARDED_BY(main_);
    // A file as it was when a start failed on it.
    struct FileStamp {
        std::filesystem::path path;
        std::uintmax_t size = 0;
        std::filesystem::file_time_type written;
        friend bool operator==(const FileStamp&, const FileStamp&) = default;
    };
    [[nodiscard]] static std::optional<FileStamp> stampOf(const std::filesystem::path& file);
    // The test tracks whose last start failed on a file that was there, with the error's text.
    std::map<protocol::Uuid, std::pair<FileStamp, std::string>> failedTracks_ VELVANE_GUARDED_BY(main_);
};

}  // namespace velvane::engine
