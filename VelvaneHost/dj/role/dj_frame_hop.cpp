#include "dj/role/dj_frame_hop.h"

#include <algorithm>

namespace velvane::dj {

bool DJFrameHop::push(std::span<const std::uint8_t> frame, std::uint64_t captureNs) noexcept {
    if (frame.size() != audio::kPCMFrameBytes) return false;
    {
        platform::SpinLockGuard guard(lock_);
        if (count_ == kSlots) {
            head_ = (head_ + 1) % kSlots;
            --count_;
            dropped_.fetch_add(1, std::memory_order_relaxed);
        }
        Slot& slot = slots_[(head_ + count_) % kSlots];
        std::copy(frame.begin(), frame.end(), slot.bytes.begin());
        slot.captureNs = captureNs;
        ++count_;
    }
    return !drainPending_.exchange(true, std::memory_order_acq_rel);
}

bool DJFrameHop::pop(Frame& out, std::uint64_t& captureNs) noexcept {
    platform::SpinLockGuard guard(lock_);
    if (count_ == 0) return false;
    const Slot& slot = slots_[head_];
    out = slot.bytes;
    captureNs = slot.captureNs;
    head_ = (head_ + 1) % kSlots;
    --count_;
    return true;
}

void DJFrameHop::drain() {
    // Cleared before taking frames out: a frame pushed from here on posts a drain of its own.
    drainPending_.store(false, std::memory_order_release);
    std::uint64_t captureNs = 0;
    while (open_.load(std::memory_order_acquire) && pop(scratch_, captureNs)) {
        if (sink_) sink_(scratch_, captureNs);
    }
}

}  // namespace velvane::dj
