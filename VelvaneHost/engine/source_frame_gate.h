#pragma once
// SourceFrameGate: the one way a source's frame reaches the engine's send path. Every source
// callback holds the gate, not the engine: a source can outlive the engine for a moment (a job
// on the sources queue still holds it), and a callback must never be what keeps the engine
// alive, or the engine would end on a source's thread inside that source's own callback.
//
// deliver() runs on the sources' threads: it runs the frame through the sink it was made with,
// on the queue it was made with (the engine's audio queue), with that queue's sync(), so a
// source cannot run ahead of the send path. The frame stays in the source's own storage; the
// hop allocates only the queue's bookkeeping of the sync. The gate's lock is held only to let
// a frame in (a check and a count), never across the wait.
//
// close() runs when the engine goes (main queue). When it returns, every frame let in before
// has been through the sink, no frame reaches the sink after it, and no source touches the
// queue any more. It waits for the frames on their way by running passes of the queue
// (sync), never by waiting for a source thread: so whoever runs that queue may close the gate
// (a test's single thread running every queue in virtual time does). Closing again waits the
// same way and changes nothing.
//
// Threads: deliver() and close() on any thread that may wait for the sink's queue.

#include "platform/mutex.h"
#include "platform/task_queue.h"
#include "protocol/audio_source.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>

namespace velvane::engine {

class SourceFrameGate {
public:
    using Sink = std::function<void(const protocol::VelvaneAudioSource& source, std::span<const std::uint8_t> pcm,
                                    std::uint64_t mediaTimeNs)>;

    // sink runs on `queue`.
    SourceFrameGate(platform::TaskQueue& queue, Sink sink) : queue_(queue), sink_(std::move(sink)) {}

    void deliver(const protocol::VelvaneAudioSource& source, std::span<const std::uint8_t> pcm,
                 std::uint64_t mediaTimeNs);
    void close();

private:
    platform::TaskQueue& queue_;
    const Sink sink_;
    platform::SharedMutex mutex_;
    bool open_ VELVANE_GUARDED_BY(mutex_) = true;
    std::atomic<int> inFlight_{0};  // frames let in and not yet through the sink
};

}  // namespace velvane::engine
