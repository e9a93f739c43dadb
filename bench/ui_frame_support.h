#pragma once
// What the window benchmarks share: percentiles of frame times and running the event loop for
// a while.

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace velvane::bench {

// The value at quantile q (0…1) of `values`; 0 for none.
inline double percentile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
}

// Runs the event loop (sleeping between events) for the given time.
inline void runFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace velvane::bench
