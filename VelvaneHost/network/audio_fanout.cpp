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
                                                 std::shared_ptr<DatagramTransmitter> transmitter,
                                                 platform::TaskQueue* callerQueue) {
    if (!transmitter) transmitter = std::make_shared<SocketTransmitter>();
    return std::shared_ptr<AudioFanout>(new AudioFanout(sendQueue, clock, std::move(transmitter), callerQueue));
}

AudioFanout::AudioFanout(platform::TaskQueue& sendQueue, const platform::HostClock& clock,
                         std::shared_ptr<DatagramTransmitter> transmitter, platform::TaskQueue* callerQueue)
    : sendQueue_(sendQueue),
      clock_(clock),
      transmitter_(std::move(transmitter)),
      callerSends_(callerQueue != nullptr),
      callerQueue_(callerQueue != nullptr ? *callerQueue : sendQueue) {
    platform::MutexLock lock(mutex_);
    windowStartNs_ = clock.nowNs();
}

bool AudioFanout::Job::takes(std::uint8_t channel) const {
    if (replay || count == parts.size()) return false;
    for (std::size_t i = 0; i < count; ++i) {
        if (parts[i].frame->channelByte() == channel) return false;
    }
    return true;
}

std::size_t AudioFanout::Job::messageCount() const {
    std::size_t n = 0;
    if (replay) {
        for (const auto& frame : replay->frames) n += frame->count();
        return n;
    }
    for (std::size_t p = 0; p < count; ++p) n += parts[p].frame->count() * parts[p].dests->size();
    return n;
}

std::size_t AudioFanout::Job::destinationCount() const {
    if (replay) return 1;
    std::size_t n = 0;
    for (std::size_t p = 0; p < count; ++p) n += parts[p].dests->size();
    return n;
}

bool AudioFanout::Sent::add(const Sent& run, std::size_t position) {
    failed += run.failed;
    accepted += run.accepted;
    acceptedBytes += run.acceptedBytes;
    if (!run.stopped) return false;
    stopped = true;
    done = position + run.done;
    return true;
}

void AudioFanout::Batch::put(std::size_t index, std::span<const std::uint8_t> datagram,
                             const UDPSocket::KernelAddress& to, MessagePlace place) {
    iovecs[index].iov_base = const_cast<std::uint8_t*>(datagram.data());
    iovecs[index].iov_len = datagram.size();
    auto& header = messages[index].msg_hdr;
    header.msg_name = const_cast<sockaddr_storage*>(&to.address);
    header.msg_namelen = to.length;
    header.msg_iov = &iovecs[index];
    header.msg_iovlen = 1;
    header.msg_control = nullptr;
    header.msg_controllen = 0;
    header.msg_flags = 0;
    places[index] = place;
}

void AudioFanout::Batch::fit(std::size_t size) {
    if (messages.size() >= size) return;
    messages.resize(size);
    iovecs.resize(size);
    places.resize(size);
}

void AudioFanout::send(std::span<const std::shared_ptr<const FrameDatagrams>> frames) {
    if (callerSends_) RUN_ON(callerQueue_);
    bool post = false;
    bool here = false;
    Job job;      // the job this caller sends itself
    Job dropped;  // released after the lock
    {
        platform::MutexLock lock(mutex_);
        for (const auto& frame : frames) {
            const auto channel = frame->channelByte();
            const auto& dests = channel < destinations_.size() ? destinations_[channel] : nullptr;
            if (!dests || dests->empty() || frame->count() == 0) continue;
            // Into the newest waiting job while it has no frame of this channel: one job a period.
            if (jobs_.empty() || !jobs_.back().takes(channel)) {
                makeRoom(dropped);
                jobs_.pushBack();
            }
            auto& back = jobs_.back();
            back.parts[back.count++] = Part{frame, dests};
        }
        if (!draining_ && !jobs_.empty()) {
            // Idle: this call turns the fan-out busy and decides who sends.
            draining_ = true;
            if (callerSends_ && jobs_.front().messageCount() <= kCallerJobLimit) {
                job = std::move(jobs_.front());
                jobs_.popFront();
                placeStart(job);
                here = true;
            } else {
                post = true;
            }
        }
        metrics_.queueDepth = static_cast<std::int64_t>(jobs_.size());
    }
    if (here) post = sendHere(std::move(job));
    if (post) postDrain();
}

void AudioFanout::sendTo(const FanoutDestination& to, std::vector<std::shared_ptr<const FrameDatagrams>> frames) {
    if (frames.empty()) return;
    auto replay = std::make_shared<const Replay>(Replay{to, std::move(frames)});
    bool post = false;
    Job dropped;  // released after the lock
    {
        platform::MutexLock lock(mutex_);
        makeRoom(dropped);
        jobs_.pushBack();
        jobs_.back().replay = std::move(replay);
        if (!draining_) {
            draining_ = true;
            post = true;
        }
        metrics_.queueDepth = static_cast<std::int64_t>(jobs_.size());
    }
    if (post) postDrain();
}

