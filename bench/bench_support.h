#pragma once
// Small measuring tools the benchmarks share: a thread's CPU time, a queue thread's CPU time,
// a descriptor limit large enough for thousands of guests' sockets, and a tone frame to send.
#include "platform/task_queue.h"
#include "protocol/audio_packet.h"

#include <sys/resource.h>
#include <time.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace velvane::bench {

// CPU seconds used so far by the calling thread.
inline double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// CPU seconds used so far by the thread that runs the queue.
inline double queueCpuSeconds(platform::TaskQueue& queue) {
    double seconds = 0;
    queue.sync([&] { seconds = threadCpuSeconds(); });
    return seconds;
}

// The soft descriptor limit raised to the hard one.
inline void raiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        (void)setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// 20 ms of a stereo sine at `hz` from sample `startSample`, 48 kHz PCM16 little-endian.
inline std::vector<std::uint8_t> toneFrame(double hz, std::size_t startSample) {
    std::vector<std::uint8_t> frame(protocol::kPCMFrameBytes);
    for (std::size_t i = 0; i < protocol::kPCMFrameBytes / 4; ++i) {
        const double t = static_cast<double>(startSample + i) / 48000.0;
        const auto bits = static_cast<std::uint16_t>(
            static_cast<std::int16_t>(std::lround(12000.0 * std::sin(2 * std::numbers::pi * hz * t))));
        for (std::size_t c = 0; c < 2; ++c) {
            frame[i * 4 + c * 2] = static_cast<std::uint8_t>(bits & 0xFF);
            frame[i * 4 + c * 2 + 1] = static_cast<std::uint8_t>(bits >> 8);
        }
    }
    return frame;
}

}  // namespace velvane::bench
