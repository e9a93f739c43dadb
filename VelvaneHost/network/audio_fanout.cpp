#include "network/audio_fanout.h"

#include <cerrno>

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
};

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
    std::uint64_t failed = 0;
    const platform::HostNanos deadline =
        clock_.nowNs() + static_cast<platform::HostNanos>(std::chrono::nanoseconds(kRoomWait).count());
    bool outOfTime = false;
    const auto& dests = *job.dests;
    // Every destination gets the first datagram before any gets the second. A batch holds
    // consecutive messages for one socket.
    for (const auto& datagram : *job.datagrams) {
        std::size_t count = 0;
        UDPSocket* batchSocket = nullptr;
        for (const auto& dest : dests) {
            UDPSocket* socket = dest.socket.get();
            if (count == kBatch || (count > 0 && socket != batchSocket)) {
                failed += sendRun(batchSocket, count, deadline, outOfTime);
                count = 0;
            }
            batchSocket = socket;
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
        if (count > 0) failed += sendRun(batchSocket, count, deadline, outOfTime);
    }
    return failed;
}

std::uint64_t AudioFanout::sendRun(UDPSocket* socket, std::size_t count, platform::HostNanos deadline,
                                   bool& outOfTime) {
    RUN_ON(sendQueue_);
    std::uint64_t failed = 0;
    std::size_t next = 0;
    while (next < count) {
        const int sent = transmitter_->sendBatch(socket, std::span<mmsghdr>(messages_.data() + next, count - next));
        if (sent > 0) {
            next += static_cast<std::size_t>(sent);
            continue;
        }
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS) {
            // The send buffer is full: wait for room while the job's time allows, then go on
            // where it stopped. Once the time is spent, the rest of the job fails at once.
            if (!outOfTime) {
                const platform::HostNanos now = clock_.nowNs();
                if (now < deadline) {
                    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
                        std::chrono::nanoseconds(deadline - now));
                    if (transmitter_->waitWritable(socket, wait)) continue;
                }
                outOfTime = true;
            }
            failed += count - next;
            break;
        }
        // This message cannot be sent (its destination is refused): it is counted and the
        // others go on.
        failed += 1;
        next += 1;
    }
    return failed;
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
