/*
 * Routes system log lines into one process-wide list while an object lives, so a test can search
 * them. Construction empties the list and then installs record as the sink, which appends under
 * the same mutex that matching and clear take. Destruction removes the sink instead of restoring
 * an earlier one, so captures must not overlap.
 */
#pragma once
// Captures system log lines for the duration of a scope.

#include "platform/system_log.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velvane::audio::testing {

class SystemLogCapture {
public:
    SystemLogCapture() {
        std::lock_guard lock(mutex());
        lines().clear();
        platform::setSystemLogSink(&record);
    }
    ~SystemLogCapture() { platform::setSystemLogSink(nullptr); }
    SystemLogCapture(const SystemLogCapture&) = delete;
    SystemLogCapture& operator=(const SystemLogCapture&) = delete;

    // Lines so far that contain `part`.
    std::vector<std::string> matching(std::string_view part) const {
        std::lock_guard lock(mutex());
        std::vector<std::string> out;
        for (const auto& line : lines())
            if (line.find(part) != std::string::npos) out.push_back(line);
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex());
        lines().clear();
    }

private:
    static void record(std::string_view line) {
        std::lock_guard lock(mutex());
        lines().emplace_back(line);
    }
    static std::mutex& mutex() {
        // A static local of an inline member function is one object across all translation units,
        // created on first use.
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }
};

}  // namespace velvane::audio::testing
