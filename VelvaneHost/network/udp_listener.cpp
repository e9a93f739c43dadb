/*
 * Receives datagrams on a reader thread of its own and hands them to the handlers on the network
 * queue. The reader fills a bounded inbox and posts a drain; drain() takes a batch, makes room for
 * the reader and calls onDatagram without holding the lock. mutex_ guards the inbox, the
 * unreachable list and the flags that keep a single drain and a single hand-over pending. Peers'
 * unreachable reports and a fatal socket error go to the queue as tasks of their own. stop() ends
 * the thread before it closes the descriptors the thread uses.
 */
#include "network/udp_listener.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace velvane::network {

UDPListener::UDPListener(std::shared_ptr<UDPSocket> socket, platform::TaskQueue& netQueue,
                         const platform::HostClock& clock, Handlers handlers, ListenerStartHooks startHooks)
    : socket_(std::move(socket)),
      netQueue_(netQueue),
      clock_(clock),
      handlers_(std::move(handlers)),
      startHooks_(std::move(startHooks)) {}

// The reader thread holds a bare this, so it must be joined before the members go.
UDPListener::~UDPListener() { stop(); }

bool UDPListener::start(std::chrono::nanoseconds readyTimeout) {
    // The descriptor must exist before the thread starts, because the reader passes it to its
    // wait.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) return false;
    reader_ = std::thread([this, stop = stopSource_.get_token()] {
        if (startHooks_.holdReader) startHooks_.holdReader(stop);
        readerLoop();
    });
    // The hook is given the whole timeout; the wait below then only checks whether ready_ is set.
    if (startHooks_.passWait) {
        startHooks_.passWait(readyTimeout);
        readyTimeout = std::chrono::nanoseconds::zero();
    }
    platform::MutexLock lock(mutex_);
    // False here doesn't end the reader thread; it runs on until stop().
    return readyCv_.wait_for(lock, readyTimeout, [this] {
        mutex_.assertHeld();
        return ready_;
    });
}

void UDPListener::stop() {
    // Only the first call does the work, so the destructor has nothing left to do after an
    // explicit stop().
    if (stopped_.exchange(true)) return;
    // Set before the wake-up, so that a reader roused by it sees the flag and leaves its loop.
    stopping_.store(true);
    stopSource_.request_stop();
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        (void)::write(wakeFd_, &one, sizeof(one));
    }
    roomOrStop_.notify_all();
    // Joined before the closes below: a descriptor closed under a waiting reader could be reused
    // by the system for something else.
    if (reader_.joinable()) reader_.join();
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
        wakeFd_ = -1;
    }
    // Outlives the locked block, so the datagrams are freed without the lock.
    std::deque<ReceivedDatagram> dropped;
    {
        platform::MutexLock lock(mutex_);
        dropped.swap(inbox_);
        inboxBytes_ = 0;
    }
    socket_->close();
}

bool UDPListener::inboxFull() const {
    // The caller holds mutex_. The test comes after an append, so the byte count can pass its
    // limit by part of one datagram.
    return inbox_.size() >= kInboxLimit || inboxBytes_ >= kInboxByteLimit;
}

UDPListener::InboxSize UDPListener::inboxSize() const {
    platform::MutexLock lock(mutex_);
    return {inbox_.size(), inboxBytes_};
}

void UDPListener::readerLoop() {
    {
        platform::MutexLock lock(mutex_);
        ready_ = true;
    }
    readyCv_.notify_all();

    std::vector<std::uint8_t> buffer(kMaxDatagramBytes);
    bool readerFailed = false;
    while (!stopping_.load() && !readerFailed) {
        {
            // Back-pressure: read nothing more until the network queue has made room.
            platform::MutexLock lock(mutex_);
            roomOrStop_.wait(lock, [this] {
                mutex_.assertHeld();
                return stopping_.load() || !inboxFull();
            });
        }
        if (stopping_.load()) break;
        const int revents = socket_->waitReadable(wakeFd_, -1);
        if (stopping_.load()) break;
        if (revents < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            postFailure(error);
            return;
        }
        if (revents == 0) continue;
        // Left queued, reports would keep the socket signalling and take the receive buffer's
        // room.
        if ((revents & POLLERR) != 0) takeErrorReports();
        // Read what waits, up to the inbox bound, then post one drain for the batch.
        bool post = false;
        // An empty socket ends the batch normally; an interrupted read also ends it, and the outer
        // loop waits again.
        for (;;) {
            sockaddr_storage from{};
            const ssize_t n = socket_->receive(buffer, from);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
                // Peers' error reports returned on the socket (refused, unreachable) are not the
                // listener's failure; anything else ends the reader.
                if (isPeerErrorReport(errno)) continue;
                const int error = errno;
                postFailure(error);
                // Leaves by flag rather than by return, so that datagrams read before the error
                // still get their drain posted.
                readerFailed = true;
                break;
            }
            ReceivedDatagram datagram;
            // Keeps the copy inside the buffer even if the returned length is larger.
            const auto length = std::min<std::size_t>(static_cast<std::size_t>(n), buffer.size());
            datagram.bytes.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
            datagram.from = from;
            // Stamped as the datagram is read, so time spent in the inbox doesn't shift it.
            datagram.receivedNs = clock_.nowNs();
            platform::MutexLock lock(mutex_);
            inboxBytes_ += datagram.bytes.size();
            inbox_.push_back(std::move(datagram));
            // Set under the same lock as the append: either a pending drain will find this
            // datagram, or this batch posts a new one.
            if (!drainPosted_) {
                drainPosted_ = true;
                post = true;
            }
            if (inboxFull()) break;
        }
        if (post) postDrain();
    }
}

