#pragma once
// PCMFrameRing: whole 20 ms PCM frames carried from producers' threads to one consumer queue
// in a fixed number of slots, without allocating. Each slot holds one frame (kPCMFrameBytes),
// a small value of the producer's (Tag: which source, or nothing) and a time. It is the
// mechanism under the host's SourceFrameGate (engine/) and the DJ's DJFrameHop (dj/role/);
// each keeps its own slot count and says what a frame's time is.
//
// push() copies a frame into the next free slot under a spin lock held for that copy only, so
// a real-time thread never sleeps on it. When every slot is taken (the consumer stalled for
// longer than the slots cover) the oldest frame is dropped for the new one and counted. It
// returns true when the caller must post a drain to the consumer's queue (none is on its way),
// so a burst of frames posts one drain. The drain begins with beginDrain() (a frame pushed
// from then on asks for a drain of its own) and takes the frames out oldest first with pop().
//
// Threads: push on any thread; beginDrain and pop on the consumer's queue; dropped anywhere.

#include "audio/core/pcm_frame.h"
#include "platform/spin_lock.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

namespace velvane::audio {

template <class Tag, std::size_t Slots>
class PCMFrameRing {
public:
    static_assert(Slots > 0);
    static constexpr std::size_t kSlots = Slots;

    struct Frame {
        Tag tag{};
        std::uint64_t timeNs = 0;
        std::array<std::uint8_t, kPCMFrameBytes> bytes{};
    };

    PCMFrameRing() = default;
    PCMFrameRing(const PCMFrameRing&) = delete;
    PCMFrameRing& operator=(const PCMFrameRing&) = delete;

    // Copies a frame of kPCMFrameBytes (another size is ignored and asks for nothing). True
    // when the caller must post a drain.
    [[nodiscard]] bool push(const Tag& tag, std::span<const std::uint8_t> pcm, std::uint64_t timeNs) noexcept {
        if (pcm.size() != kPCMFrameBytes) return false;
        {
            platform::SpinLockGuard guard(lock_);
            if (count_ == kSlots) {
                head_ = (head_ + 1) % kSlots;
                --count_;
                dropped_.fetch_add(1, std::memory_order_relaxed);
            }
            Frame& slot = slots_[(head_ + count_) % kSlots];
            slot.tag = tag;
            slot.timeNs = timeNs;
            std::copy(pcm.begin(), pcm.end(), slot.bytes.begin());
            ++count_;
        }
        return !drainPending_.exchange(true, std::memory_order_acq_rel);
    }

    // Consumer: before the frames are taken out.
    void beginDrain() noexcept { drainPending_.store(false, std::memory_order_release); }

    // Consumer: the oldest waiting frame, copied into out; false when none waits.
    [[nodiscard]] bool pop(Frame& out) noexcept {
        platform::SpinLockGuard guard(lock_);
        if (count_ == 0) return false;
        out = slots_[head_];
        head_ = (head_ + 1) % kSlots;
        --count_;
        return true;
    }

    // Frames dropped because every slot was taken.
    [[nodiscard]] std::uint64_t dropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }

private:
    platform::SpinLock lock_;
    std::array<Frame, kSlots> slots_ VELVANE_GUARDED_BY(lock_){};
    std::size_t head_ VELVANE_GUARDED_BY(lock_) = 0;  // the oldest waiting frame
    std::size_t count_ VELVANE_GUARDED_BY(lock_) = 0;
    std::atomic<bool> drainPending_{false};
    std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace velvane::audio
