/*
 * Plays one song after another on a paced thread and fills the gaps with silence. run() takes the
 * song and the skip request under the run's mutex, and playSong() reads, converts and appends it
 * to an accumulator that outlives the song. Each full frame goes through emit(), whose pacing sets
 * the speed of the whole loop and whose false result ends it. The owner's methods only change
 * currentURL_ and skipCurrent_ or end the run; the thread notices at its next check. Callbacks and
 * file access happen with the mutex released.
 */
#include "audio/sources/crowd_queue_player.h"

#include "audio/core/pcm16_converter.h"

#include <array>
#include <variant>

namespace velvane::audio {

namespace {

// Songs in a row that may end without a frame before the player paces one frame of silence.
constexpr int kQuietSongsBeforePause = 2;

}  // namespace

CrowdQueuePlayer::CrowdQueuePlayer(const AudioFileDecoder& decoder, const platform::HostClock& clock,
                                   std::unique_ptr<platform::PacingWaiter> waiter)
    : decoder_(decoder), run_(clock, std::move(waiter), PacedLag::reanchor, kMaxLagNs) {}

CrowdQueuePlayer::~CrowdQueuePlayer() { stop(); }

platform::BasicStatus<SourceError> CrowdQueuePlayer::start() {
    RunId id = 0;
    {
        platform::MutexLock lock(run_.mutex());
        if (run_.running()) return {};
        // stop() leaves the skip request set, so a new run clears it before its thread starts.
        skipCurrent_ = false;
        id = run_.begin();
    }
    const bool launched = run_.launch(id, "velvane.crowd-queue", [this, id] { run(id); }, [this](const std::string& what) {
        if (onError) onError(SourceError::unreadable(what));
    });
    if (!launched) return platform::fail(SourceError::unreadable("could not start the playback thread"));
    return {};
}

void CrowdQueuePlayer::stop() {
    {
        platform::MutexLock lock(run_.mutex());
        run_.end();
        skipCurrent_ = true;
        // A song set before stop() does not carry over to the next run; it has to be set again
        // afterwards.
        currentURL_.reset();
    }
    // Wakes a thread sleeping until its next frame, so it sees the ended run at once. The mutex is
    // already released, so the woken thread can take it.
    run_.waiter().signal();
}

void CrowdQueuePlayer::load(std::optional<std::filesystem::path> url, bool skipCurrent) {
    // One lock covers both changes, so the thread cannot see the skip while currentURL_ still
    // names the old song.
    platform::MutexLock lock(run_.mutex());
    currentURL_ = std::move(url);
    if (skipCurrent) skipCurrent_ = true;
}

void CrowdQueuePlayer::setCurrentURL(std::optional<std::filesystem::path> url) {
    platform::MutexLock lock(run_.mutex());
    currentURL_ = std::move(url);
}

void CrowdQueuePlayer::requestSkip() {
    platform::MutexLock lock(run_.mutex());
    // A skip keeps currentURL_, so without a new song the current one starts over from its
    // beginning.
    skipCurrent_ = true;
}

std::optional<std::filesystem::path> CrowdQueuePlayer::currentURL() const {
    platform::MutexLock lock(run_.mutex());
    return currentURL_;
}

bool CrowdQueuePlayer::running() const {
    platform::MutexLock lock(run_.mutex());
    return run_.running();
}

std::uint64_t CrowdQueuePlayer::timelineNs() const {
    platform::MutexLock lock(run_.mutex());
    return run_.timelineNs();
}

// Takes the mutex itself, so it must not be called with the mutex held.
bool CrowdQueuePlayer::isCurrent(RunId id) const {
    platform::MutexLock lock(run_.mutex());
    return run_.isRunning(id);
}

void CrowdQueuePlayer::run(RunId id) {
    PCM16FrameAccumulator accumulator;
    int quietSongs = 0;  // songs in a row that ended without delivering a frame
    for (;;) {
        bool skipped = false;
        std::optional<std::filesystem::path> song;
        {
            platform::MutexLock lock(run_.mutex());
            if (!run_.isRunning(id)) return;
            skipped = skipCurrent_;
            skipCurrent_ = false;
            song = currentURL_;
        }
        // A skip that arrives between songs is consumed here and drops the samples left over from
        // the last one.
        if (skipped) accumulator.reset();
        if (!song) {
            if (!emitSilenceFrame(accumulator, id)) return;
            quietSongs = 0;
            continue;
        }

        SongOutcome outcome = playSong(*song, accumulator, id);
        if (outcome.end == SongEnd::stopped) return;
        if (outcome.end == SongEnd::skipped) continue;
        // A stop interrupts an open or a read, which then looks like a failed song; this check
        // keeps it from being reported as one.
        if (!isCurrent(id)) return;
        // Counts completed frames, so a song shorter than what is missing from the pending 20 ms
        // frame is quiet too, though its samples are kept.
        quietSongs = outcome.frames > 0 ? 0 : quietSongs + 1;
        if (outcome.end == SongEnd::failed && onSongError) onSongError(*song, *outcome.error);

        // The song is over, played or failed: the queue moves on.
        {
            platform::MutexLock lock(run_.mutex());
            if (!run_.isCurrent(id)) return;
            currentURL_.reset();
        }
        // Only delivered frames slow this loop down. After two quiet songs in a row, one paced
        // frame makes the thread wait before it asks for more.
        if (quietSongs >= kQuietSongsBeforePause) {
            if (!emitSilenceFrame(accumulator, id)) return;
            quietSongs = 0;
        }
        std::optional<std::filesystem::path> next = onNeedNext ? onNeedNext() : std::nullopt;
        if (next) {
            platform::MutexLock lock(run_.mutex());
            if (!run_.isRunning(id)) return;
            currentURL_ = std::move(next);
        } else if (!accumulator.padAndFlush(emitter(id))) {
            return;
        }
    }
}

CrowdQueuePlayer::SongOutcome CrowdQueuePlayer::playSong(const std::filesystem::path& song,
                                                         PCM16FrameAccumulator& accumulator, RunId id) {
    SongOutcome outcome;
    // Only the end of the run interrupts the reader; a skip waits for the check between reads.
    auto opened = decoder_.open(song, [this, id] { return !isCurrent(id); });
    if (!opened) {
        outcome.end = SongEnd::failed;
        outcome.error = SourceError::unreadable(opened.error().message);
        return outcome;
    }
    const std::unique_ptr<AudioFileReader> reader = std::move(opened).value();
    lastSourceSampleRate_.store(reader->format().sampleRate, std::memory_order_relaxed);

    PCM16Converter converter;
    // Counts a frame before handing it on, so the total tells run() whether this song completed
    // any.
    const auto counted = [deliver = emitter(id), &outcome](std::span<const std::uint8_t> frame) {
        ++outcome.frames;
        return deliver(frame);
    };
    for (;;) {
        // Checked once per read. At 48 kHz a block of 4096 sample frames is about 85 ms, so up to
        // five more 20 ms frames may go out before a skip takes effect.
        bool skip = false;
        {
            platform::MutexLock lock(run_.mutex());
            if (!run_.isRunning(id)) {
                outcome.end = SongEnd::stopped;
                return outcome;
            }
            skip = skipCurrent_;
            skipCurrent_ = false;
        }
        if (skip) {
            // Without this reset, the old song's pending samples would open the next song's first
            // frame.
            accumulator.reset();
            (void)converter.runConverter(true);
            converter.reset();
            outcome.end = SongEnd::skipped;
            return outcome;
        }
        auto read = reader->read(kReadFrames);
        if (!read) {
            outcome.end = SongEnd::failed;
            outcome.error = SourceError::unreadable(read.error().message);
            return outcome;
        }
        const PCMBufferView& view = *read;
        if (view.frameCount == 0) break;
        const auto samples = converter.convert(view);
        // A block may yield no output yet, for instance while the converter holds samples back;
        // reading simply goes on.
        if (!samples || samples->empty()) continue;
        // Append fails when emit() returns false, which means the run is over.
        if (!accumulator.append(*samples, counted)) {
            outcome.end = SongEnd::stopped;
            return outcome;
        }
    }

    // The end of the song: what the converter still holds joins the stream; a partial frame
    // waits for the next song.
    const auto tail = converter.runConverter(true);
    converter.reset();
    if (tail && !accumulator.append(*tail, counted)) outcome.end = SongEnd::stopped;
    return outcome;
}

bool CrowdQueuePlayer::emitSilenceFrame(PCM16FrameAccumulator& accumulator, RunId id) {
    static constexpr std::array<std::uint8_t, kPCMFrameBytes> kSilence{};
    // Pending samples come before the silence in the stream, so they are padded and sent in place
    // of a frame of zeros.
    if (accumulator.pendingSamples() > 0) return accumulator.padAndFlush(emitter(id));
    return emit(kSilence, id);
}

bool CrowdQueuePlayer::emit(std::span<const std::uint8_t> frame, RunId id) {
    // pace() waits for the frame's turn and calls back with its timestamp only while this run is
    // still running.
    return run_.pace(id, PacedRun::Admit::whileRunning, [&](const PacedRun::Slot& slot) {
        if (onFrame) onFrame(frame, slot.stampNs);
    });
}

}  // namespace velvane::audio
