#pragma once
// Small measuring tools the benchmarks share: a thread's CPU time, a queue thread's CPU time,
// and a descriptor limit large enough for a thousand guests' sockets.
#include "platform/task_queue.h"

#include <sys/resource.h>
#include <time.h>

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

}  // namespace velvane::bench
