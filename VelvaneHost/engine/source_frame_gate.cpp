#include "engine/source_frame_gate.h"

#include <condition_variable>

namespace velvane::engine {
namespace {

// One frame on its way, on the delivering thread's stack until the sink has run.
struct Delivery {
    const protocol::VelvaneAudioSource& source;
    std::span<const std::uint8_t> pcm;
    std::uint64_t mediaTimeNs;
    platform::Mutex mutex;
    std::condition_variable done;  // waits on mutex.native()
    bool finished VELVANE_GUARDED_BY(mutex) = false;
};

}  // namespace

void SourceFrameGate::deliver(const protocol::VelvaneAudioSource& source, std::span<const std::uint8_t> pcm,
                              std::uint64_t mediaTimeNs) {
    Delivery delivery{source, pcm, mediaTimeNs};
    {
        platform::ReaderLock lock(mutex_);
        if (!open_) return;
        // Two pointers: the task fits the queue's task storage, so the hop allocates nothing.
        queue_.post([this, &delivery] {
            sink_(delivery.source, delivery.pcm, delivery.mediaTimeNs);
            platform::MutexLock done(delivery.mutex);
            delivery.finished = true;
            // Under the lock: once it is released the delivering thread may return, and the
            // delivery is gone.
            delivery.done.notify_all();
        });
    }
    platform::MutexLock lock(delivery.mutex);
    std::unique_lock<std::mutex> native(delivery.mutex.native(), std::adopt_lock);
    delivery.done.wait(native, [&delivery] {
        delivery.mutex.assertHeld();
        return delivery.finished;
    });
    native.release();
}

void SourceFrameGate::close() {
    {
        platform::WriterLock lock(mutex_);
        if (!open_) return;
        open_ = false;
    }
    // Every frame handed over while the gate was open is on the queue ahead of this.
    queue_.sync([] {});
}

}  // namespace velvane::engine
