#pragma once
// Records what a source's onFrame receives: the frames, their media times and the delivering
// thread, and whether two deliveries ever overlapped.

#include "audio/core/pcm_frame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace velvane::audio::testing {

class FrameRecorder {
public:
    struct Delivery {
        PCMFrame frame;
        std::uint64_t mediaTimeNs = 0;
        std::thread::id thread;
    };

    // Runs on the source's thread after recording, before the source goes on.
    std::function<void(std::size_t index)> afterFrame;

    [[nodiscard]] PCMFrameCallback callback() {
        return [this](std::span<const std::uint8_t> frame, std::uint64_t mediaTimeNs) {
            if (inside_.exchange(true)) overlapped_ = true;
            EXPECT_EQ(frame.size(), kPCMFrameBytes);
            std::size_t index = 0;
            {
                std::lock_guard lock(mutex_);
                index = deliveries_.size();
                deliveries_.push_back({PCMFrame(frame.begin(), frame.end()), mediaTimeNs, std::this_thread::get_id()});
            }
            changed_.notify_all();
            if (afterFrame) afterFrame(index);
            inside_ = false;
        };
    }

    [[nodiscard]] std::vector<Delivery> deliveries() const {
        std::lock_guard lock(mutex_);
        return deliveries_;
    }
    [[nodiscard]] std::size_t count() const {
        std::lock_guard lock(mutex_);
        return deliveries_.size();
    }
    [[nodiscard]] std::vector<PCMFrame> frames() const {
        std::lock_guard lock(mutex_);
        std::vector<PCMFrame> out;
        for (const auto& d : deliveries_) out.push_back(d.frame);
        return out;
    }
    [[nodiscard]] std::vector<std::uint64_t> times() const {
        std::lock_guard lock(mutex_);
        std::vector<std::uint64_t> out;
        for (const auto& d : deliveries_) out.push_back(d.mediaTimeNs);
        return out;
    }
    // Waits (up to 10 s of real time) until at least n frames have come; false on timeout.
    [[nodiscard]] bool waitForCount(std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return deliveries_.size() >= n; });
    }
    [[nodiscard]] bool overlapped() const { return overlapped_; }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Delivery> deliveries_;
    std::atomic<bool> inside_{false};
    std::atomic<bool> overlapped_{false};
};

}  // namespace velvane::audio::testing
