#include "audio/sources/crowd_queue_player.h"

#include "audio/core/pcm16_converter.h"

#include <variant>

namespace velvane::audio {

namespace {

// Songs in a row that may end without a frame before the player paces one frame of silence.
constexpr int kQuietSongsBeforePause = 2;

}  // namespace

CrowdQueuePlayer::CrowdQueuePlayer(const AudioFileDecoder& decoder, const platform::HostClock& clock,
                                   std::unique_ptr<PacingWaiter> waiter)
    : decoder_(decoder), clock_(clock), waiter_(std::move(waiter)), threads_(*waiter_) {}

CrowdQueuePlayer::~CrowdQueuePlayer() {
    stop();
    threads_.joinAll();
}

void CrowdQueuePlayer::start() {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(lock_);
        if (running_) return;
        running_ = true;
        skipCurrent_ = false;
        generation = ++generation_;
    }
    if (!threads_.launch("velvane.crowd-queue", [this, generation] { run(generation); })) {
        std::lock_guard lock(lock_);
        if (generation_ == generation) running_ = false;
    }
}

void CrowdQueuePlayer::stop() {
    std::lock_guard lock(lock_);
    running_ = false;
    skipCurrent_ = true;
    timelineNs_ = 0;
    currentURL_.reset();
}

void CrowdQueuePlayer::load(std::optional<std::filesystem::path> url, bool skipCurrent) {
    std::lock_guard lock(lock_);
    currentURL_ = std::move(url);
    if (skipCurrent) skipCurrent_ = true;
}

void CrowdQueuePlayer::setCurrentURL(std::optional<std::filesystem::path> url) {
    std::lock_guard lock(lock_);
    currentURL_ = std::move(url);
}

void CrowdQueuePlayer::requestSkip() {
    std::lock_guard lock(lock_);
    skipCurrent_ = true;
}

std::optional<std::filesystem::path> CrowdQueuePlayer::currentURL() const {
    std::lock_guard lock(lock_);
    return currentURL_;
}

bool CrowdQueuePlayer::running() const {
    std::lock_guard lock(lock_);
    return running_;
}

std::uint64_t CrowdQueuePlayer::timelineNs() const {
    std::lock_guard lock(lock_);
    return timelineNs_;
}

bool CrowdQueuePlayer::isCurrent(std::uint64_t generation) const {
    std::lock_guard lock(lock_);
    return running_ && generation_ == generation;
}

void CrowdQueuePlayer::run(std::uint64_t generation) {
    PCM16FrameAccumulator accumulator;
    int quietSongs = 0;  // songs in a row that ended without delivering a frame
    for (;;) {
        bool skipped = false;
        std::optional<std::filesystem::path> song;
        {
            std::lock_guard lock(lock_);
            if (!running_ || generation_ != generation) return;
            skipped = skipCurrent_;
            skipCurrent_ = false;
            song = currentURL_;
        }
        if (skipped) accumulator.reset();
        if (!song) {
            if (!emitSilenceFrame(accumulator, generation)) return;
            quietSongs = 0;
            continue;
        }

        SongOutcome outcome = playSong(*song, accumulator, generation);
        if (outcome.end == SongEnd::stopped) return;
        if (outcome.end == SongEnd::skipped) continue;
        if (!isCurrent(generation)) return;
        quietSongs = outcome.frames > 0 ? 0 : quietSongs + 1;
        if (outcome.end == SongEnd::failed && onError) onError(*song, *outcome.error);

        // The song is over, played or failed: the queue moves on.
        {
            std::lock_guard lock(lock_);
            if (generation_ != generation) return;
            currentURL_.reset();
        }
        if (quietSongs >= kQuietSongsBeforePause) {
            if (!emitSilenceFrame(accumulator, generation)) return;
            quietSongs = 0;
        }
        std::optional<std::filesystem::path> next = onNeedNext ? onNeedNext() : std::nullopt;
        if (next) {
            std::lock_guard lock(lock_);
            if (!running_ || generation_ != generation) return;
            currentURL_ = std::move(next);
        } else if (!emit(accumulator.padAndFlush(), generation)) {
            return;
        }
    }
}

