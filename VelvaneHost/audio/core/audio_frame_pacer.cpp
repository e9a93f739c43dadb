#include "audio/core/audio_frame_pacer.h"

#include "platform/system_log.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace velvane::audio {

namespace {

// Cut to the kernel's 15 characters ("velvane.audio-p") when the thread is named.
constexpr const char* kThreadName = "velvane.audio-pacer";
// The nice value of user-interactive threads. Raising priority needs CAP_SYS_NICE; without
// it the thread keeps the default priority and paces the same.
constexpr int kUserInteractiveNice = -10;

}  // namespace

AudioFramePacer::AudioFramePacer(const platform::HostClock& clock, std::unique_ptr<PacingWaiter> waiter,
                                 AudioFramePacerOptions options)
    : clock_(clock),
      waiter_(std::move(waiter)),
      limit_(std::max(1, options.maxQueuedFrames)),
      slots_(static_cast<std::size_t>(limit_) + 1),
      threads_(*waiter_) {}

AudioFramePacer::~AudioFramePacer() {
    stop();
    threads_.joinAll();
}

void AudioFramePacer::start() {
    std::lock_guard lock(lock_);
    if (running_) return;
    running_ = true;
    timelineNs_ = 0;
    droppedForBacklog_ = 0;
    const std::uint64_t generation = ++generation_;
    if (!threads_.launch(kThreadName, [this, generation] { threadMain(generation); })) running_ = false;
}

void AudioFramePacer::stop() {
    {
        std::lock_guard lock(lock_);
        running_ = false;
        head_ = 0;
        count_ = 0;
        timelineNs_ = 0;
    }
    waiter_->signal();
}

void AudioFramePacer::enqueue(std::span<const std::uint8_t> frame) {
    if (frame.size() != kPCMFrameBytes) return;
    std::uint32_t dropped = 0;
    {
        std::lock_guard lock(lock_);
        if (!running_) return;
        const std::size_t capacity = slots_.size();
        std::memcpy(slots_[(head_ + count_) % capacity].data(), frame.data(), kPCMFrameBytes);
        ++count_;
        const auto limit = static_cast<std::size_t>(limit_);
        if (count_ > limit) {
            dropped = static_cast<std::uint32_t>(count_ - limit);
            head_ = (head_ + dropped) % capacity;
            count_ = limit;
            timelineNs_ = 0;  // the next released frame re-anchors
            droppedForBacklog_ += dropped;
        }
    }
    if (dropped > 0) {
        const platform::HostNanos now = clock_.nowNs();
        if (lastDropLogNs_ == 0 || now - lastDropLogNs_ > kDropLogIntervalNs) {
            lastDropLogNs_ = now;
            platform::systemLog("Velvane pacer drop backlog frames=" + std::to_string(dropped) +
                                " \xE2\x80\x94 re-anchor media clock");
        }
    }
    waiter_->signal();
}

bool AudioFramePacer::running() const {
    std::lock_guard lock(lock_);
    return running_;
}

std::size_t AudioFramePacer::queuedFrames() const {
    std::lock_guard lock(lock_);
    return count_;
}

std::uint32_t AudioFramePacer::droppedForBacklog() const {
    std::lock_guard lock(lock_);
    return droppedForBacklog_;
}

void AudioFramePacer::threadMain(std::uint64_t generation) {
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kUserInteractiveNice);
    Slot frame{};
    bool superseded = false;
    for (;;) {
        bool took = false;
        {
            std::lock_guard lock(lock_);
            superseded = generation_ != generation;
            if (!running_ || superseded) break;
            if (count_ > 0) {
                frame = slots_[head_];
                head_ = (head_ + 1) % slots_.size();
                --count_;
                took = true;
            }
        }
        if (!took) {
            waiter_->waitForSignal(kIdleWait);
            continue;
        }

        const platform::HostNanos now = clock_.nowNs();
        std::uint64_t anchor = 0;
        {
            std::lock_guard lock(lock_);
            if (generation_ != generation) {
                superseded = true;
                break;
            }
            anchor = timelineNs_ != 0 ? timelineNs_ : now;
            if (anchor + kLateFrameToleranceNs < now) anchor = now;
            timelineNs_ = anchor + kPCMFrameDurationNs;
        }
        {
            // Only one pacing thread delivers at a time, even while a superseded one finishes.
            std::lock_guard delivering(deliverLock_);
            if (onFrame) onFrame(std::span<const std::uint8_t>(frame.data(), frame.size()), anchor);
        }
        const std::uint64_t next = anchor + kPCMFrameDurationNs;
        if (clock_.nowNs() < next) waiter_->sleepUntil(next);
    }
    // A newer thread may have lost a wake-up to this one while it was still waiting.
    if (superseded) waiter_->signal();
}

}  // namespace velvane::audio
