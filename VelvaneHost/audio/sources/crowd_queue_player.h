#pragma once
// CrowdQueuePlayer: plays the Crowd Queue's songs back to back as one continuous stream of
// paced 20 ms PCM frames (pcm_frame.h) on a thread of its own, "velvane.crowd-queue".
//
// Songs follow each other without a gap: one PCM16FrameAccumulator serves the whole run, so
// the samples left at the end of one song continue into the first frame of the next. When a
// song ends the player clears currentURL and asks onNeedNext for the next one; when there is
// none it pads the leftover samples with zeros into a last frame and then keeps the channel
// alive with frames of zeros, one every 20 ms, until the owner sets a song.
//
// The owner changes songs with load() (or setCurrentURL() and requestSkip()): a skip
// abandons the song being played at its next 4096-frame read, drops its pending samples and
// starts the new currentURL without padding.
//
// Timeline: each frame is stamped 20 ms after the previous one; a stamp more than 200 ms
// behind the clock (the thread or its consumer stalled) jumps to now, without a log line. The thread sleeps
// until each frame's time plus 20 ms has come.
//
// A song that cannot be opened or read does not end the run: onSongError gets that song and
// the error once, and the player goes on as if the song had ended (it asks onNeedNext), so the
// queue moves on. The samples of the song before it carry on into the next one. Should songs
// keep failing (or holding no audio) without a frame in between, every second such song is
// followed by one frame of silence, so a provider that keeps offering broken files cannot
// make the thread spin.
//
// Runs: every start() owns its run. stop() clears currentURL, the skip request and the
// timeline and returns at once; the stopped run's thread ends at its next check and never
// delivers, asks for a song or reports again. Deliveries of two runs never overlap. The
// destructor stops and joins all threads. An exception on the player's thread (out of memory,
// a failing callback) ends the run: onError gets unreadable(the exception's text).
//
// Threads: start(), stop(), load() and the accessors on any thread (the engine's sources
// queue and main thread); onFrame, onNeedNext, onSongError and onError on the player's
// thread, never with a lock held. Set the callbacks before the first start() and leave them
// while running. Frames are cut in the run's accumulator and handed to onFrame from there: no
// allocation per frame.

#include "audio/sources/audio_file_decoder.h"
#include "audio/core/source_error.h"
#include "audio/core/paced_run.h"
#include "audio/core/paced_source.h"
#include "platform/pacing_waiter.h"
#include "audio/core/pcm16_frame_accumulator.h"
#include "audio/core/pcm_frame.h"
#include "platform/clock.h"
#include "platform/mutex.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velvane::audio {

class CrowdQueuePlayer final : public PacedSource {
public:
    static constexpr std::size_t kReadFrames = 4096;
    static constexpr std::uint64_t kMaxLagNs = 200'000'000;

    // decoder and clock must outlive the player.
    explicit CrowdQueuePlayer(const AudioFileDecoder& decoder,
                              const platform::HostClock& clock = platform::systemHostClock(),
                              std::unique_ptr<platform::PacingWaiter> waiter = platform::makeSystemPacingWaiter());
    ~CrowdQueuePlayer() override;

    // Asked on the player's thread when a song has ended (or failed): the next song, or none.
    std::function<std::optional<std::filesystem::path>()> onNeedNext;
    // A song that could not be opened or read, with its error; once per failed song, on the
    // player's thread. The run goes on.
    std::function<void(const std::filesystem::path& song, const SourceError& error)> onSongError;

    // Starts a run unless one is running; clears a pending skip request.
    [[nodiscard]] platform::BasicStatus<SourceError> start() override;
    // Ends the run: clears currentURL, sets the skip request and clears the timeline.
    void stop() override;

    // Sets currentURL and, when skipCurrent, requests the skip, in one step.
    void load(std::optional<std::filesystem::path> url, bool skipCurrent);
    void setCurrentURL(std::optional<std::filesystem::path> url);
    void requestSkip();
    [[nodiscard]] std::optional<std::filesystem::path> currentURL() const;

    [[nodiscard]] bool running() const override;
    // Media time of the next frame; 0 when not anchored.
    [[nodiscard]] std::uint64_t timelineNs() const;
    // The native rate of the last song opened, 48000 initially (relaxed; for statistics).
    [[nodiscard]] double nativeRate() const noexcept override {
        return lastSourceSampleRate_.load(std::memory_order_relaxed);
    }
    [[nodiscard]] std::size_t threadCount() const { return run_.threadCount(); }

private:
    enum class SongEnd { finished, skipped, failed, stopped };
    struct SongOutcome {
        SongEnd end = SongEnd::finished;
        std::size_t frames = 0;  // frames this song completed and delivered
        std::optional<SourceError> error;
    };

    using RunId = PacedRun::RunId;

    void run(RunId id);
    SongOutcome playSong(const std::filesystem::path& song, PCM16FrameAccumulator& accumulator, RunId id);
    [[nodiscard]] bool isCurrent(RunId id) const;
    // Paces one frame and delivers it; false once the run is over.
    bool emit(std::span<const std::uint8_t> frame, RunId id);
    [[nodiscard]] auto emitter(RunId id) {
        return [this, id](std::span<const std::uint8_t> frame) { return emit(frame, id); };
    }
    // The pending samples padded to a frame, or one frame of zeros when none are pending.
    bool emitSilenceFrame(PCM16FrameAccumulator& accumulator, RunId id);

    const AudioFileDecoder& decoder_;
    std::atomic<double> lastSourceSampleRate_{48000.0};
    std::optional<std::filesystem::path> currentURL_ VELVANE_GUARDED_BY(run_.mutex());
    bool skipCurrent_ VELVANE_GUARDED_BY(run_.mutex()) = false;
    // Every start() begins a run; a stalled consumer re-anchors the timeline to now. Last:
    // destroyed first, so its threads are joined before the state they use goes.
    PacedRun run_;
};

}  // namespace velvane::audio