CrowdQueuePlayer::SongOutcome CrowdQueuePlayer::playSong(const std::filesystem::path& song,
                                                         PCM16FrameAccumulator& accumulator,
                                                         std::uint64_t generation) {
    SongOutcome outcome;
    auto opened = decoder_.open(song, [this, generation] { return !isCurrent(generation); });
    if (auto* error = std::get_if<AudioDecodeError>(&opened)) {
        outcome.end = SongEnd::failed;
        outcome.error = FileAudioSourceError::unreadable(error->message);
        return outcome;
    }
    const std::unique_ptr<AudioFileReader> reader = std::move(std::get<std::unique_ptr<AudioFileReader>>(opened));
    lastSourceSampleRate_.store(reader->format().sampleRate, std::memory_order_relaxed);

    PCM16Converter converter;
    for (;;) {
        bool skip = false;
        {
            std::lock_guard lock(lock_);
            if (!running_ || generation_ != generation) {
                outcome.end = SongEnd::stopped;
                return outcome;
            }
            skip = skipCurrent_;
            skipCurrent_ = false;
        }
        if (skip) {
            accumulator.reset();
            (void)converter.runConverter(true);
            converter.reset();
            outcome.end = SongEnd::skipped;
            return outcome;
        }
        auto read = reader->read(kReadFrames);
        if (auto* error = std::get_if<AudioDecodeError>(&read)) {
            outcome.end = SongEnd::failed;
            outcome.error = FileAudioSourceError::unreadable(error->message);
            return outcome;
        }
        const PCMBufferView& view = std::get<PCMBufferView>(read);
        if (view.frameCount == 0) break;
        const auto samples = converter.convert(view);
        if (!samples || samples->empty()) continue;
        const auto frames = accumulator.append(*samples);
        outcome.frames += frames.size();
        if (!emit(frames, generation)) {
            outcome.end = SongEnd::stopped;
            return outcome;
        }
    }

    // The end of the song: what the converter still holds joins the stream; a partial frame
    // waits for the next song.
    const auto tail = converter.runConverter(true);
    converter.reset();
    const auto frames = tail ? accumulator.append(*tail) : std::vector<PCMFrame>{};
    outcome.frames += frames.size();
    if (!emit(frames, generation)) outcome.end = SongEnd::stopped;
    return outcome;
}

bool CrowdQueuePlayer::emitSilenceFrame(PCM16FrameAccumulator& accumulator, std::uint64_t generation) {
    std::vector<PCMFrame> frames = accumulator.padAndFlush();
    if (frames.empty()) frames.emplace_back(kPCMFrameBytes, std::uint8_t{0});
    return emit(frames, generation);
}

bool CrowdQueuePlayer::emit(const std::vector<PCMFrame>& frames, std::uint64_t generation) {
    for (const PCMFrame& frame : frames) {
        std::uint64_t next = 0;
        {
            std::lock_guard delivering(deliverLock_);
            std::uint64_t stamp = 0;
            {
                std::lock_guard lock(lock_);
                if (!running_ || generation_ != generation) return false;
                if (timelineNs_ == 0) timelineNs_ = clock_.nowNs();
                stamp = timelineNs_;
            }
            const std::uint64_t now = clock_.nowNs();
            if (stamp + kMaxLagNs < now) stamp = now;
            if (onFrame) onFrame(std::span<const std::uint8_t>(frame.data(), frame.size()), stamp);
            next = stamp + kPCMFrameDurationNs;
            std::lock_guard lock(lock_);
            if (running_ && generation_ == generation) timelineNs_ = next;
        }
        if (clock_.nowNs() < next) waiter_->sleepUntil(next);
    }
    return true;
}

}  // namespace velvane::audio
