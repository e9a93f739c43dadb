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
                                 std::unique_ptr<PacingWaiter> waiter)
    : decoder_(decoder), clock_(clock), waiter_(std::move(waiter)), threads_(*waiter_) {}

FileAudioSource::~FileAudioSource() {
    stop();
    threads_.joinAll();
}

void FileAudioSource::setURL(std::optional<std::filesystem::path> url) {
    std::lock_guard lock(lock_);
    url_ = std::move(url);
}

std::optional<std::filesystem::path> FileAudioSource::url() const {
    std::lock_guard lock(lock_);
    return url_;
}

std::optional<FileAudioSourceError> FileAudioSource::start() {
    std::uint64_t generation = 0;
    std::filesystem::path path;
    {
        std::lock_guard lock(lock_);
        if (running_) return std::nullopt;
        std::error_code error;
        if (!url_ || !std::filesystem::exists(*url_, error)) return FileAudioSourceError::missingFile();
        running_ = true;
        generation = ++generation_;
        path = *url_;
    }
    if (!threads_.launch("velvane.file-" + path.filename().string(), [this, generation] { run(generation); })) {
        std::lock_guard lock(lock_);
        if (generation_ == generation) running_ = false;
        return FileAudioSourceError::unreadable("could not start the playback thread");
    }
    return std::nullopt;
}

void FileAudioSource::stop() {
    std::lock_guard lock(lock_);
    running_ = false;
    timelineNs_ = 0;
}

bool FileAudioSource::running() const {
    std::lock_guard lock(lock_);
    return running_;
}

std::uint64_t FileAudioSource::timelineNs() const {
    std::lock_guard lock(lock_);
    return timelineNs_;
}

bool FileAudioSource::isCurrent(std::uint64_t generation) const {
    std::lock_guard lock(lock_);
    return running_ && generation_ == generation;
}

void FileAudioSource::run(std::uint64_t generation) {
    auto error = playLoop(generation);
    if (!error) return;
    {
        std::lock_guard lock(lock_);
        // A run that was stopped, or replaced by a newer one, ends quietly.
        if (!running_ || generation_ != generation) return;
        running_ = false;
    }
    if (onError) onError(*error);
}

std::optional<FileAudioSourceError> FileAudioSource::playLoop(std::uint64_t generation) {
    while (isCurrent(generation)) {
        const std::optional<std::filesystem::path> path = url();
        if (!path) return FileAudioSourceError::missingFile();

        auto opened = decoder_.open(*path, [this, generation] { return !isCurrent(generation); });
        if (auto* error = std::get_if<AudioDecodeError>(&opened)) {
            return FileAudioSourceError::unreadable(error->message);
        }
        const std::unique_ptr<AudioFileReader> reader = std::move(std::get<std::unique_ptr<AudioFileReader>>(opened));
        const AudioFormat& native = reader->format();
        lastSourceSampleRate_.store(native.sampleRate, std::memory_order_relaxed);
        platform::systemLog("Velvane file source native rate=" + fixedOneDecimal(native.sampleRate) +
                            " Hz ch=" + std::to_string(native.channels) + " " +
                            (native.sampleFormat == SampleFormat::float32 ? "f32" : "other"));

        PCM16Converter converter;
        PCM16FrameAccumulator accumulator;
        std::uint64_t timeline = 0;
        {
            std::lock_guard lock(lock_);
            if (!running_ || generation_ != generation) return std::nullopt;
            if (timelineNs_ == 0) timelineNs_ = clock_.nowNs();
            timeline = timelineNs_;
        }

        std::size_t framesThisPass = 0;
        for (;;) {
            if (!isCurrent(generation)) return std::nullopt;
            auto read = reader->read(kReadFrames);
            if (auto* error = std::get_if<AudioDecodeError>(&read)) {
                return FileAudioSourceError::unreadable(error->message);
            }
            const PCMBufferView& view = std::get<PCMBufferView>(read);
            if (view.frameCount == 0) break;
            // 48 kHz audio passes through; anything else goes through the rate converter.
            const auto samples = converter.convert(view);
            if (!samples || samples->empty()) continue;
            auto frames = accumulator.append(*samples);
            framesThisPass += frames.size();
            if (!emit(frames, timeline, generation)) return std::nullopt;
        }

        if (!isCurrent(generation)) return std::nullopt;
        const auto tail = converter.runConverter(true);
        converter.reset();
        auto frames = tail ? accumulator.append(*tail) : std::vector<PCMFrame>{};
        for (auto& padded : accumulator.padAndFlush()) frames.push_back(std::move(padded));
        framesThisPass += frames.size();
        if (!emit(frames, timeline, generation)) return std::nullopt;
        // Without a frame nothing paced this pass: looping again would spin.
        if (framesThisPass == 0) return FileAudioSourceError::unreadable(kNoAudioText);
    }
    return std::nullopt;
}

bool FileAudioSource::emit(const std::vector<PCMFrame>& frames, std::uint64_t& timeline, std::uint64_t generation) {
    for (const PCMFrame& frame : frames) {
        {
            std::lock_guard delivering(deliverLock_);
            if (!isCurrent(generation)) return false;
            const std::uint64_t now = clock_.nowNs();
            if (timeline + kMaxLagNs < now) {
                platform::systemLog("Velvane file source gap_ms=" +
                                    fixedOneDecimal(static_cast<double>(now - timeline) / 1e6) +
                                    " \xE2\x80\x94 advancing capture timeline");
                timeline = now;
            }
            if (onFrame) onFrame(std::span<const std::uint8_t>(frame.data(), frame.size()), timeline);
            timeline += kPCMFrameDurationNs;
            std::lock_guard lock(lock_);
            if (running_ && generation_ == generation) timelineNs_ = timeline;
        }
        if (clock_.nowNs() < timeline) waiter_->sleepUntil(timeline);
    }
    return true;
}

}  // namespace velvane::audio
