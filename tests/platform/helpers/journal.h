#pragma once
// A thread-safe list of events that tasks append to and tests wait on.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace velvane::platform::testing {

class Journal {
public:
    using Entries = std::vector<std::string>;

    void add(std::string entry) {
        {
            std::lock_guard lock(mutex_);
            entries_.push_back(std::move(entry));
        }
        changed_.notify_all();
    }

    [[nodiscard]] Entries entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }

    [[nodiscard]] std::size_t size() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }

    [[nodiscard]] bool contains(const std::string& entry) const {
        std::lock_guard lock(mutex_);
        for (const auto& e : entries_) {
            if (e == entry) return true;
        }
        return false;
    }

    // Blocks (real time) until predicate holds; the timeout only keeps a broken queue from
    // hanging the test run, it is not a timing expectation.
    bool waitFor(const std::function<bool(const Entries&)>& predicate,
                 std::chrono::seconds timeout = std::chrono::seconds(20)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return predicate(entries_); });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Entries entries_;
};

}  // namespace velvane::platform::testing
