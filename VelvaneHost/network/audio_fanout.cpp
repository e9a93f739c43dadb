#include "network/audio_fanout.h"

#include <algorithm>
#include <cerrno>
#include <thread>

namespace velvane::network {

namespace {

// The destinations' own sockets.
class SocketTransmitter final : public DatagramTransmitter {
public:
    int sendBatch(UDPSocket* socket, std::span<mmsghdr> messages) override {
        if (socket == nullptr) {
            errno = EBADF;
            return -1;
        }
        return socket->sendBatch(messages);
    }
    bool waitWritable(UDPSocket* socket, std::chrono::milliseconds timeout) override {
        return socket != nullptr && socket->waitWritable(static_cast<int>(timeout.count())) > 0;
    }
    void backOff(std::chrono::microseconds duration) override { std::this_thread::sleep_for(duration); }
};

bool isNoRoom(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS; }

}  // namespace

std::shared_ptr<AudioFanout> AudioFanout::create(platform::TaskQueue& sendQueue, const platform::HostClock& clock,
                                                 std::shared_ptr<DatagramTransmitter> transmitter) {
    if (!transmitter) transmitter = std::make_shared<SocketTransmitter>();
    return std::shared_ptr<AudioFanout>(new AudioFanout(sendQueue, clock, std::move(transmitter)));
}

AudioFanout::AudioFanout(platform::TaskQueue& sendQueue, const platform::HostClock& clock,
                         std::shared_ptr<DatagramTransmitter> transmitter)
    : sendQueue_(sendQueue), clock_(clock), transmitter_(std::move(transmitter)) {
    platform::MutexLock lock(mutex_);
    windowStartNs_ = clock.nowNs();
}

void AudioFanout::send(std::uint8_t channel, std::shared_ptr<const DatagramList> datagrams) {
    bool postDrain = false;
    {
        platform::MutexLock lock(mutex_);
        const auto* dests = channel < destinations_.size() ? destinations_[channel].get() : nullptr;
        if (dests == nullptr || dests->empty()) return;
        if (jobs_.size() >= kMaxJobs) {
            jobs_.pop_front();
            metrics_.queueDropped += 1;
        }
        jobs_.push_back(Job{channel, std::move(datagrams), destinations_[channel]});
        metrics_.queueDepth = static_cast<std::int64_t>(jobs_.size());
        if (!draining_) {
            draining_ = true;
            postDrain = true;
        }
    }
    if (postDrain) {
        sendQueue_.post([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->drain();
        });
    }
}

void AudioFanout::setDestinations(std::array<DestinationList, 3> destinations,
                                  std::map<std::uint8_t, std::int64_t> guestsByChannel, std::uint8_t multicastMask) {
    std::array<std::shared_ptr<const DestinationList>, 3> lists;
    for (std::size_t i = 0; i < lists.size(); ++i) {
        lists[i] = std::make_shared<const DestinationList>(std::move(destinations[i]));
    }
    platform::MutexLock lock(mutex_);
    destinations_.swap(lists);
    metrics_.guestsByChannel = std::move(guestsByChannel);
    metrics_.multicastMask = multicastMask;
    // The old lists are released after the lock, by `lists` going out of scope.
}

void AudioFanout::drain() {
    RUN_ON(sendQueue_);
    if (messages_.empty()) {
        messages_.resize(kBatch);
        iovecs_.resize(kBatch);
    }
    Job job;
    for (;;) {
        {
            platform::MutexLock lock(mutex_);
            if (jobs_.empty()) {
                draining_ = false;
                metrics_.queueDepth = 0;
                break;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
            metrics_.queueDepth = static_cast<std::int64_t>(jobs_.size());
        }

        const platform::HostNanos start = clock_.nowNs();
        std::uint64_t bytes = 0;
        for (const auto& datagram : *job.datagrams) bytes += datagram.size() * job.dests->size();
        const std::uint64_t failed = sendJob(job);
        const platform::HostNanos end = clock_.nowNs();

        {
            platform::MutexLock lock(mutex_);
            metrics_.lastSendMs = static_cast<double>(end - start) / 1'000'000.0;
            metrics_.bytesSent += bytes;
            metrics_.packetsSent += job.datagrams->size() * job.dests->size();
            metrics_.sendErrors += failed;
            windowBytes_ += bytes;
            closeWindowIfDue(end);
        }
        // The job's buffers are released outside the lock.
        job = Job{};
    }
}

std::uint64_t AudioFanout::sendJob(const Job& job) {
    RUN_ON(sendQueue_);
    const auto& datagrams = *job.datagrams;
    const auto& dests = *job.dests;
    const std::size_t perDest = datagrams.size();
    if (perDest == 0 || dests.empty()) return 0;
    // A frame has at most 255 fragments, so a destination always fits in one batch.
    if (messages_.size() < perDest) {
        messages_.resize(perDest);
        iovecs_.resize(perDest);
    }
    const std::size_t batchLimit = messages_.size();
    RoomTime time;
    time.deadline = clock_.nowNs() + static_cast<platform::HostNanos>(std::chrono::nanoseconds(kRoomWait).count());
    std::uint64_t failed = 0;
    std::size_t next = 0;  // the next destination
    while (next < dests.size()) {
        if (time.spent) {
            failed += (dests.size() - next) * perDest;
            break;
        }
        // A batch holds whole destinations that leave from one socket, each destination's
        // fragments in a row.
        UDPSocket* socket = dests[next].socket.get();
        std::size_t count = 0;
        while (next < dests.size() && dests[next].socket.get() == socket && count + perDest <= batchLimit) {
            const auto& dest = dests[next];
            for (const auto& datagram : datagrams) {
                iovecs_[count].iov_base = const_cast<std::uint8_t*>(datagram.data());
                iovecs_[count].iov_len = datagram.size();
                auto& header = messages_[count].msg_hdr;
                header.msg_name = const_cast<sockaddr_storage*>(&dest.to.address);
                header.msg_namelen = dest.to.length;
                header.msg_iov = &iovecs_[count];
                header.msg_iovlen = 1;
                header.msg_control = nullptr;
                header.msg_controllen = 0;
                header.msg_flags = 0;
                count += 1;
            }
            next += 1;
        }
        failed += sendRun(socket, count, perDest, time);
    }
    return failed;
}

std::uint64_t AudioFanout::sendRun(UDPSocket* socket, std::size_t count, std::size_t perDest, RoomTime& time) {
    RUN_ON(sendQueue_);
    std::uint64_t failed = 0;
    std::size_t next = 0;
    bool refusedOnce = false;  // the message at `next` was refused once already
    while (next < count) {
        const std::size_t intoFrame = next % perDest;  // fragments of the frame this destination has
        if (time.spent && intoFrame == 0) {
            // The job's time is over: no further destination is started.
            failed += count - next;
            break;
        }
        // Once the time is over, a call reaches no further than the end of this frame.
        const std::size_t end = time.spent ? next + (perDest - intoFrame) : count;
        const int sent = transmitter_->sendBatch(socket, std::span<mmsghdr>(messages_.data() + next, end - next));
        if (sent > 0) {
            next += static_cast<std::size_t>(sent);
            refusedOnce = false;
            continue;
        }
        const int error = sent == 0 ? EIO : errno;
        if (isNoRoom(error)) {
            if (waitForRoom(socket, error, intoFrame != 0, time)) continue;
            // No room in time: the rest of this destination's frame and every later
            // destination of the run.
            failed += count - next;
            break;
        }
        if (!refusedOnce) {
            // The call may have returned another peer's error report (a refused or
            // unreachable port) instead of sending: once more.
            refusedOnce = true;
            continue;
        }
        // The system refuses this destination: it gets nothing more of the frame.
        refusedOnce = false;
        const std::size_t rest = perDest - intoFrame;
        failed += rest;
        next += rest;
    }
    return failed;
}

bool AudioFanout::waitForRoom(UDPSocket* socket, int error, bool inFrame, RoomTime& time) {
    RUN_ON(sendQueue_);
    for (;;) {
        const platform::HostNanos now = clock_.nowNs();
        if (now < time.deadline) {
            const auto left = std::chrono::nanoseconds(time.deadline - now);
            if (error == ENOBUFS || inFrame) {
                // The interface's queue is full and nothing signals when it drains; or a
                // destination waits for room for the rest of its frame, a few datagrams, which
                // comes long before the send buffer signals room (at half empty).
                transmitter_->backOff(
                    std::min<std::chrono::microseconds>(kBackOff, std::chrono::ceil<std::chrono::microseconds>(left)));
                return true;
            }
            if (transmitter_->waitWritable(socket, std::chrono::ceil<std::chrono::milliseconds>(left))) return true;
        }
        if (!inFrame || time.extended) {
            time.spent = true;
            return false;
        }
        // The job's time is over while a destination has part of the frame: it alone may wait
        // once more for the rest.
        time.spent = true;
        time.extended = true;
        time.deadline = clock_.nowNs() + static_cast<platform::HostNanos>(std::chrono::nanoseconds(kRoomWait).count());
    }
}

void AudioFanout::closeWindowIfDue(platform::HostNanos now) {
    if (now < windowStartNs_ || now - windowStartNs_ < 1'000'000'000ULL) return;
    metrics_.bitsPerSecond =
        static_cast<double>(windowBytes_) * 8.0 * 1e9 / static_cast<double>(now - windowStartNs_);
    windowBytes_ = 0;
    windowStartNs_ = now;
}

protocol::HostSendMetrics AudioFanout::metricsSnapshot() {
    platform::MutexLock lock(mutex_);
    closeWindowIfDue(clock_.nowNs());
    return metrics_;
}

}  // namespace velvane::network
