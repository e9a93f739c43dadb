/*
 * Releases queued PCM frames to onFrame at an even pace from a thread of its own, each with a
 * media timestamp. Producers call enqueue, which fills a bounded ring and drops the oldest frame
 * when it is full; the thread takes one frame at a time, stamps it, delivers it and sleeps until
 * the next is due. lock_ guards the ring, the timeline and the running state, while deliverLock_
 * keeps deliveries of overlapping threads apart. start gives each thread a generation number, and
 * stop does not wait for the thread, so an old one can still be finishing when a new one begins.
 */
#include "audio/audio_frame_pacer.h"

#include "platform/system_log.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace velvane::audio {

namespace {

// "velvane.audio-pacer", cut to the kernel's 15 characters.
constexpr const char* kThreadName = "velvane.audio-p";
// The nice value of user-interactive threads. Raising priority needs CAP_SYS_NICE; without
// it the thread keeps the default priority and paces the same.
constexpr int kUserInteractiveNice = -10;

}  // namespace

// Held by pointer so that its address, which the thread keeps for setting done, stays the same
// when the list of workers changes. done is set after threadMain has returned, so joining such a
// worker hardly waits.
struct AudioFramePacer::Worker {
    std::thread thread;
    std::atomic<bool> done{false};
};

// The limit is at least 1, and the ring has one slot more than the limit, so a new frame can be
// written before the oldest is dropped. With a limit of 3 there are 4 slots.
AudioFramePacer::AudioFramePacer(const platform::HostClock& clock, std::unique_ptr<PacingWaiter> waiter,
                                 AudioFramePacerOptions options)
    : clock_(clock),
      waiter_(std::move(waiter)),
      limit_(std::max(1, options.maxQueuedFrames)),
      slots_(static_cast<std::size_t>(limit_) + 1) {}

AudioFramePacer::~AudioFramePacer() {
    stop();
    // The workers are moved out under the lock but joined outside it, because a running thread
    // needs lock_ to see that it has to stop.
    std::vector<std::unique_ptr<Worker>> workers;
    {
        std::lock_guard lock(lock_);
        workers.swap(workers_);
    }
    for (auto& worker : workers) {
        if (!worker->thread.joinable()) continue;
        if (worker->thread.get_id() == std::this_thread::get_id()) {
            // The thread would return into a destroyed pacer: a caller's bug.
            platform::systemLog("Velvane pacer destroyed from its own onFrame; aborting");
            std::abort();
        }
        worker->thread.join();
    }
}

// Leaves threads that are still running in the list. This also lets onFrame call start: the
// calling thread has not set done yet, so it is not asked to join itself.
void AudioFramePacer::reapFinishedWorkers() {
    std::vector<std::unique_ptr<Worker>> finished;
    {
        std::lock_guard lock(lock_);
        auto split = std::stable_partition(workers_.begin(), workers_.end(),
                                           [](const auto& w) { return !w->done.load(std::memory_order_acquire); });
        std::move(split, workers_.end(), std::back_inserter(finished));
        workers_.erase(split, workers_.end());
    }
    for (auto& worker : finished) {
        if (worker->thread.joinable()) worker->thread.join();
    }
}

void AudioFramePacer::start() {
    // Must come before lock_ is taken, since it locks the same mutex.
    reapFinishedWorkers();
    std::lock_guard lock(lock_);
    if (running_) return;
    running_ = true;
    timelineNs_ = 0;
    droppedForBacklog_ = 0;
    // A thread left over from an earlier start sees that its number no longer matches and leaves,
    // even though running_ is true again.
    const std::uint64_t generation = ++generation_;
    auto worker = std::make_unique<Worker>();
    Worker* raw = worker.get();
    waiter_->willStartThread();
    try {
        worker->thread = std::thread([this, generation, raw] {
            threadMain(generation);
            raw->done.store(true, std::memory_order_release);
        });
    } catch (const std::system_error& error) {
        running_ = false;
        // Balances willStartThread, as no thread exists that could reach threadEnds itself.
        waiter_->threadEnds();
        platform::systemLog(std::string("Velvane pacer thread start failed: ") + error.what());
        return;
    }
    workers_.push_back(std::move(worker));
}

// Discards the queued frames and returns at once. A frame the thread has already taken may still
// be delivered after this.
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
    // A frame of any other size is ignored, because a slot holds exactly kPcmFrameBytes.
    if (frame.size() != kPcmFrameBytes) return;
    std::uint32_t dropped = 0;
    {
        std::lock_guard lock(lock_);
        if (!running_) return;
        const std::size_t capacity = slots_.size();
        std::memcpy(slots_[(head_ + count_) % capacity].data(), frame.data(), kPcmFrameBytes);
        ++count_;
        const auto limit = static_cast<std::size_t>(limit_);
        if (count_ > limit) {
            // With a limit of 3, a fourth frame makes the count 4: one is dropped, the head moves
            // on by one and the three newest remain.
            dropped = static_cast<std::uint32_t>(count_ - limit);
            head_ = (head_ + dropped) % capacity;
            count_ = limit;
            timelineNs_ = 0;  // the next released frame re-anchors
            droppedForBacklog_ += dropped;
        }
    }
    if (dropped > 0) {
        const platform::HostNanos now = clock_.nowNs();
        // Zero means that no drop has been logged yet, so the first is reported at once and later
        // ones at most once per interval.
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
    // Linux keeps the nice value per thread, so setpriority with the kernel thread id affects only
    // this thread.
    pthread_setname_np(pthread_self(), kThreadName);
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kUserInteractiveNice);
    waiter_->threadBegins();
    Slot frame{};
    bool superseded = false;
    for (;;) {
        bool took = false;
        {
            std::lock_guard lock(lock_);
            superseded = generation_ != generation;
            if (!running_ || superseded) break;
            if (count_ > 0) {
                // The frame is copied out so that the slot can be reused and onFrame runs without
                // lock_, leaving it free to call enqueue or stop.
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
            // A restart may have happened since the frame was taken. Its timeline belongs to the
            // new thread and must not be moved by this one.
            if (generation_ != generation) {
                superseded = true;
                break;
            }
            anchor = timelineNs_ != 0 ? timelineNs_ : now;
            // A frame late by no more than the tolerance keeps its place on the timeline, so small
            // delays do not shift the timestamps. Beyond that the timeline jumps to now instead of
            // sending a burst to catch up.
            if (anchor + kLateFrameToleranceNs < now) anchor = now;
            timelineNs_ = anchor + kPcmFrameDurationNs;
        }
        {
            // Only one pacing thread delivers at a time, even while a superseded one finishes.
            std::lock_guard delivering(deliverLock_);
            if (onFrame) onFrame(std::span<const std::uint8_t>(frame.data(), frame.size()), anchor);
        }
        const std::uint64_t next = anchor + kPcmFrameDurationNs;
        // If delivery ran past the due time there is no sleep, and the next frame follows
        // directly.
        if (clock_.nowNs() < next) waiter_->sleepUntil(next);
    }
    // A newer thread may have lost a wake-up to this one while it was still waiting.
    if (superseded) waiter_->signal();
    waiter_->threadEnds();
}

}  // namespace velvane::audio