void UDPListener::takeErrorReports() {
    // Bounded, so a stream of reports cannot keep the reader from the datagrams.
    constexpr std::size_t kLimit = 4096;
    std::array<SocketErrorReport, 64> reports;
    std::vector<sockaddr_storage> unreachable;
    for (std::size_t read = 0; read < kLimit;) {
        const std::size_t n = socket_->takeErrorReports(reports);
        for (std::size_t i = 0; i < n; ++i) {
            if (isUnreachableReport(reports[i])) unreachable.push_back(reports[i].destination);
        }
        read += n;
        // A read that doesn't fill the array ends the loop; otherwise it stops after 64 full reads
        // of 64 reports.
        if (n < reports.size()) break;
    }
    if (unreachable.empty() || !handlers_.onUnreachable) return;
    {
        // One hand-over waits at a time: a vanishing crowd's reports, read a few at a time,
        // cost the network queue one task per turn, not one per read.
        platform::MutexLock lock(mutex_);
        // The inner min keeps the unsigned subtraction from wrapping. With room for 10 and 25 new
        // reports, the first 10 are kept and the rest dropped.
        const std::size_t room = kUnreachableLimit - std::min(kUnreachableLimit, unreachable_.size());
        unreachable_.insert(unreachable_.end(), unreachable.begin(),
                            unreachable.begin() + static_cast<std::ptrdiff_t>(std::min(room, unreachable.size())));
        // The task already waiting will take these addresses too.
        if (unreachablePosted_) return;
        unreachablePosted_ = true;
    }
    netQueue_.post([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        std::vector<sockaddr_storage> reported;
        {
            platform::MutexLock lock(self->mutex_);
            // List and flag change under one lock, so a report added afterwards posts a new task
            // instead of being left behind. The handler then runs unlocked.
            reported.swap(self->unreachable_);
            self->unreachablePosted_ = false;
        }
        if (!self->stopping_.load()) self->handlers_.onUnreachable(std::move(reported));
    });
}

void UDPListener::drain() {
    std::vector<ReceivedDatagram> batch;
    batch.reserve(kDrainBatch);
    bool more = false;
    {
        platform::MutexLock lock(mutex_);
        while (!inbox_.empty() && batch.size() < kDrainBatch) {
            inboxBytes_ -= inbox_.front().bytes.size();
            batch.push_back(std::move(inbox_.front()));
            inbox_.pop_front();
        }
        more = !inbox_.empty();
        // While datagrams remain the flag stays set, so the reader posts no second drain; the one
        // posted at the end of this call carries on.
        drainPosted_ = more;
    }
    // Wakes a reader held back by a full inbox before the handlers run, so it can read on
    // meanwhile.
    roomOrStop_.notify_all();
    for (auto& datagram : batch) {
        // A stop during the batch drops the rest of it and posts no further drain.
        if (stopping_.load()) return;
        if (handlers_.onDatagram) handlers_.onDatagram(datagram);
    }
    // Other work of the network queue (timers, sends) runs between batches.
    if (more) postDrain();
}

// Posted work holds the listener weakly (weak_from_this never throws, even while the
// listener is being destroyed).
void UDPListener::postDrain() {
    netQueue_.post([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->drain();
    });
}

void UDPListener::postFailure(int error) {
    // The error travels by value, since errno belongs to the reader's thread.
    netQueue_.post([weak = weak_from_this(), error] {
        auto self = weak.lock();
        if (self && self->handlers_.onFailed) self->handlers_.onFailed(error);
    });
}

}  // namespace velvane::network