void AudioFanout::makeRoom(Job& dropped) {
    if (jobs_.size() < kMaxJobs) return;
    dropped = std::move(jobs_.front());
    jobs_.popFront();
    metrics_.queueDropped += 1;
}

void AudioFanout::postDrain() {
    sendQueue_.post([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->drain();
    });
}

bool AudioFanout::sendHere(Job job) {
    RUN_ON(callerQueue_);
    const platform::HostNanos start = clock_.nowNs();
    const Sent sent = sendJob(job, callerBatch_, false);
    const platform::HostNanos end = clock_.nowNs();
    Job dropped;  // released after the lock
    platform::MutexLock lock(mutex_);
    if (sent.stopped) {
        // The rest goes first, on the send queue. This queue found no job waiting; only
        // sendTo's may have come since, and the oldest of those makes room when they fill it.
        makeRoom(dropped);
        job.done = sent.done;
        job.failed += sent.failed;
        job.accepted += sent.accepted;
        job.acceptedBytes += sent.acceptedBytes;
        jobs_.pushFront(std::move(job));
        metrics_.queueDepth = static_cast<std::int64_t>(jobs_.size());
        return true;
    }
    noteJobSent(job, sent, start, end);
    if (!jobs_.empty()) return true;
    draining_ = false;
    return false;
}

void AudioFanout::placeStart(Job& job) {
    if (job.started) return;
    job.started = true;
    const std::size_t destinations = job.destinationCount();
    job.start = destinations > 0 ? nextStart_ % destinations : 0;
}

void AudioFanout::noteJobSent(const Job& job, const Sent& sent, platform::HostNanos start, platform::HostNanos end) {
    // Only what the system took counts as sent; the rest is in sendErrors.
    const std::uint64_t bytes = job.acceptedBytes + sent.acceptedBytes;
    metrics_.lastSendMs = static_cast<double>(end - start) / 1'000'000.0;
    metrics_.bytesSent += bytes;
    metrics_.packetsSent += job.accepted + sent.accepted;
    metrics_.sendErrors += job.failed + sent.failed;
    windowBytes_ += bytes;
    if (sent.outOfTimeAt) nextStart_ = *sent.outOfTimeAt;
    closeWindowIfDue(end);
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
            placeStart(job);
            metrics_.queueDepth = static_cast<std::int64_t>(jobs_.size());
        }

        const platform::HostNanos start = clock_.nowNs();
        const Sent sent = sendJob(job, drainBatch_, true);
        const platform::HostNanos end = clock_.nowNs();
        {
            platform::MutexLock lock(mutex_);
            noteJobSent(job, sent, start, end);
        }
        // The job's buffers are released outside the lock.
        job = Job{};
    }
}

AudioFanout::Sent AudioFanout::sendJob(const Job& job, Batch& batch, bool mayWait) {
    // A frame has at most 255 fragments, so a destination always fits in one batch.
    std::size_t longest = 0;
    for (std::size_t p = 0; p < job.count; ++p) longest = std::max(longest, job.parts[p].frame->count());
    batch.fit(std::max(kBatch, longest));
    const std::size_t batchLimit = batch.messages.size();
    RoomTime time;
    time.deadline = clock_.nowNs() + static_cast<platform::HostNanos>(std::chrono::nanoseconds(kRoomWait).count());
    if (job.replay) return sendReplay(*job.replay, job.done, batch, time, mayWait);

    // The job's destinations counted red to blue (the parts in channel order), sent from
    // job.start round to the one before it.
    std::array<std::size_t, 3> order{};
    for (std::size_t p = 0; p < job.count; ++p) order[p] = p;
    std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(job.count), [&](std::size_t a, std::size_t b) {
        return job.parts[a].frame->channelByte() < job.parts[b].frame->channelByte();
    });
    const std::size_t total = job.destinationCount();
    struct At {
        const Part* part;
        std::size_t dest;   // in the part's list
        std::size_t place;  // in the job, counted red to blue
    };
    const auto at = [&](std::size_t k) {
        std::size_t place = total > 0 ? (job.start + k) % total : 0;
        const std::size_t counted = place;
        for (std::size_t i = 0; i < job.count; ++i) {
            const Part& part = job.parts[order[i]];
            if (place < part.dests->size()) return At{&part, place, counted};
            place -= part.dests->size();
        }
        return At{nullptr, 0, counted};
    };

    Sent result;
    std::size_t position = 0;     // of the batch at hand within the job's messages
    std::size_t skip = job.done;  // dealt with before the job was handed over
    std::size_t k = 0;            // the next destination, in sending order
    while (k < total) {
        if (time.spent) {
            // No further destination is started: the rest of the job is refused whole.
            if (!result.outOfTimeAt) result.outOfTimeAt = at(k).place;
            for (; k < total; ++k) {
                const auto count = at(k).part->frame->count();
                result.failed += count;
                position += count;
            }
            break;
        }
        // A batch holds whole destinations that leave from one socket, each destination's
        // fragments in a row, the period's channels one after the other.
        UDPSocket* socket = (*at(k).part->dests)[at(k).dest].socket.get();
        std::size_t count = 0;
        for (; k < total; ++k) {
            const At next = at(k);
            const auto& frame = *next.part->frame;
            const auto& to = (*next.part->dests)[next.dest];
            const std::size_t perDest = frame.count();
            if (to.socket.get() != socket || count + perDest > batchLimit) break;
            for (std::size_t i = 0; i < perDest; ++i) {
                batch.put(count, frame.datagram(i), to.to, MessagePlace{i == 0, perDest - i, next.place});
                count += 1;
            }
        }
        if (skip >= count) {
            skip -= count;
            position += count;
            continue;
        }
        const Sent run = sendRun(socket, batch, skip, count, time, mayWait);
        skip = 0;
        if (run.outOfTimeAt && !result.outOfTimeAt) result.outOfTimeAt = run.outOfTimeAt;
        if (result.add(run, position)) return result;
        position += count;
    }
    result.done = position;
    return result;
}

