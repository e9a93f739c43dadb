#pragma once
// FileAudioSource: plays one audio file in an endless loop as paced 20 ms PCM frames
// (pcm_frame.h) on a thread of its own, "velvane.file-" followed by the file name.
//
// Each pass opens the file afresh (so a new url takes effect at the next pass), converts it
// with a fresh PCM16Converter and PCM16FrameAccumulator, pads the last partial frame with
// zeros and starts again from the top; the timeline continues across passes, 20 ms a frame.
// The thread sleeps until each frame's media time has come. A timeline more than 200 ms
// behind the clock (the thread or its consumer stalled) moves to now, with one system log line
//   "Velvane file source gap_ms=<ms> — advancing capture timeline";
// the file's audio goes on where it was, so the time of the gap is skipped (the host's send
// path counts it from the jump of the media time). Each file a run plays logs once (not once per pass: a file of a
// few milliseconds loops dozens of times a second)
//   "Velvane file source native rate=<Hz> Hz ch=<n> <f32|other>"
// and its converter's format line.
//
// Runs: every start() owns its run. stop() marks the run over without waiting; its thread
// ends at its next check and never delivers again, and a start() right after a stop() begins
// a new run on a new thread. Deliveries never overlap: a stopped run's frame already being
// delivered finishes before the next run's first. The destructor stops and joins all threads.
//
// Errors end the run: running() becomes false and onError gets the error once (a run that
// was stopped or superseded reports nothing). An exception on the source's thread (out of
// memory, a failing callback) ends the run the same way, as unreadable(its text). A file that
// cannot be opened or read gives unreadable(the decoder's text: "the file is empty" for a file
// of no bytes, "not a regular file" for a pipe or folder, the allowed range for a sample rate
// outside it); a pass that yields no frame at all (a file without samples, or audio that
// cannot be converted) gives unreadable("the file holds no audio") instead of looping without
// pause; a url cleared while running, or a file that is gone when a pass opens it (deleted
// while it played), gives missingFile.
//
// Threads: start(), stop(), setURL() and the accessors on any thread (the engine's sources
// queue); onFrame and onError run on the source's thread, never with a lock held. Set the
// callbacks before the first start() and leave them while running. A frame is cut in the
// run's accumulator and handed to onFrame from there: no allocation per frame.

#include "audio/sources/audio_file_decoder.h"
#include "audio/core/source_error.h"
#include "audio/core/paced_run.h"
#include "audio/core/paced_source.h"
#include "platform/pacing_waiter.h"
#include "audio/core/pcm_frame.h"
#include "platform/clock.h"
#include "platform/mutex.h"
#include "platform/status.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velvane::audio {

class FileAudioSource final : public PacedSource {
public:
    // Frames read from the file at a time.
    static constexpr std::size_t kReadFrames = 4096;
    // A timeline further behind the clock than this re-anchors to now.
    static constexpr std::uint64_t kMaxLagNs = 200'000'000;

    // decoder and clock must outlive the source.
    explicit FileAudioSource(const AudioFileDecoder& decoder,
                             const platform::HostClock& clock = platform::systemHostClock(),
                             std::unique_ptr<platform::PacingWaiter> waiter = platform::makeSystemPacingWaiter());
    ~FileAudioSource() override;

    // The file to play; read by every pass.
    void setURL(std::optional<std::filesystem::path> url);
    [[nodiscard]] std::optional<std::filesystem::path> url() const;

    // Starts a run unless one is running (then nothing happens and nothing is returned).
    // missingFile, with nothing changed, when no url is set or no file exists at it.
    [[nodiscard]] platform::BasicStatus<SourceError> start() override;
    // Ends the run and clears the timeline, so the next start() anchors afresh. Does not wait.
    void stop() override;

    [[nodiscard]] bool running() const override;
    // Media time of the next frame; 0 when not anchored.
    [[nodiscard]] std::uint64_t timelineNs() const;
    // The file's native rate as last opened, 48000 initially (relaxed; for statistics).
    [[nodiscard]] double nativeRate() const noexcept override {
        return lastSourceSampleRate_.load(std::memory_order_relaxed);
    }
    // Threads started and not yet joined (finished ones are joined at the next start()).
    [[nodiscard]] std::size_t threadCount() const { return run_.threadCount(); }

private:
    using RunId = PacedRun::RunId;

    void run(RunId id);
    [[nodiscard]] platform::BasicStatus<SourceError> playLoop(RunId id);
    [[nodiscard]] bool isCurrent(RunId id) const;
    // Ends run id with error, reporting it when the run was still going.
    void fail(RunId id, const SourceError& error);
    // Paces one frame and delivers it; false once the run is over.
    bool emit(std::span<const std::uint8_t> frame, RunId id);

    const AudioFileDecoder& decoder_;
    std::atomic<double> lastSourceSampleRate_{48000.0};
    std::optional<std::filesystem::path> url_ VELVANE_GUARDED_BY(run_.mutex());
    // Every start() begins a run; a stalled consumer re-anchors the timeline to now. Last:
    // destroyed first, so its threads are joined before the state they use goes.
    PacedRun run_;
};

}  // namespace velvane::audio
