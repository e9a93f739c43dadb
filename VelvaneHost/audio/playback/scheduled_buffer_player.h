#pragma once
// ScheduledBufferPlayer: plays short buffers at chosen host times into an output's render
// callback; the local click player mixes its clicks through one.
//
// The owner schedules a buffer at render time t = beat - L, L being the output latency it
// read when scheduling (outputLatencyNs()), and passes L along: the buffer is placed on the
// output's playout timeline at t + L, so it is heard at the beat however the latency the
// output reports moves between requests (it moves by a few milliseconds with every wake-up).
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
    // latencyNs: the output latency the owner subtracted from the beat to get renderTimeNs.
    void schedule(std::shared_ptr<const PCMBuffer> buffer, platform::HostNanos renderTimeNs, std::uint64_t latencyNs);
    void play();
    void stopAndReset();
    [[nodiscard]] bool playing() const noexcept { return playing_.load(); }
    [[nodiscard]] std::size_t scheduledCount();

    // Adds the scheduled buffers that fall in this request to left/right (which the caller has
    // filled, usually with zeros). playoutNs is when the request's first frame will be heard.
    void render(float* left, float* right, std::size_t frames, platform::HostNanos playoutNs, double rate);

private:
    struct Item {
        std::shared_ptr<const PCMBuffer> buffer;
        platform::HostNanos playoutNs = 0;  // when its first frame is to be heard
        std::size_t position = 0;  // frames already played
        bool begun = false;
    };

    platform::SpinLock lock_;
    std::vector<Item> items_;  // under lock_
    std::atomic<bool> playing_{false};
};

}  // namespace velvane::audio
