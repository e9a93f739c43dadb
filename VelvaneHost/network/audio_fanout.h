#pragma once
// Sends each audio datagram of a frame to every destination of its channel, off the caller's
// thread, on a serial send queue of its own. Jobs wait in a queue of at most 12; when sending
// falls behind, the oldest waiting job is dropped (stale audio is worth nothing) and counted.
// Keeps the send statistics the engine shows.
//
// Each destination carries what sending needs: the socket it leaves from (the listening
// socket for a peer with a connection, else the raw send socket) and the address in the form
// that socket's family takes. The drain hands them to the kernel in batches (sendmmsg),
// datagram by datagram, with message headers it allocated once: nothing is allocated, locked
// or looked up per datagram.
//
// A full send buffer (EAGAIN, ENOBUFS) makes the send thread wait for room, up to one frame
// period per job, and go on where it stopped; meanwhile new jobs queue up and, past the bound,
// the oldest are dropped whole (queueDropped). Datagrams the kernel still refuses are counted
// in sendErrors, never silently lost.
//
// Threads: send() on the engine's audio queue, setDestinations() on the network queue,
// metricsSnapshot() anywhere; they share the job queue, destinations and statistics under the
// fan-out's mutex. drain() runs on the send queue and sends outside the mutex. A job's
// destination list is the one that was current when the job was queued.

#include "network/socket_address.h"
#include "network/udp_socket.h"
#include "platform/clock.h"
#include "platform/mutex.h"
#include "platform/sequence_checker.h"
#include "platform/task_queue.h"
#include "protocol/host_send_metrics.h"

#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <span>
#include <vector>

namespace velvane::network {

using Datagram = std::vector<std::uint8_t>;
using DatagramList = std::vector<Datagram>;

struct FanoutDestination {
    std::shared_ptr<UDPSocket> socket;  // the socket the datagrams leave from
    UDPSocket::KernelAddress to;        // the peer, as that socket's family takes it
};
using DestinationList = std::vector<FanoutDestination>;

// The fan-out's way into the kernel; the default sends on the destination's socket. Tests put
// a recorder in its place. Called on the send queue only.
class DatagramTransmitter {
public:
    virtual ~DatagramTransmitter() = default;
    // Sends messages in order; the number sent (0 < n <= size) or -1 with errno for the first.
    virtual int sendBatch(UDPSocket* socket, std::span<mmsghdr> messages) = 0;
    // Waits up to timeout for room in the socket's send buffer; false on time-out or error.
    virtual bool waitWritable(UDPSocket* socket, std::chrono::milliseconds timeout) = 0;
};

class AudioFanout : public std::enable_shared_from_this<AudioFanout> {
public:
    static constexpr std::size_t kMaxJobs = 12;
    static constexpr std::size_t kBatch = 256;  // messages per sendmmsg call
    // The longest a job waits for room in a full send buffer: one frame period.
    static constexpr std::chrono::milliseconds kRoomWait{20};

    // transmitter null: the sockets' own sendmmsg and poll.
    [[nodiscard]] static std::shared_ptr<AudioFanout> create(platform::TaskQueue& sendQueue,
                                                             const platform::HostClock& clock,
                                                             std::shared_ptr<DatagramTransmitter> transmitter = nullptr);

    // Queues one job for the channel's current destinations; a channel without destinations
    // costs nothing. Never blocks on the network. Thread-safe.
    void send(std::uint8_t channel, std::shared_ptr<const DatagramList> datagrams);

    // Replaces the destinations of the three channels and the per-channel guest counts and
    // multicast mask of the statistics. Jobs already queued keep their lists.
    void setDestinations(std::array<DestinationList, 3> destinations, std::map<std::uint8_t, std::int64_t> guestsByChannel,
                         std::uint8_t multicastMask);

    // A copy of the statistics, closing the rate window first when it is due.
    [[nodiscard]] protocol::HostSendMetrics metricsSnapshot();

private:
    struct Job {
        std::uint8_t channel = 0;
        std::shared_ptr<const DatagramList> datagrams;
        std::shared_ptr<const DestinationList> dests;
    };

    AudioFanout(platform::TaskQueue& sendQueue, const platform::HostClock& clock,
                std::shared_ptr<DatagramTransmitter> transmitter);
    void drain();
    // Sends one job; returns the datagrams the kernel refused.
    std::uint64_t sendJob(const Job& job);
    // Sends messages [0, count) of the batch on one socket, waiting for room when the buffer is
    // full until the job's deadline; returns the messages that failed. outOfTime: the job's
    // waiting time is spent.
    std::uint64_t sendRun(UDPSocket* socket, std::size_t count, platform::HostNanos deadline, bool& outOfTime);
    void closeWindowIfDue(platform::HostNanos now) VELVANE_REQUIRES(mutex_);

    platform::TaskQueue& sendQueue_;
    const platform::HostClock& clock_;
    const std::shared_ptr<DatagramTransmitter> transmitter_;

    // Message headers and buffers of one batch, made once and reused by every job.
    std::vector<mmsghdr> messages_ VELVANE_GUARDED_BY(sendQueue_);
    std::vector<iovec> iovecs_ VELVANE_GUARDED_BY(sendQueue_);

    platform::Mutex mutex_;
    std::array<std::shared_ptr<const DestinationList>, 3> destinations_ VELVANE_GUARDED_BY(mutex_);
    std::deque<Job> jobs_ VELVANE_GUARDED_BY(mutex_);
    bool draining_ VELVANE_GUARDED_BY(mutex_) = false;
    protocol::HostSendMetrics metrics_ VELVANE_GUARDED_BY(mutex_);
    std::uint64_t windowBytes_ VELVANE_GUARDED_BY(mutex_) = 0;
    platform::HostNanos windowStartNs_ VELVANE_GUARDED_BY(mutex_) = 0;
};

}  // namespace velvane::network
