#pragma once
// ChannelSources: the engine's audio sources and the one place that brings the running set in
// line with the channels. Part of the host engine; owned by the main queue.
//
// Built with the engine, none running: the system-audio capture (CaptureControl), the chosen
// file's looping source, the Crowd Queue player and the sync-check click; a test-track player
// is made the first time its track is wanted and kept until the track is removed. A source is
// wanted while a published channel streams it. reconcile() runs, in order: the capture, the
// test-track players, the chosen file, the Crowd Queue, the sync check.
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
// through CaptureControl, the capture's); lastError for a failed source. A file source that
// fails (start refused, or the file cannot be opened or decoded once it runs) stops every
// channel that streams it, so no channel shows a dead source as streaming.

#include "audio/sources/crowd_queue_player.h"
#include "audio/sources/file_audio_source.h"
#include "audio/sources/sync_check_click_source.h"
#include "engine/capture_control.h"
#include "platform/mutex.h"
#include "platform/sequence_checker.h"
#include "protocol/audio_source.h"
#include "protocol/uuid.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace velvane::audio {
class ClickPlayer;
}
namespace velvane::extras {
class LocalFolderSource;
}

namespace velvane::engine {

class EngineCore;
class FrameSink;
class SourceFrameGate;

class ChannelSources {
public:
    // What the sources need of the other parts (main queue).
    class Host {
    public:
        virtual ~Host() = default;
        // A source failed: every channel streaming it stops; `text` (when given) is shown.
        virtual void sourceFailed(const protocol::VelvaneAudioSource& source, const std::optional<std::string>& text) = 0;
        virtual void loadCrowdQueueSongIntoPlayer(bool skipCurrent) = 0;
        virtual void publishCrowdQueueSnapshot() = 0;
        virtual void broadcastQueueState() = 0;
        virtual void broadcastSyncCheckState() = 0;
        // The Crowd Queue player's question for its next song, asked on the player's thread;
        // it must not hold the engine strongly.
        [[nodiscard]] virtual std::function<std::optional<std::filesystem::path>()> makeCrowdQueueNext() = 0;
    };

    // Frames go through the gate to `sink`; `click` (none without a click output) is the
    // local click player the sync check shares.
    ChannelSources(EngineCore& engine, Host& host, FrameSink& sink, std::shared_ptr<audio::ClickPlayer> click);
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

    // Main queue: a test-track source failed (its error callback or a refused start).
    void testTrackFailed(const protocol::Uuid& id, const audio::FileAudioSourceError& error);
    // Main queue: the chosen file failed.
    void chosenFileFailed(const audio::FileAudioSourceError& error);
    // Main queue: a removed test track's player goes; a running one is stopped first.
    void releaseTestTrackPlayer(const protocol::Uuid& id);
    [[nodiscard]] bool testTrackPlayerRunning(const protocol::Uuid& id) const;
    [[nodiscard]] std::size_t testTrackPlayerCount() const {
        RUN_ON(main_);
        return players_.size();
    }

    // Any thread: the native rate last seen by a source's object (48000 when none).
    [[nodiscard]] double sampleRate(const protocol::VelvaneAudioSource& source) const;

    [[nodiscard]] CaptureControl& capture() noexcept { return capture_; }
    [[nodiscard]] const std::shared_ptr<audio::FileAudioSource>& chosenFileSource() const noexcept { return chosenFile_; }
    [[nodiscard]] const std::shared_ptr<audio::CrowdQueuePlayer>& crowdQueuePlayer() const noexcept { return crowd_; }
    [[nodiscard]] const std::shared_ptr<audio::SyncCheckClickSource>& syncCheckSource() const noexcept {
        return syncCheck_;
    }
    // Main queue: a test track's source (none before its track was first wanted).
    [[nodiscard]] std::shared_ptr<audio::FileAudioSource> testTrackSource(const protocol::Uuid& id) const;

private:
    struct TestTrackPlayer {
        std::shared_ptr<audio::FileAudioSource> source;
        bool running = false;
    };

    TestTrackPlayer& testTrackPlayer(const protocol::Uuid& id);
    [[nodiscard]] bool wanted(const protocol::VelvaneAudioSource& source) const;
    [[nodiscard]] std::unique_ptr<platform::PacingWaiter> makeWaiter() const;

    EngineCore& engine_;
    Host& host_;
    const std::shared_ptr<audio::ClickPlayer> click_;
    platform::TaskQueue& main_;
    platform::TaskQueue& sources_;
    const std::shared_ptr<const audio::AudioFileDecoder> decoder_;
    const std::shared_ptr<SourceFrameGate> gate_;
    CaptureControl capture_;
    const std::shared_ptr<audio::FileAudioSource> chosenFile_;
    const std::shared_ptr<audio::CrowdQueuePlayer> crowd_;
    const std::shared_ptr<audio::SyncCheckClickSource> syncCheck_;
    bool wired_ VELVANE_GUARDED_BY(main_) = false;
    std::map<protocol::Uuid, TestTrackPlayer> players_ VELVANE_GUARDED_BY(main_);
    // The players' sources again, for the sample-rate readers off the main queue.
    mutable platform::Mutex ratesMutex_;
    std::map<protocol::Uuid, std::shared_ptr<audio::FileAudioSource>> rateSources_ VELVANE_GUARDED_BY(ratesMutex_);
};

}  // namespace velvane::engine
