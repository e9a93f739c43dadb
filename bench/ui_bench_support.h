#pragma once
// What the window's benchmarks share: a percentile of measured values and a way to let the
// event loop run for a while. GUI thread for runFor.

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace velvane::bench {

// The value at fraction q (0…1) of the sorted values, nearest below; 0 without values.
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
