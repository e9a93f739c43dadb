#pragma once
// What a callback reported from a source's thread (errors, most often), kept in order for the
// test thread to read.

#include <mutex>
#include <utility>
#include <vector>

namespace velvane::audio::testing {

template <typename T>
class ReportedList {
public:
    void add(T item) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
    }
    [[nodiscard]] std::vector<T> all() const {
        std::lock_guard lock(mutex_);
        return items_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        items_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<T> items_;
};

}  // namespace velvane::audio::testing
