#pragma once
// SourceFrameGate: the one way a source's frame reaches the engine's send path. Every source
// callback holds the gate, not the engine: a source can outlive the engine for a moment (a job
// on the sources queue still holds it), and a callback must never be what keeps the engine
// alive, or the engine would end on a source's thread inside that source's own callback.
//
// deliver() runs on the sources' threads, under the reader side of the lock (never contended
// except while the gate closes), and hands the frame to the sink it was made with; it
// allocates nothing. close() runs once, on the main queue, when the engine goes, and waits for
// a frame being delivered to finish; no frame reaches the sink after it.

#include "platform/mutex.h"
#include "protocol/audio_source.h"

#include <cstdint>
#include <functional>
#include <span>

namespace velvane::engine {

class SourceFrameGate {
public:
    using Sink = std::function<void(const protocol::VelvaneAudioSource& source, std::span<const std::uint8_t> pcm,
                                    std::uint64_t mediaTimeNs)>;

    explicit SourceFrameGate(Sink sink) : sink_(std::move(sink)) {}

    void deliver(const protocol::VelvaneAudioSource& source, std::span<const std::uint8_t> pcm,
                 std::uint64_t mediaTimeNs) {
        platform::ReaderLock lock(mutex_);
        if (sink_) sink_(source, pcm, mediaTimeNs);
    }
    void close() {
        platform::WriterLock lock(mutex_);
        sink_ = nullptr;
    }

private:
    platform::SharedMutex mutex_;
    Sink sink_ VELVANE_GUARDED_BY(mutex_);
};

}  // namespace velvane::engine
