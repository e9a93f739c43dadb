#include "engine/source_frame_gate.h"

#include <algorithm>

namespace velvane::engine {

void SourceFrameGate::deliver(const protocol::VelvaneAudioSource& source, std::span<const std::uint8_t> pcm,
                              std::uint64_t mediaTimeNs) {
    if (pcm.size() != audio::kPCMFrameBytes) return;
    // Held while the frame is let in and its drain posted, so a closing gate finds the drain
    // already queued; never while the frame waits.
    platform::ReaderLock lock(mutex_);
    if (!open_) return;
    {
        platform::SpinLockGuard guard(slotsLock_);
        if (count_ == kSlots) {
            head_ = (head_ + 1) % kSlots;
            --count_;
            dropped_.fetch_add(1, std::memory_order_relaxed);
        }
        Slot& slot = slots_[(head_ + count_) % kSlots];
        slot.source = source;
        slot.mediaTimeNs = mediaTimeNs;
        std::copy(pcm.begin(), pcm.end(), slot.bytes.begin());
        ++count_;
    }
    // One drain per burst of frames. The task is one pointer: no heap block.
    if (!drainPending_.exchange(true, std::memory_order_acq_rel)) queue_.post([this] { drain(); });
}

bool SourceFrameGate::pop(Slot& out) {
    platform::SpinLockGuard guard(slotsLock_);
    if (count_ == 0) return false;
    out = slots_[head_];
    head_ = (head_ + 1) % kSlots;
    --count_;
    return true;
}

void SourceFrameGate::drain() {
    RUN_ON(queue_);
    // Cleared before the frames are taken out: a frame let in from here on posts a drain of
    // its own.
    drainPending_.store(false, std::memory_order_release);
    while (pop(running_)) sink_(running_.source, running_.bytes, running_.mediaTimeNs);
}

void SourceFrameGate::close() {
    {
        platform::WriterLock lock(mutex_);
        open_ = false;
    }
    // The frames let in before are on the queue as drains: one pass runs them all. The pass
    // waits for the queue, never for a source: whoever runs the queue may be the one closing.
    queue_.sync([] {});
}

}  // namespace velvane::engine
