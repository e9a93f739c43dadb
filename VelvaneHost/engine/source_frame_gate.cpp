#include "engine/source_frame_gate.h"

namespace velvane::engine {

void SourceFrameGate::deliver(const protocol::VelvaneAudioSource& source, std::span<const std::uint8_t> pcm,
                              std::uint64_t mediaTimeNs) {
    if (pcm.size() != audio::kPCMFrameBytes) return;
    // Held while the frame is let in and its drain posted, so a closing gate finds the drain
    // already queued; never while the frame waits.
    platform::ReaderLock lock(mutex_);
    if (!open_) return;
    // One drain per burst of frames. The task is one pointer: no heap block.
    if (ring_.push(source, pcm, mediaTimeNs)) queue_.post([this] { drain(); });
}

void SourceFrameGate::drain() {
    RUN_ON(queue_);
    // Before the frames are taken out: a frame let in from here on posts a drain of its own.
    ring_.beginDrain();
    while (ring_.pop(running_)) sink_(running_.tag, running_.bytes, running_.timeNs);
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
