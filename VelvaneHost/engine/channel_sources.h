#pragma once
// ChannelSources: the engine's audio sources and the one place that brings the running set in
// line with the channels. Part of HostEngine; owned by the main queue.
//
// Every source is held as an audio::PacedSource (paced_source.h) in one table keyed by the
// channel source it plays: built with the engine, none running, the system-audio capture
// (run by CaptureControl), the chosen file's looping source, the Crowd Queue player and the
// sync-check click; a test-track player is made the first time its track is wanted and kept
// until the track is removed. Each source's frames go to the gate marked with its key, its
// failures to failed(key) on the main queue, and its native rate is read through the table.
// A source is wanted while a published channel streams it. reconcile() runs, in order: the
// capture, the test-track players, the chosen file, the Crowd Queue, the sync check.
//
// Queues: file and test-track starts and stops, the Crowd Queue player's start and stop, and
// every capture start, stop and probe run on the engine's sources queue in posting order (a
// stop posted after a start runs after it); their outcomes are posted back to the main queue.
// The sync-check click starts and stops on the main queue (a thread start, nothing slow).
// Source objects are shared with those jobs and are let go on the sources queue when the
// engine goes, never on the audio queue or a source's own thread. Frames reach the send path
// through the SourceFrameGate (source_frame_gate.h), on each source's own thread.
//
// Published flags written here: fileChosenRunning, crowdQueueRunning, syncCheckRunning (and,
// through CaptureControl, the capture's); lastError for a failed source. A source that fails
// (start refused, or its run ended by an error: a file that cannot be opened or decoded, a
// thread that failed) stops every channel that streams it, so no channel shows a dead source
// as streaming; the capture's failures are CaptureControl's (permission, alert, restart). A
// Crowd Queue song that cannot be read only shows its error: the queue moves on.

#include "audio/core/paced_source.h"
#include "audio/sources/crowd_queue_player.h"
#include "audio/sources/file_audio_source.h"
#include "audio/sources/sync_check_click_source.h"
#include "engine/capture_control.h"
#include "platform/mutex.h"
#include "platform/sequence_checker.h"
#include "protocol/audio_source.h"
#include "protocol/uuid.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

namespace velvane::extras {
class LocalFolderSource;
}

namespace velvane::engine {

class EngineShared;
class HostEngine;
class SourceFrameGate;

// The Crowd Queue player's next song: the song now playing ends, the best waiting one plays
// (its file from the library; a song whose file has left the library is ended too, and the
// next one tried); none when the queue went idle. The main queue then refreshes and
// broadcasts the queue. Any thread (the player's); takes the queue's lock, then separately
// the library's, never both.
[[nodiscard]] std::optional<std::filesystem::path> nextCrowdQueueFile(EngineShared& shared,
                                                                     const extras::LocalFolderSource& library,
                                                                     platform::TaskQueue& main,
                                                                     const std::weak_ptr<HostEngine>& engine);

class ChannelSources {
public:
    explicit ChannelSources(HostEngine& engine);
    // Closes the gate (waiting for a frame being delivered), then stops every source on the
    // sources queue, where they are let go.
    ~ChannelSources();
    // Main queue: no frame reaches the engine after this returns (a frame being delivered
    // finishes first). The engine calls it before any of its parts goes.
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
    [[nodiscard]] std::size_t testTrackPlayerCount() const {
        RUN_ON(main_);
        return testTracksRunning_.size();
    }

    // Any thread: the native rate last seen by a source's object (48000 when none).
    [[nodiscard]] double sampleRate(const protocol::VelvaneAudioSource& source) const;

    [[nodiscard]] CaptureControl& capture() noexcept { return capture_; }
    // The sources whose kind-specific calls the engine makes (the file to play, the song to
    // load, the click's start time); made with the engine, never none.
    [[nodiscard]] std::shared_ptr<audio::FileAudioSource> chosenFileSource() const;
    [[nodiscard]] std::shared_ptr<audio::CrowdQueuePlayer> crowdQueuePlayer() const;
    [[nodiscard]] std::shared_ptr<audio::SyncCheckClickSource> syncCheckSource() const;
    // A test track's source (none before its track was first wanted).
    [[nodiscard]] std::shared_ptr<audio::FileAudioSource> testTrackSource(const protocol::Uuid& id) const;

private:
    using Table = std::unordered_map<protocol::VelvaneAudioSource, std::shared_ptr<audio::PacedSource>>;

    // The table's source for `source` (none when it has none), read under the table's lock.
    [[nodiscard]] std::shared_ptr<audio::PacedSource> find(const protocol::VelvaneAudioSource& source) const;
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

    HostEngine& engine_;
    platform::TaskQueue& main_;
    platform::TaskQueue& sources_;
    const std::shared_ptr<const audio::AudioFileDecoder> decoder_;
    const std::shared_ptr<SourceFrameGate> gate_;
    CaptureControl capture_;
    bool wired_ VELVANE_GUARDED_BY(main_) = false;
    // Written on the main queue only; read on any thread (the sample-rate readers).
    mutable platform::Mutex tableMutex_;
    Table table_ VELVANE_GUARDED_BY(tableMutex_);
    // Whether a test track's player has a run started (by reconcile) that has not ended.
    std::map<protocol::Uuid, bool> testTracksRunning_ VELVANE_GUARDED_BY(main_);
};

}  // namespace velvane::engine
