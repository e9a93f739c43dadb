#pragma once
// SourceFrameGate: the one way a source's frame reaches the engine's send path. Every source
// callback holds the gate, not the engine: a source can outlive the engine for a moment (a job
// on the sources queue still holds it), and a callback must never be what keeps the engine
// alive, or the engine would end on a source's thread inside that source's own callback.
//
// deliver() runs on the sources' threads and never waits for the send path: it copies the frame
// into one of kSlots fixed slots (audio/core/pcm_frame_ring.h: a spin lock held for that copy
// only) and, when no drain is on its way, posts one to the queue it was made with (the
// engine's audio queue), which runs each waiting frame through the sink, oldest first, one at
// a time. So a source keeps its own pace
// whatever the send path is doing (encoding, or sending a period's datagrams itself), and two
// sources' frames are still serialised. When every slot is taken (the queue stalled for longer
// than the slots cover), the oldest frame is dropped for the new one and counted: the send
// path sees the gap in that source's media time and counts it as skipped. Nothing on the way
// allocates per frame: the drain task is one pointer, which the task keeps without a heap
// block.
//
// close() runs when the engine goes (main queue). When it returns, every frame let in before
// has been through the sink, no frame reaches the sink after it, and no source touches the
// queue any more. It waits for the frames on their way by running a pass of the queue (sync),
// never by waiting for a source thread: so whoever runs that queue may close the gate (a test's
// single thread running every queue in virtual time does). Closing again changes nothing.
//
// Threads: deliver() on any thread; close() on any thread that may wait for the sink's queue;
// the sink on the queue; dropped() anywhere.

#include "audio/core/pcm_frame_ring.h"
#include "platform/mutex.h"
#include "platform/task_queue.h"
#include "protocol/audio_source.h"

#include <cstdint>
#include <functional>
#include <span>

namespace velvane::engine {

class SourceFrameGate {
public:
    // Frames that may wait for the queue: about a third of a second of three sources.
    static constexpr std::size_t kSlots = 48;

    using Sink = std::function<void(const protocol::VelvaneAudioSource& source, std::span<const std::uint8_t> pcm,
                                    std::uint64_t mediaTimeNs)>;

    // sink runs on `queue`.
    SourceFrameGate(platform::TaskQueue& queue, Sink sink) : queue_(queue), sink_(std::move(sink)) {}
    SourceFrameGate(const SourceFrameGate&) = delete;
    SourceFrameGate& operator=(const SourceFrameGate&) = delete;

    // A frame of kPCMFrameBytes (other sizes are ignored); returns at once.
    void deliver(const protocol::VelvaneAudioSource& source, std::span<const std::uint8_t> pcm,
                 std::uint64_t mediaTimeNs);
    void close();
    // Frames dropped because every slot was taken.
    [[nodiscard]] std::uint64_t dropped() const noexcept { return ring_.dropped(); }

private:
    // A slot's tag is the source, its time the frame's media time.
    using Ring = audio::PCMFrameRing<protocol::VelvaneAudioSource, kSlots>;

    // On the queue: runs every waiting frame through the sink.
    void drain();

    platform::TaskQueue& queue_;
    const Sink sink_;
    platform::SharedMutex mutex_;
    bool open_ VELVANE_GUARDED_BY(mutex_) = true;
    Ring ring_;
    Ring::Frame running_ VELVANE_GUARDED_BY(queue_);  // the frame going through the sink
};

}  // namespace velvane::engine
