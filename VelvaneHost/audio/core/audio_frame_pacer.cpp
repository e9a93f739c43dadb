#include "audio/core/audio_frame_pacer.h"

#include "platform/system_log.h"
#include "platform/thread_priority.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace velvane::audio {

namespace {

// Cut to the kernel's 15 characters ("velvane.audio-p") when the thread is named.
constexpr const char* kThreadName = "velvane.audio-pacer";

}  // namespace

AudioFramePacer::AudioFramePacer(const platform::HostClock& clock, std::unique_ptr<platform::PacingWaiter> waiter,
                                 AudioFramePacerOptions options)
    : limit_(std::max(1, options.maxQueuedFrames)),
      slots_(static_cast<std::size_t>(limit_) + 1),
      run_(clock, std::move(waiter), PacedLag::reanchor, kLateFrameToleranceNs) {}

AudioFramePacer::~AudioFramePacer() { stop(); }

void AudioFramePacer::start() {
    PacedRun::RunId id = 0;
    {
        platform::MutexLock lock(run_.mutex());
        if (run_.running()) return;
        // Frames left by a run that an error ended are not this run's.
        head_ = 0;
        count_ = 0;
        droppedForBacklog_ = 0;
        id = run_.begin();
    }
    (void)run_.launch(id, kThreadName, [this, id] { threadMain(id); }, [this](const std::string& what) {
        if (onError) onError(what);
    });
}

void AudioFramePacer::stop() {
    {
        platform::MutexLock lock(run_.mutex());
        run_.end();
        head_ = 0;
        count_ = 0;
    }
    run_.waiter().signal();
}

void AudioFramePacer::enqueue(std::span<const std::uint8_t> frame) {
    if (frame.size() != kPCMFrameBytes) return;
    std::uint32_t dropped = 0;
    {
        platform::MutexLock lock(run_.mutex());
        if (!run_.running()) return;
        const std::size_t capacity = slots_.size();
        std::memcpy(slots_[(head_ + count_) % capacity].data(), frame.data(), kPCMFrameBytes);
        ++count_;
        const auto limit = static_cast<std::size_t>(limit_);
        if (count_ > limit) {
            dropped = static_cast<std::uint32_t>(count_ - limit);
            head_ = (head_ + dropped) % capacity;
            count_ = limit;
            run_.clearTimeline();  // the next released frame re-anchors
            droppedForBacklog_ += dropped;
        }
    }
    if (dropped > 0) {
        const platform::HostNanos now = run_.clock().nowNs();
        if (lastDropLogNs_ == 0 || now - lastDropLogNs_ > kDropLogIntervalNs) {
            lastDropLogNs_ = now;
            platform::systemLog("Velvane pacer drop backlog frames=" + std::to_string(dropped) +
                                " \xE2\x80\x94 re-anchor media clock");
        }
    }
    run_.waiter().signal();
}

bool AudioFramePacer::running() const {
    platform::MutexLock lock(run_.mutex());
    return run_.running();
}

std::size_t AudioFramePacer::queuedFrames() const {
    platform::MutexLock lock(run_.mutex());
    return count_;
}

std::uint32_t AudioFramePacer::droppedForBacklog() const {
    platform::MutexLock lock(run_.mutex());
    return droppedForBacklog_;
}

void AudioFramePacer::threadMain(PacedRun::RunId id) {
    // A refusal is logged once by the priority code; pacing goes on at normal priority.
    (void)platform::setCurrentThreadPriority(platform::QueuePriority::userInteractive);
    Slot frame{};
    bool superseded = false;
    for (;;) {
        bool took = false;
        {
            platform::MutexLock lock(run_.mutex());
            superseded = !run_.isCurrent(id);
            if (!run_.running() || superseded) break;
            if (count_ > 0) {
                frame = slots_[head_];
                head_ = (head_ + 1) % slots_.size();
                --count_;
                took = true;
            }
        }
        if (!took) {
            run_.waiter().waitForSignal(kIdleWait);
            continue;
        }
        // A frame already taken is delivered even when stop() comes first, unless a newer run
        // has begun.
        const bool delivered = run_.pace(id, PacedRun::Admit::untilSuperseded, [&](const PacedRun::Slot& slot) {
            if (onFrame) onFrame(std::span<const std::uint8_t>(frame.data(), frame.size()), slot.stampNs);
        });
        if (!delivered) {
            superseded = true;
            break;
        }
    }
    // A newer thread may have lost a wake-up to this one while it was still waiting.
    if (superseded) run_.waiter().signal();
}

}  // namespace velvane::audio