AudioFanout::Sent AudioFanout::sendReplay(const Replay& replay, std::size_t skip, Batch& batch, RoomTime& time,
                                          bool mayWait) {
    Sent result;
    std::size_t position = 0;  // of the frame at hand within the job's messages
    for (const auto& frame : replay.frames) {
        const std::size_t count = frame->count();
        if (skip >= count) {
            skip -= count;
            position += count;
            continue;
        }
        for (std::size_t i = 0; i < count; ++i) {
            batch.put(i, frame->datagram(i), replay.to.to, MessagePlace{i == 0, count - i, 0});
        }
        const Sent run = sendRun(replay.to.socket.get(), batch, skip, count, time, mayWait);
        skip = 0;
        // Where a live job begins is the live jobs' own: run.outOfTimeAt is left out.
        if (result.add(run, position)) return result;
        position += count;
    }
    result.done = position;
    return result;
}

AudioFanout::Sent AudioFanout::sendRun(UDPSocket* socket, Batch& batch, std::size_t from, std::size_t count,
                                       RoomTime& time, bool mayWait) {
    Sent out;
    std::size_t next = from;
    int refusals = 0;  // of the message at `next`, in a row
    while (next < count) {
        const bool inFrame = !batch.places[next].first;  // this destination has part of the frame
        if (time.spent && !inFrame) {
            // The job's time is over: no further destination is started.
            out.outOfTimeAt = batch.places[next].destination;
            out.failed += count - next;
            next = count;
            break;
        }
        // Once the time is over, a call reaches no further than the end of this frame.
        const std::size_t end = time.spent ? next + batch.places[next].rest : count;
        const int sent = transmitter_->sendBatch(socket, std::span<mmsghdr>(batch.messages.data() + next, end - next));
        if (sent > 0) {
            for (std::size_t i = next; i < next + static_cast<std::size_t>(sent); ++i) {
                out.acceptedBytes += batch.iovecs[i].iov_len;
            }
            out.accepted += static_cast<std::size_t>(sent);
            next += static_cast<std::size_t>(sent);
            refusals = 0;
            continue;
        }
        const int error = sent == 0 ? EIO : errno;
        if (isNoRoom(error)) {
            if (!mayWait) {
                // The caller never waits: the send queue goes on from here.
                out.stopped = true;
                out.done = next;
                return out;
            }
            if (waitForRoom(socket, error, inFrame, time)) continue;
            // No room in time: the rest of this destination's frame and every later
            // destination of the run.
            out.outOfTimeAt = batch.places[next].destination;
            out.failed += count - next;
            next = count;
            break;
        }
        // A peer's error report (a closed port, an unreachable host) fails the call it meets,
        // whatever that call is for: the message was not sent and is no less deliverable.
        // While peers vanish reports keep coming, and the listener's reading of them fails
        // further calls. A refused port is never the message's own failure (a send does not
        // wait for an answer), and while this message waits nothing new is sent to draw more:
        // tried again until the reports are spent (kRefusedPortTries is a bound for safety
        // only). An unreachable host or network may be the message's own (no route): a few
        // times. Any other error once more.
        if (!mayWait && isPeerErrorReport(error)) {
            // The caller spends no time on others' reports: the send queue goes on from here.
            out.stopped = true;
            out.done = next;
            return out;
        }
        refusals += 1;
        const int tries = error == ECONNREFUSED ? kRefusedPortTries : isPeerErrorReport(error) ? kReportTries : 2;
        if (refusals < tries) continue;
        // The system refuses this destination: it gets nothing more of the frame.
        refusals = 0;
        const std::size_t rest = batch.places[next].rest;
        out.failed += rest;
        next += rest;
    }
    out.done = next;
    return out;
}

bool AudioFanout::waitForRoom(UDPSocket* socket, int error, bool inFrame, RoomTime& time) {
    RUN_ON(sendQueue_);  // a caller never waits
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
