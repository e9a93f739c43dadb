#pragma once
// ScheduledBufferPlayer: plays short buffers at chosen host times into an output's render
// callback; the local click player mixes its clicks through one.
//
// A buffer scheduled at host time t starts at the render position whose render time is t
// (render time = the output's playout time minus its latency), so it is heard at t plus the
// output latency; the owner subtracts that latency when it wants the buffer heard at a beat.
// A buffer whose time has already passed when it is first rendered plays at once, whole.
// Buffers may overlap (they are summed). Nothing is rendered while the player is not playing;
// scheduled buffers wait. stopAndReset() stops playing and forgets every buffer.
//
// Threads: schedule(), play(), stopAndReset() on the owner's thread; render() on the output's
// thread. They share the schedule under a spin lock held for bounded work: render() never
// allocates or frees (the owner keeps a reference to every buffer it schedules), and
// schedule() allocates only beyond the reserved capacity.

#include "audio/core/pcm_buffer.h"
#include "platform/spin_lock.h"
#include "platform/clock.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace velvane::audio {

class ScheduledBufferPlayer {
public:
    ScheduledBufferPlayer();

    // Buffers of int16 or float32 samples, interleaved or planar; mono plays on both sides.
    // The buffer is played at the output's rate as it is (make it in the output's format).
    void schedule(std::shared_ptr<const PCMBuffer> buffer, platform::HostNanos renderTimeNs);
    void play();
    void stopAndReset();
    [[nodiscard]] bool playing() const noexcept { return playing_.load(); }
    [[nodiscard]] std::size_t scheduledCount();

    // Adds the scheduled buffers that fall in this request to left/right (which the caller has
    // filled, usually with zeros). renderTimeNs is the render time of the request's first frame.
    void render(float* left, float* right, std::size_t frames, platform::HostNanos renderTimeNs, double rate);

private:
    struct Item {
        std::shared_ptr<const PCMBuffer> buffer;
        platform::HostNanos startNs = 0;
        std::size_t position = 0;  // frames already played
        bool begun = false;
    };

    platform::SpinLock lock_;
    std::vector<Item> items_;  // under lock_
    std::atomic<bool> playing_{false};
};

}  // namespace velvane::audio
