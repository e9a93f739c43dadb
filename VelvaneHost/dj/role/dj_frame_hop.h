#pragma once
// DJFrameHop: carries captured 20 ms frames from the capture device's thread to the DJ's audio
// queue without allocating per frame.
//
// The device thread copies each frame into one of a few fixed slots (push; the ring of
// audio/core/pcm_frame_ring.h) and, when no drain is already on its way, posts one drain task;
// the audio queue's drain takes the frames out oldest first. The slots are guarded by a spin
// lock held only for one frame's copy, so the device thread never sleeps on it. When every
// slot is taken (the audio queue stalled for longer than the slots cover), the oldest frame is
// dropped for the new one and counted: a DJ stream plays live and late frames are of no use to
// the host.
//
// drainTask() is a small trivially copyable callable, so posting it stores no closure on the
// heap. It refers to the hop by address: the owner keeps the hop alive until every posted
// drain has run or been dropped (DJSending hands its shared pointer to one last task on the
// audio queue), and close() turns every later drain, and every later push, into nothing.
//
// Threads: push from the device's thread (one producer at a time; a change of source may
// overlap for a moment, which the lock makes safe); drain and close on the audio queue or its
// owner; counters from any thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>

#include "audio/core/pcm_frame_ring.h"

namespace velvane::dj {

class DJFrameHop {
public:
    static constexpr std::size_t kSlots = 8;  // 160 ms of audio
    // Runs on the audio queue for each frame taken out.
    using Sink = std::function<void(std::span<const std::uint8_t> frame, std::uint64_t captureNs)>;

    explicit DJFrameHop(Sink sink) : sink_(std::move(sink)) {}
    DJFrameHop(const DJFrameHop&) = delete;
    DJFrameHop& operator=(const DJFrameHop&) = delete;

    // Copies the frame (frames of another size are dropped). Returns true when the caller
    // must post drainTask() to the audio queue (no drain was pending).
    [[nodiscard]] bool push(std::span<const std::uint8_t> frame, std::uint64_t captureNs) noexcept;
    // Audio queue: hands every waiting frame to the sink, unless closed.
    void drain();
    // No drain hands anything to the sink from now on (the owner is going away).
    void close() noexcept { open_.store(false, std::memory_order_release); }

    struct DrainTask {
        DJFrameHop* hop;
        void operator()() const { hop->drain(); }
    };
    [[nodiscard]] DrainTask drainTask() noexcept { return DrainTask{this}; }

    [[nodiscard]] std::uint64_t dropped() const noexcept { return ring_.dropped(); }

private:
    // One source: a slot's tag is empty, its time the capture time.
    struct NoTag {};
    using Ring = audio::PCMFrameRing<NoTag, kSlots>;

    Sink sink_;
    Ring ring_;
    std::atomic<bool> open_{true};
    Ring::Frame scratch_{};  // audio queue: the frame being sent
};

}  // namespace velvane::dj
