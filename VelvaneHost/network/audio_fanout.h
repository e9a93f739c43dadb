#pragma once
// Sends each audio datagram of a frame to every destination of its channel, off the caller's
// thread, on a serial send queue of its own. Jobs wait in a queue of at most 12; when sending
// falls behind, the oldest waiting job is dropped (stale audio is worth nothing) and counted.
// Keeps the send statistics the engine shows.
//
// Threads: send() on the engine's audio queue, setDestinations() on the network queue,
// metricsSnapshot() anywhere; all touch the shared state only under the fan-out's lock, and
// the sends themselves run outside it, on the send queue. The datagrams of a frame are built
// once and shared read-only by every destination; a job's destination list is the one that
// was current when the job was queued.

#include "network/socket_address.h"
#include "network/udp_socket.h"
#include "platform/clock.h"
#include "platform/task_queue.h"
#include "protocol/host_send_metrics.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace velvane::network {

using Datagram = std::vector<std::uint8_t>;
using DatagramList = std::vector<Datagram>;
using DestinationList = std::vector<sockaddr_storage>;

class AudioFanout : public std::enable_shared_from_this<AudioFanout> {
public:
    static constexpr std::size_t kMaxJobs = 12;

    // Sends one datagram to one destination: the byte count or -1. Called on the send queue.
    using SendUnicast = std::function<ssize_t(std::span<const std::uint8_t> datagram, const sockaddr_storage& to)>;

    // socket may be null only when a unicast hook is installed before the first send.
    [[nodiscard]] static std::shared_ptr<AudioFanout> create(std::shared_ptr<UDPSocket> socket,
                                                             platform::TaskQueue& sendQueue,
                                                             const platform::HostClock& clock);

    // Installed once, right after creation, before any send.
    void setSendUnicast(SendUnicast hook);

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

    AudioFanout(std::shared_ptr<UDPSocket> socket, platform::TaskQueue& sendQueue, const platform::HostClock& clock);
    void drain();
    void closeWindowIfDue(platform::HostNanos now);  // under mutex_

    const std::shared_ptr<UDPSocket> socket_;
    platform::TaskQueue& sendQueue_;
    const platform::HostClock& clock_;
    SendUnicast sendUnicast_;  // written once before the first send, then read on the send queue

    std::mutex mutex_;
    std::array<std::shared_ptr<const DestinationList>, 3> destinations_;  // guarded by mutex_
    std::deque<Job> jobs_;                                                  // guarded by mutex_
    bool draining_ = false;                                                 // guarded by mutex_
    protocol::HostSendMetrics metrics_;                                     // guarded by mutex_
    std::uint64_t windowBytes_ = 0;                                         // guarded by mutex_
    platform::HostNanos windowStartNs_ = 0;                                 // guarded by mutex_
};

}  // namespace velvane::network
