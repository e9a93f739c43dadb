#include "audio/sources/sync_check_click_source.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velvane::audio {

namespace {

struct Click {
    double amplitude;
    double frequency;  // Hz
};

constexpr Click kAccent{0.95, 2800.0};
constexpr Click kPlain{0.42, 1600.0};
// Beats from one accent to the next.
constexpr std::uint64_t kBeatsPerBar = 4;
// The click lasts 120 sample frames, 2.5 ms at 48 kHz.
constexpr std::size_t kClickSampleFrames = 120;
constexpr double kDecayPerSecond = 1400.0;
constexpr double kFirstSampleScale = 31000.0;

void putSample(PCMFrame& frame, std::size_t sampleIndex, std::int16_t value) {
    const auto bits = static_cast<std::uint16_t>(value);
    frame[2 * sampleIndex] = static_cast<std::uint8_t>(bits & 0xFF);
    frame[2 * sampleIndex + 1] = static_cast<std::uint8_t>(bits >> 8);
}

}  // namespace

PCMFrame makeSyncCheckFrame(std::uint64_t beat, bool zerosOnly) {
    PCMFrame frame(kPCMFrameBytes, std::uint8_t{0});
    if (zerosOnly) return frame;
    const Click click = beat % kBeatsPerBar == 0 ? kAccent : kPlain;
    for (std::size_t k = 0; k < kClickSampleFrames; ++k) {
        const double t = static_cast<double>(k) / kPCMSampleRate;
        const double v = std::sin(2.0 * std::numbers::pi * click.frequency * t) * std::exp(-kDecayPerSecond * t) *
                         click.amplitude;
        const auto value = static_cast<std::int16_t>(v >= 1.0 ? 32767.0 : std::trunc(std::max(v, -1.0) * 32767.0));
        putSample(frame, 2 * k, value);
        putSample(frame, 2 * k + 1, value);
    }
    // The first sample marks the beat's onset sharply (sin 0 would be silent).
    const auto onset = static_cast<std::int16_t>(std::trunc(click.amplitude * kFirstSampleScale));
    putSample(frame, 0, onset);
    putSample(frame, 1, onset);
    return frame;
}

SyncCheckClickSource::SyncCheckClickSource(const platform::HostClock& clock, std::unique_ptr<PacingWaiter> waiter)
    : clock_(clock),
      waiter_(std::move(waiter)),
      accentFrame_(makeSyncCheckFrame(0, false)),
      plainFrame_(makeSyncCheckFrame(1, false)),
      silentFrame_(makeSyncCheckFrame(0, true)),
      threads_(*waiter_) {}

SyncCheckClickSource::~SyncCheckClickSource() {
    stop();
    threads_.joinAll();
}

void SyncCheckClickSource::start() {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(lock_);
        running_ = true;
        frameIndex_ = 0;
        startNs_ = clock_.nowNs();
        timelineNs_ = startNs_;
        generation = ++generation_;
    }
    if (!threads_.launch("velvane.sync-check", [this, generation] { run(generation); })) {
        std::lock_guard lock(lock_);
        if (generation_ == generation) {
            running_ = false;
            startNs_ = 0;
            timelineNs_ = 0;
        }
    }
}

void SyncCheckClickSource::stop() {
    std::lock_guard lock(lock_);
    running_ = false;
    startNs_ = 0;
    timelineNs_ = 0;
    frameIndex_ = 0;
}

bool SyncCheckClickSource::running() const {
    std::lock_guard lock(lock_);
    return running_;
}

std::uint64_t SyncCheckClickSource::startNs() const {
    std::lock_guard lock(lock_);
    return startNs_;
}

std::uint64_t SyncCheckClickSource::timelineNs() const {
    std::lock_guard lock(lock_);
    return timelineNs_;
}

std::uint32_t SyncCheckClickSource::frameIndex() const {
    std::lock_guard lock(lock_);
    return frameIndex_;
}

void SyncCheckClickSource::run(std::uint64_t generation) {
    for (;;) {
        std::uint64_t next = 0;
        {
            std::lock_guard delivering(deliverLock_);
            std::uint64_t stamp = 0;
            std::uint32_t index = 0;
            {
                std::lock_guard lock(lock_);
                if (!running_ || generation_ != generation) return;
                const std::uint64_t now = clock_.nowNs();
                if (timelineNs_ == 0) timelineNs_ = now;
                if (timelineNs_ + kMaxLagNs < now) {
                    // Stay on the beat grid: skip the frames that are already past.
                    const std::uint64_t missed = (now - timelineNs_) / kPCMFrameDurationNs;
                    timelineNs_ += missed * kPCMFrameDurationNs;
                    frameIndex_ += static_cast<std::uint32_t>(missed);
                }
                stamp = timelineNs_;
                index = frameIndex_++;
            }
            const PCMFrame* frame = &silentFrame_;
            if (index % kSyncCheckFramesPerBeat == 0) {
                frame = (index / kSyncCheckFramesPerBeat) % kBeatsPerBar == 0 ? &accentFrame_ : &plainFrame_;
            }
            if (onFrame) onFrame(std::span<const std::uint8_t>(frame->data(), frame->size()), stamp);
            next = stamp + kPCMFrameDurationNs;
            std::lock_guard lock(lock_);
            if (running_ && generation_ == generation) timelineNs_ = next;
        }
        if (clock_.nowNs() < next) waiter_->sleepUntil(next);
    }
}

}  // namespace velvane::audio
