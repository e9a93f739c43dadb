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

bool AudioFanout::Job::takes(std::uint8_t channel) const {
    if (count == parts.size()) return false;
    for (std::size_t i = 0; i < count; ++i) {
        if (parts[i].frame->channelByte() == channel) return false;
    }
    return true;
}

void AudioFanout::send(std::span<const std::shared_ptr<const FrameDatagrams>> frames) {
    bool postDrain = false;
    Job dropped;  // released after the lock
    {
        platform::MutexLock lock(mutex_);
        for (const auto& frame : frames) {
            const auto channel = frame->channelByte();
            const auto& dests = channel < destinations_.size() ? destinations_[channel] : nullptr;
            if (!dests || dests->empty() || frame->count() == 0) continue;
            // Into the newest waiting job while it has no frame of this channel: one job a period.
            if (jobs_.empty() || !jobs_.back().takes(channel)) {
                if (jobs_.size() >= kMaxJobs) {
                    dropped = std::move(jobs_.front());
                    jobs_.popFront();
                    metrics_.queueDropped += 1;
                }
                jobs_.pushBack();
            }
            auto& job = jobs_.back();
            job.parts[job.count++] = Part{frame, dests};
        }
        metrics_.queueDepth = static_cast<std::int64_t>(jobs_.size());
        if (!draining_ && !jobs_.empty()) {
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
        places_.resize(kBatch);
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
            jobs_.popFront();
            metrics_.queueDepth = static_cast<std::int64_t>(jobs_.size());
        }

        const platform::HostNanos start = clock_.nowNs();
        std::uint64_t bytes = 0;
        std::uint64_t packets = 0;
        for (std::size_t p = 0; p < job.count; ++p) {
            const auto& part = job.parts[p];
            bytes += part.frame->byteCount() * part.dests->size();
            packets += part.frame->count() * part.dests->size();
        }
        const std::uint64_t failed = sendJob(job);
        const platform::HostNanos end = clock_.nowNs();

        {
            platform::MutexLock lock(mutex_);
            metrics_.lastSendMs = static_cast<double>(end - start) / 1'000'000.0;
            metrics_.bytesSent += bytes;
            metrics_.packetsSent += packets;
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
    // A frame has at most 255 fragments, so a destination always fits in one batch.
    std::size_t longest = 0;
    for (std::size_t p = 0; p < job.count; ++p) longest = std::max(longest, job.parts[p].frame->count());
    if (messages_.size() < longest) {
        messages_.resize(longest);
        iovecs_.resize(longest);
        places_.resize(longest);
    }
    const std::size_t batchLimit = messages_.size();
    RoomTime time;
    time.deadline = clock_.nowNs() + static_cast<platform::HostNanos>(std::chrono::nanoseconds(kRoomWait).count());
    std::uint64_t failed = 0;
    // The next destination: `dest` of part `part`.
    std::size_t part = 0;
    std::size_t dest = 0;
    const auto atEnd = [&] { return part >= job.count; };
    const auto advance = [&] {
        if (++dest >= job.parts[part].dests->size()) {
            dest = 0;
            ++part;
        }
    };
    while (!atEnd()) {
        if (time.spent) {
            // No further destination is started: the rest of the job is refused whole.
            for (; !atEnd(); advance()) failed += job.parts[part].frame->count();
            break;
        }
        // A batch holds whole destinations that leave from one socket, each destination's
        // fragments in a row, the period's channels one after the other.
        UDPSocket* socket = (*job.parts[part].dests)[dest].socket.get();
        std::size_t count = 0;
        while (!atEnd()) {
            const auto& frame = *job.parts[part].frame;
            const auto& to = (*job.parts[part].dests)[dest];
            const std::size_t perDest = frame.count();
            if (to.socket.get() != socket || count + perDest > batchLimit) break;
            for (std::size_t i = 0; i < perDest; ++i) {
                const auto datagram = frame.datagram(i);
                iovecs_[count].iov_base = const_cast<std::uint8_t*>(datagram.data());
                iovecs_[count].iov_len = datagram.size();
                auto& header = messages_[count].msg_hdr;
                header.msg_name = const_cast<sockaddr_storage*>(&to.to.address);
                header.msg_namelen = to.to.length;
                header.msg_iov = &iovecs_[count];
                header.msg_iovlen = 1;
                header.msg_control = nullptr;
                header.msg_controllen = 0;
                header.msg_flags = 0;
                places_[count] = MessagePlace{i == 0, perDest - i};
                count += 1;
            }
            advance();
        }
        failed += sendRun(socket, count, time);
    }
    return failed;
}

std::uint64_t AudioFanout::sendRun(UDPSocket* socket, std::size_t count, RoomTime& time) {
    RUN_ON(sendQueue_);
    std::uint64_t failed = 0;
    std::size_t next = 0;
    bool refusedOnce = false;  // the message at `next` was refused once already
    while (next < count) {
        const bool inFrame = !places_[next].first;  // this destination has part of the frame
        if (time.spent && !inFrame) {
            // The job's time is over: no further destination is started.
            failed += count - next;
            break;
        }
        // Once the time is over, a call reaches no further than the end of this frame.
        const std::size_t end = time.spent ? next + places_[next].rest : count;
        const int sent = transmitter_->sendBatch(socket, std::span<mmsghdr>(messages_.data() + next, end - next));
        if (sent > 0) {
            next += static_cast<std::size_t>(sent);
            refusedOnce = false;
            continue;
        }
        const int error = sent == 0 ? EIO : errno;
        if (isNoRoom(error)) {
            if (waitForRoom(socket, error, inFrame, time)) continue;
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
        const std::size_t rest = places_[next].rest;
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
