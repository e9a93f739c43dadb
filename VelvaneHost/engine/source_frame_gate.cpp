#include "engine/source_frame_gate.h"

namespace velvane::engine {

void SourceFrameGate::deliver(const protocol::VelvaneAudioSource& source, std::span<const std::uint8_t> pcm,
                              std::uint64_t mediaTimeNs) {
    {
        platform::ReaderLock lock(mutex_);
        if (!open_) return;
        inFlight_.fetch_add(1);
    }
    // Two pointers: the task fits the task's own storage.
    struct Frame {
        const protocol::VelvaneAudioSource& source;
        std::span<const std::uint8_t> pcm;
        std::uint64_t mediaTimeNs;
    } const frame{source, pcm, mediaTimeNs};
    queue_.sync([this, &frame] { sink_(frame.source, frame.pcm, frame.mediaTimeNs); });
    // The last touch of the queue is behind: a closing gate may let it go now.
    inFlight_.fetch_sub(1);
}

void SourceFrameGate::close() {
    {
        platform::WriterLock lock(mutex_);
        open_ = false;
    }
    // Frames on their way finish first. They are waited for on the queue itself, a pass at a
    // time, never by waiting for a source thread: whoever runs the queue may be the one closing.
    while (inFlight_.load() > 0) queue_.sync([] {});
}

}  // namespace velvane::engine
