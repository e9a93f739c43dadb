/*
 * Starts named threads and keeps each one's handle until it is joined. The thread sets its done
 * flag as its last step; the next launch() joins those flagged, and joinAll() waits for the rest.
 * mutex_ guards only the list and is not held during a join, so count() never waits for a thread
 * to end.
 */
#include "audio/core/source_threads.h"

#include "platform/system_log.h"
#include "protocol/text_rules.h"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <system_error>

namespace velvane::audio {

namespace {

// Linux thread names hold 15 bytes.
constexpr std::size_t kThreadNameBytes = 15;

}  // namespace

SourceThreads::~SourceThreads() {
    joinAll();
}

bool SourceThreads::launch(std::string_view name, std::function<void()> body) {
    joinFinished();
    auto worker = std::make_unique<Worker>();
    // The thread keeps this pointer; it stays valid when the unique_ptr moves between lists,
    // because the Worker itself does not move.
    Worker* raw = worker.get();
    const std::string threadName = protocol::utf8Truncated(name, kThreadNameBytes);
    // Announced before the thread exists, so the waiter knows of it before it can run.
    waiter_.willStartThread();
    try {
        worker->thread = std::thread([this, raw, threadName, body = std::move(body)] {
            pthread_setname_np(pthread_self(), threadName.c_str());
            waiter_.threadBegins();
            body();
            waiter_.threadEnds();
            raw->done.store(true, std::memory_order_release);
        });
    } catch (const std::system_error& error) {
        // Balances willStartThread(), since no thread will report its own end.
        waiter_.threadEnds();
        platform::systemLog("Velvane thread " + threadName + " start failed: " + error.what());
        return false;
    }
    platform::MutexLock lock(mutex_);
    workers_.push_back(std::move(worker));
    return true;
}

void SourceThreads::joinFinished() {
    std::vector<std::unique_ptr<Worker>> finished;
    {
        platform::MutexLock lock(mutex_);
        // Running workers stay in front in launch order. A partition keeps the finished ones
        // intact behind them, ready to be moved out and joined.
        auto split = std::stable_partition(workers_.begin(), workers_.end(),
                                           [](const auto& w) { return !w->done.load(std::memory_order_acquire); });
        std::move(split, workers_.end(), std::back_inserter(finished));
        workers_.erase(split, workers_.end());
    }
    for (auto& worker : finished) {
        if (worker->thread.joinable()) worker->thread.join();
    }
}

void SourceThreads::joinAll() {
    std::vector<std::unique_ptr<Worker>> workers;
    {
        platform::MutexLock lock(mutex_);
        // Empties the shared list in one step, so a second call finds nothing to join.
        workers.swap(workers_);
    }
    for (auto& worker : workers) {
        if (!worker->thread.joinable()) continue;
        if (worker->thread.get_id() == std::this_thread::get_id()) {
            // The thread would return into a destroyed owner: a caller's bug.
            platform::systemLog("Velvane thread owner destroyed from one of its own threads; aborting");
            std::abort();
        }
        worker->thread.join();
    }
}

std::size_t SourceThreads::count() const {
    platform::MutexLock lock(mutex_);
    return workers_.size();
}

}  // namespace velvane::audio
