#pragma once
// SourceFrameGate: the one way a source's frame reaches the engine's send path. Every source
// callback holds the gate, not the engine: a source can outlive the engine for a moment (a job
// on the sources queue still holds it), and a callback must never be what keeps the engine
// alive, or the engine would end on a source's thread inside that source's own callback.
//
// deliver() runs on the sources' threads: it hands the frame to the sink it was made with, on
// the queue it was made with (the engine's audio queue), and waits there until the sink has
// run, so a source cannot run ahead of the send path. The frame stays in the source's own
// storage; the hop allocates only the queue's bookkeeping of the task.
//
// close() runs once, on the main queue, when the engine goes. When it returns, every frame
// handed over before has been through the sink and no frame reaches the sink after it. It
// never waits for a source while the source waits for the sink's queue: the gate's lock is
// held only while a frame is handed over (a post, which never blocks) and then close() waits
// for the sink's queue itself, like any other wait on that queue. So whoever runs that queue
// may close the gate (a test's single thread running every queue in virtual time does).
//
// Threads: deliver() on any thread but the sink's queue; close() on any thread that may wait
// for the sink's queue. The queue must outlive the gate's open life (the engine's queues come
// from a factory that outlives the engine).

#include "platform/mutex.h"
#include "platform/task_queue.h"
#include "protocol/audio_source.h"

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
};

}  // namespace velvane::engine
