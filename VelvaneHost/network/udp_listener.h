#pragma once
// The party's listening socket and its reader. A thread of its own waits for datagrams and
// moves them into a bounded inbox; the inbox is drained on the network queue, where every
// datagram is handed to onDatagram with its sender and receive time. When the network queue
// falls behind, the inbox fills and the reader stops reading: the kernel's receive buffer then
// drops what does not fit, so a flood never grows memory here. The inbox is bounded by count
// and by bytes: a flood of large datagrams keeps at most kInboxByteLimit waiting (and so in the
// reader's heap), however large each is.
//
// Peers' error reports queued on the socket (it asks for them) are read by the reader when the
// socket signals one: a report that a peer's address is unreachable (a closed port: the phone's
// app is gone) reaches onUnreachable with that address; the rest are dropped. Read promptly,
// they never take the receive buffer's room from the peers' datagrams.
//
// Threads: start() and stop() on the owner's thread (never the network queue); onDatagram,
// onUnreachable and onFailed run on the network queue. Posted drains hold the listener weakly and do nothing
// once it is gone or stopped.

#include "network/udp_socket.h"
#include "platform/clock.h"
#include "platform/mutex.h"
#include "platform/task_queue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

namespace velvane::network {

// Seams for tests of the reader's start; production leaves both unset. `holdReader` runs on the
// reader thread before it reports that it listens, and returns once `stop` is requested (the
// listener's stop() requests it). `passWait` stands in for start's wait on the steady clock: it
// is given the time start would wait (a test moves its virtual clock by it), after which start
// only looks whether the reader has reported.
struct ListenerStartHooks {
    std::function<void(std::stop_token stop)> holdReader;
    std::function<void(std::chrono::nanoseconds wait)> passWait;
};

struct ReceivedDatagram {
    std::vector<std::uint8_t> bytes;
    sockaddr_storage from{};
    platform::HostNanos receivedNs = 0;  // host time at which the reader took it
};

class UDPListener : public std::enable_shared_from_this<UDPListener> {
public:
    static constexpr std::size_t kInboxLimit = 512;      // datagrams waiting for the network queue
    static constexpr std::size_t kInboxByteLimit = 1 << 20;  // their bytes; the datagram that crosses it is kept
    static constexpr std::size_t kDrainBatch = 64;       // datagrams handled per network-queue task
    static constexpr std::size_t kMaxDatagramBytes = 65536;
    // Unreachable addresses waiting for the network queue; reports beyond are dropped (a
    // vanished peer's next datagram reports again).
    static constexpr std::size_t kUnreachableLimit = 16384;

    struct Handlers {
        std::function<void(ReceivedDatagram&)> onDatagram;  // network queue
        // The addresses reported unreachable, one entry per report, oldest first, as many as
        // were read since the last call; network queue.
        std::function<void(std::vector<sockaddr_storage>)> onUnreachable;
        std::function<void(int error)> onFailed;            // network queue; the reader has ended
    };

    UDPListener(std::shared_ptr<UDPSocket> socket, platform::TaskQueue& netQueue, const platform::HostClock& clock,
                Handlers handlers, ListenerStartHooks startHooks = {});
    ~UDPListener();
    UDPListener(const UDPListener&) = delete;
    UDPListener& operator=(const UDPListener&) = delete;

    // Starts the reader and waits up to readyTimeout for it to report that it listens. False
    // when it did not (the caller then stops the listener).
    [[nodiscard]] bool start(std::chrono::nanoseconds readyTimeout);
    // Stops and joins the reader, drops what waits in the inbox, closes the socket.
    void stop();

    struct InboxSize {
        std::size_t datagrams = 0;
        std::size_t bytes = 0;
    };
    // What waits for the network queue now (tests). Any thread.
    [[nodiscard]] InboxSize inboxSize() const;

    [[nodiscard]] const std::shared_ptr<UDPSocket>& socket() const noexcept { return socket_; }
    [[nodiscard]] std::uint16_t port() const noexcept { return socket_->port(); }

private:
    void readerLoop();
    // Reads the error reports waiting on the socket; posts the unreachable addresses.
    void takeErrorReports();
    [[nodiscard]] bool inboxFull() const VELVANE_REQUIRES(mutex_);
    void drain();
    void postDrain();
    void postFailure(int error);

    const std::shared_ptr<UDPSocket> socket_;
    platform::TaskQueue& netQueue_;
    const platform::HostClock& clock_;
    const Handlers handlers_;
    const ListenerStartHooks startHooks_;

    int wakeFd_ = -1;
    std::thread reader_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> stopped_{false};
    std::stop_source stopSource_;  // ends a held reader (startHooks_.holdReader)

    mutable platform::Mutex mutex_;
    std::condition_variable_any roomOrStop_;  // the reader waits here while the inbox is full
    std::condition_variable_any readyCv_;
    bool ready_ VELVANE_GUARDED_BY(mutex_) = false;
    std::deque<ReceivedDatagram> inbox_ VELVANE_GUARDED_BY(mutex_);
    std::size_t inboxBytes_ VELVANE_GUARDED_BY(mutex_) = 0;
    bool drainPosted_ VELVANE_GUARDED_BY(mutex_) = false;
    std::vector<sockaddr_storage> unreachable_ VELVANE_GUARDED_BY(mutex_);
    bool unreachablePosted_ VELVANE_GUARDED_BY(mutex_) = false;
};

}  // namespace velvane::network
