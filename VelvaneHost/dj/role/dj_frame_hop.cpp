#include "dj/role/dj_frame_hop.h"

namespace velvane::dj {

bool DJFrameHop::push(std::span<const std::uint8_t> frame, std::uint64_t captureNs) noexcept {
    // A closed hop takes nothing and asks for no drain: its owner may be going.
    if (!open_.load(std::memory_order_acquire)) return false;
    return ring_.push(NoTag{}, frame, captureNs);
}

void DJFrameHop::drain() {
    // Before taking frames out: a frame pushed from here on posts a drain of its own.
    ring_.beginDrain();
    while (open_.load(std::memory_order_acquire) && ring_.pop(scratch_)) {
        if (sink_) sink_(scratch_.bytes, scratch_.timeNs);
    }
}

}  // namespace velvane::dj
