/*
 * Streams a file's audio from decoder to converter to accumulator, whose frames go through emit
 * and the pacing of run_ to onFrame. start() takes a run id under the run's mutex and launches a
 * thread that carries it; by checking that id the thread learns that stop() or a newer run has
 * replaced it. The same mutex guards url_. playLoop returns success when its run is over and an
 * error when playback failed, and run() passes only the error on to fail().
 */
#include "audio/sources/file_audio_source.h"

#include "audio/core/pcm16_converter.h"
#include "audio/core/pcm16_frame_accumulator.h"
#include "audio/sources/source_log_text.h"
#include "platform/system_log.h"

#include <string>
#include <system_error>
#include <variant>

namespace velvane::audio {

FileAudioSource::FileAudioSource(const AudioFileDecoder& decoder, const platform::HostClock& clock,
                                 std::unique_ptr<platform::PacingWaiter> waiter)
    : decoder_(decoder), run_(clock, std::move(waiter), PacedLag::reanchor, kMaxLagNs) {}

FileAudioSource::~FileAudioSource() = default;

void FileAudioSource::setURL(std::optional<std::filesystem::path> url) {
    platform::MutexLock lock(run_.mutex());
    url_ = std::move(url);
}

std::optional<std::filesystem::path> FileAudioSource::url() const {
    platform::MutexLock lock(run_.mutex());
    return url_;
}

platform::BasicStatus<SourceError> FileAudioSource::start() {
    RunId id = 0;
    std::filesystem::path path;
    {
        platform::MutexLock lock(run_.mutex());
        if (run_.running()) return {};
        std::error_code error;
        // A lookup that fails sets error instead of throwing and yields false, so here it also
        // counts as a missing file.
        if (!url_ || !std::filesystem::exists(*url_, error)) return platform::fail(SourceError::missingFile());
        id = run_.begin();
        // Copied under the lock because setURL may change url_ as soon as it is released. The copy
        // only names the thread; playLoop reads the url again.
        path = *url_;
    }
    const bool launched = run_.launch(
        id, "velvane.file-" + path.filename().string(), [this, id] { run(id); },
        [this](const std::string& what) {
            if (onError) onError(SourceError::unreadable(what));
        });
    if (!launched) return platform::fail(SourceError::unreadable("could not start the playback thread"));
    return {};
}

void FileAudioSource::stop() { run_.stop(); }

bool FileAudioSource::running() const {
    platform::MutexLock lock(run_.mutex());
    return run_.running();
}

std::uint64_t FileAudioSource::timelineNs() const {
    platform::MutexLock lock(run_.mutex());
    return run_.timelineNs();
}

bool FileAudioSource::isCurrent(RunId id) const {
    platform::MutexLock lock(run_.mutex());
    return run_.isRunning(id);
}

void FileAudioSource::fail(RunId id, const SourceError& error) {
    {
        platform::MutexLock lock(run_.mutex());
        // A run that was stopped, or replaced by a newer one, ends quietly.
        if (!run_.isRunning(id)) return;
        // Ending the run under the same lock as the id check keeps a stop() and start() from
        // slipping in between, which would make this end the newer run.
        run_.end();
    }
    // The lock is released by now, so the callback can use running() or setURL(), which take the
    // same mutex.
    if (onError) onError(error);
}

void FileAudioSource::run(RunId id) {
    if (auto played = playLoop(id); !played) fail(id, played.error());
}

platform::BasicStatus<SourceError> FileAudioSource::playLoop(RunId id) {
    // A short file loops many times a second: its format lines are written once per file and
    // run, not once per pass. The converter starts afresh at every pass all the same.
    std::optional<std::filesystem::path> loggedFile;
    PCM16Converter converter;
    while (isCurrent(id)) {
        const std::optional<std::filesystem::path> path = url();
        if (!path) return platform::fail(SourceError::missingFile());

        // The callback lets the decoder ask whether the run is over. An error from an open cut
        // short that way goes no further than fail(), which drops it for a run that has ended.
        auto opened = decoder_.open(*path, [this, id] { return !isCurrent(id); });
        if (!opened) {
            // A file deleted while it played (or before its first pass) is missing, in the
            // same words as at the start; any other failure is the decoder's.
            std::error_code error;
            // exists() also returns false when the lookup itself fails, for instance in a folder
            // that may not be searched. Without the test of error such a file would be reported as
            // missing rather than with the decoder's text.
            if (!std::filesystem::exists(*path, error) && !error) return platform::fail(SourceError::missingFile());
            return platform::fail(SourceError::unreadable(opened.error().message));
        }
        const std::unique_ptr<AudioFileReader> reader = std::move(opened).value();
        const AudioFormat& native = reader->format();
        lastSourceSampleRate_.store(native.sampleRate, std::memory_order_relaxed);
        if (path != loggedFile) {
            loggedFile = path;
            platform::systemLog("Velvane file source native rate=" + fixedOneDecimal(native.sampleRate) +
                                " Hz ch=" + std::to_string(native.channels) + " " +
                                (native.sampleFormat == SampleFormat::float32 ? "f32" : "other"));
            converter.reset();
        } else {
            converter.restart();
        }

        PCM16FrameAccumulator accumulator;
        {
            platform::MutexLock lock(run_.mutex());
            // The run may have ended while the file was being opened. Checking and anchoring under
            // one lock keeps this thread from anchoring a timeline that now belongs to a newer
            // run.
            if (!run_.isRunning(id)) return {};
            (void)run_.anchor();
        }

        std::size_t framesThisPass = 0;
        // A false from emit travels back through the accumulator and makes playLoop return
        // success, since the run is over rather than failed.
        const auto deliver = [this, id, &framesThisPass](std::span<const std::uint8_t> frame) {
            ++framesThisPass;
            return emit(frame, id);
        };
        for (;;) {
            if (!isCurrent(id)) return {};
            // Reads need not match the 20 ms frames: 4096 sample frames at 48 kHz make four frames
            // of 960, and the 256 left over wait in the accumulator for the next read.
            auto read = reader->read(kReadFrames);
            if (!read) return platform::fail(SourceError::unreadable(read.error().message));
            const PCMBufferView& view = *read;
            if (view.frameCount == 0) break;
            // 48 kHz audio passes through; anything else goes through the rate converter.
            const auto samples = converter.convert(view);
            // A block that converts to nothing does not end the pass. If that happens to the whole
            // file, the count of frames stays 0 and the check after the loop reports it.
            if (!samples || samples->empty()) continue;
            if (!accumulator.append(*samples, deliver)) return {};
        }

        if (!isCurrent(id)) return {};
        // What the converter still holds has to be appended before the padding, or the zeros would
        // fall in the middle of the audio.
        const auto tail = converter.runConverter(true);
        if (tail && !accumulator.append(*tail, deliver)) return {};
        if (!accumulator.padAndFlush(deliver)) return {};
        // Without a frame nothing paced this pass: looping again would spin.
        if (framesThisPass == 0) return platform::fail(SourceError::unreadable(kNoAudioText));
    }
    return {};
}

bool FileAudioSource::emit(std::span<const std::uint8_t> frame, RunId id) {
    return run_.pace(id, PacedRun::Admit::whileRunning, [&](const PacedRun::Slot& slot) {
        // A lag above 0 means the timeline has just been moved; 250,000,000 ns is logged as
        // gap_ms=250.0.
        if (slot.lagNs > 0) {
            platform::systemLog("Velvane file source gap_ms=" + fixedOneDecimal(static_cast<double>(slot.lagNs) / 1e6) +
                                " \xE2\x80\x94 advancing capture timeline");
        }
        if (onFrame) onFrame(frame, slot.stampNs);
    });
}

}  // namespace velvane::audio
