#pragma once
// SourceThreads: the threads a paced run (audio/core/paced_run.h) has started, one per run.
//
// A file, folder or click source, like the pacer, starts a new thread for every start(); a
// stopped run's thread ends by itself at its next check, possibly while the next run's thread
// is already going. This keeps them all joinable: launch() first joins the threads that have
// finished, and joinAll() (the source's destructor) waits for the rest.
//
// Every thread is announced to the source's PacingWaiter (willStartThread on the launching
// thread, threadBegins and threadEnds on the new one), so test schedulers see it.
//
// Threads: launch() and joinAll() on the owner's threads, one at a time. Never call joinAll()
// from one of the launched threads (the program stops with a message: it is a caller's bug).

#include "platform/mutex.h"
#include "platform/pacing_waiter.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velvane::audio {

class SourceThreads {
public:
    explicit SourceThreads(platform::PacingWaiter& waiter) : waiter_(waiter) {}
    // Joins whatever is still running (see joinAll).
    ~SourceThreads();
    SourceThreads(const SourceThreads&) = delete;
    SourceThreads& operator=(const SourceThreads&) = delete;

    // Runs body on a new thread named `name` (cut to the kernel's 15 bytes on a UTF-8 boundary).
    // Returns false, after writing a system log line, when the thread cannot be created.
    [[nodiscard]] bool launch(std::string_view name, std::function<void()> body);

    // Waits for every launched thread to end.
    void joinAll();

    // Threads launched and not yet joined.
    [[nodiscard]] std::size_t count() const;

private:
    struct Worker {
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void joinFinished();

    platform::PacingWaiter& waiter_;
    mutable platform::Mutex mutex_;
    std::vector<std::unique_ptr<Worker>> workers_ VELVANE_GUARDED_BY(mutex_);
};

}  // namespace velvane::audio
