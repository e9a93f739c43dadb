#pragma once
// Sends each audio datagram of a frame to every destination of its channel, off the caller's
// thread, on a serial send queue of its own. A job is one 20 ms period: at most one frame of
// each channel, the frames handed over together, and a frame that arrives while the newest
// waiting job has none of its channel yet joins that job; so a job costs one wake of the send
// thread and its frames share the kernel calls. Jobs wait in a queue of at most 12 periods;
// when sending falls behind, the oldest waiting job is dropped whole (stale audio is worth
// nothing) and counted. Keeps the send statistics the engine shows.
//
// Each destination carries what sending needs: the socket it leaves from (the listening
// socket for a peer with a connection, else the raw send socket) and the address in the form
// that socket's family takes. The drain hands them to the kernel in batches (sendmmsg),
// destination by destination, each destination's fragments of the frame in a row, with
// message headers it allocated once: nothing is allocated, locked or looked up per datagram.
//
// A guest gets a frame whole or not at all: a frame cut short is no use to it. When the
// system has no room (EAGAIN: the send buffer is full; ENOBUFS: the interface's queue is
// full, reported because the sockets ask for their errors), the send thread waits for room
// (EAGAIN) or backs off a little at a time (ENOBUFS, which no event announces the end of, and
// a destination waiting for the rest of its frame), up to one frame period per job (its whole
// period, every channel of it), and goes
// on where it stopped. Once that time is spent, no
// further destination of the job is started: they are refused whole, and only the
// destination already given part of the frame may wait one more period for the rest. A
// destination whose datagram the system refuses twice in a row is given nothing more of the
// frame. Peers' error reports are not the destination's doing: a closed or unreachable port
// answers every datagram sent there, and the report fails the socket's next call, whichever
// datagram that is for (and reading the reports fails more). A call failed by a refused port's
// report is tried again until the reports are spent, one failed by an unreachable host's up
// to kReportTries times in a row: a guest that stays loses nothing while others vanish.
// The core keeps addresses that keep answering unreachable out of the destinations (see
// UnreachablePeers), so that cost lasts a few periods.
// Everything not sent is counted in sendErrors, never silently lost; meanwhile new jobs queue
// up and, past the bound, the oldest are dropped whole (queueDropped). packetsSent, bytesSent
// and the rate count only what the system accepted.
//
// A job's destinations go out in one order, the channels' lists one after the other, red to
// blue, but each job begins where the one before stopped for want of time (at the destination
// it cut short, or the first it refused whole) and goes round from there; a job sent whole
// leaves that place as it was. So under a lasting overload the loss moves round the guests
// instead of always landing on the end of the list.
//
// A job of at most kCallerJobLimit datagrams (one batch) that finds the send queue idle (no job
// waiting, none being sent) goes out at once from the caller's own queue, when the fan-out was
// made with one: no wake of the send thread, and the frames are still in the caller's cache. That caller never waits:
// at the first sign of no room it hands the rest of the job to the send queue, which goes on
// from there by the rules above (the destination cut short first). Either way one job is sent
// at a time, in order, by one side: whoever turned the fan-out from idle to busy.
//
// Threads: send() on the engine's audio queue (asserted when the fan-out was made with it),
// setDestinations() on the network queue, metricsSnapshot() anywhere; they share the job queue,
// destinations and statistics under the fan-out's mutex. drain() runs on the send queue and
// sends outside the mutex, as does send() for a job it sends itself, each with message headers
// of its own. A job's destination list is the one that was current when the job was queued.
// sendTo() (the network queue's, for a joining guest) only queues.

#include "network/frame_datagrams.h"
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
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace velvane::network {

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
    // Lets the network interface's queue drain for a while (ENOBUFS: nothing signals room).
    virtual void backOff(std::chrono::microseconds duration) = 0;
};

class AudioFanout : public std::enable_shared_from_this<AudioFanout> {
public:
    static constexpr std::size_t kMaxJobs = 12;
    static constexpr std::size_t kBatch = 256;  // messages per sendmmsg call
    // The largest job the caller sends itself, in datagrams: one batch, one kernel call, a
    // fraction of a millisecond of its queue's time. The caller's queue is the one the
    // sources' frames wait on: a larger party's periods are the send queue's, so under load
    // that queue's sending never holds the frames back (with every core busy, 2,000 guests
    // sent from the audio queue let the sources' frames pile up and drop).
    static constexpr std::size_t kCallerJobLimit = kBatch;
    // The longest a job waits for room: one frame period. A destination already given part
    // of a frame when that time runs out may wait as long again for the rest.
    static constexpr std::chrono::milliseconds kRoomWait{20};
    // One pause while the interface's queue is full.
    static constexpr std::chrono::microseconds kBackOff{1000};
    // Calls in a row one message may meet peers' reports in before its destination is refused:
    // of an unreachable host or network, and of a refused port (never the message's own; each
    // report fails at most one call, and the listener reads at most 4096 at a time).
    static constexpr int kReportTries = 4;
    static constexpr int kRefusedPortTries = 65536;

    // transmitter null: the sockets' own sendmmsg and poll. callerQueue: the one queue send()
    // is called on, which then sends a job of at most kCallerJobLimit datagrams itself while
    // the send queue is idle; null: every job goes to the send queue.
    [[nodiscard]] static std::shared_ptr<AudioFanout> create(platform::TaskQueue& sendQueue,
                                                             const platform::HostClock& clock,
                                                             std::shared_ptr<DatagramTransmitter> transmitter = nullptr,
                                                             platform::TaskQueue* callerQueue = nullptr);

    // Queues the frames of one period (at most one per channel) for their channels' current
    // destinations, or sends them at once (see above); a channel without destinations costs
    // nothing. Never blocks on the network. On the caller queue when there is one, else
    // thread-safe.
    void send(std::span<const std::shared_ptr<const FrameDatagrams>> frames);
    void send(std::shared_ptr<const FrameDatagrams> frame) { send(std::span(&frame, 1)); }

    // Queues frames for one destination alone, oldest first (a guest joining a channel: the
    // frames it missed): a job of its own, after every job queued before and ahead of any
    // queued after, sent by whichever side sends the live jobs. So together with a change of
    // destinations that lets the guest in, made while no frame can be queued (under the
    // history's lock), the guest gets these frames, then the live ones, in order whatever the
    // threads' timing: datagrams handed to the kernel from two threads may reach it in either
    // order. Counted like any job; dropped whole like one when sending falls behind. Any
    // thread; never sent from the caller's queue, even when idle: the send queue sends it.
    void sendTo(const FanoutDestination& to, std::vector<std::shared_ptr<const FrameDatagrams>> frames);

    // Replaces the destinations of the three channels and the per-channel guest counts and
    // multicast mask of the statistics. Jobs already queued keep their lists.
    void setDestinations(std::array<DestinationList, 3> destinations, std::map<std::uint8_t, std::int64_t> guestsByChannel,
                         std::uint8_t multicastMask);

    // A copy of the statistics, closing the rate window first when it is due.
    [[nodiscard]] protocol::HostSendMetrics metricsSnapshot();

private:
    // One channel's frame and the destinations it goes to.
    struct Part {
        std::shared_ptr<const FrameDatagrams> frame;
        std::shared_ptr<const DestinationList> dests;
    };
    // Frames for one destination alone (sendTo).
    struct Replay {
        FanoutDestination to;
        std::vector<std::shared_ptr<const FrameDatagrams>> frames;
    };
    struct Job {
        std::array<Part, 3> parts;
        std::size_t count = 0;
        // A job of sendTo's instead of parts; it takes no live frame.
        std::shared_ptr<const Replay> replay;
        // Where in the job's destinations (counted red to blue) sending begins; set when the
        // job is first taken to be sent.
        std::size_t start = 0;
        bool started = false;
        // Handed over part-sent by the caller: its first `done` messages are dealt with;
        // `failed` of them were refused, `accepted` (of `acceptedBytes`) taken.
        std::size_t done = 0;
        std::uint64_t failed = 0;
        std::uint64_t accepted = 0;
        std::uint64_t acceptedBytes = 0;
        [[nodiscard]] bool takes(std::uint8_t channel) const;
        [[nodiscard]] std::size_t messageCount() const;
        [[nodiscard]] std::size_t destinationCount() const;
    };
    // The waiting jobs, oldest first, in fixed storage: queueing a job allocates nothing.
    class JobRing {
    public:
        [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
        [[nodiscard]] std::size_t size() const noexcept { return size_; }
        [[nodiscard]] Job& front() noexcept { return slots_[first_]; }
        [[nodiscard]] Job& back() noexcept { return slots_[(first_ + size_ - 1) % kMaxJobs]; }
        // The caller drops the oldest first when full.
        void pushBack() noexcept { slots_[(first_ + size_++) % kMaxJobs] = Job{}; }
        // Puts back a job taken from the front; the ring must have room.
        void pushFront(Job job) noexcept {
            first_ = (first_ + kMaxJobs - 1) % kMaxJobs;
            ++size_;
            slots_[first_] = std::move(job);
        }
        // Leaves the slot's frames to the next pushBack unless moved out first.
        void popFront() noexcept {
            first_ = (first_ + 1) % kMaxJobs;
            --size_;
        }

    private:
        std::array<Job, kMaxJobs> slots_;
        std::size_t first_ = 0;
        std::size_t size_ = 0;
    };
    // Where a message of a batch stands in its destination's frame.
    struct MessagePlace {
        bool first = true;      // the destination's first fragment of the frame
        std::size_t rest = 1;   // messages from here to the end of the destination's frame
        std::size_t destination = 0;  // the destination's place in the job, counted red to blue
    };

    // The time a job may spend waiting for room.
    struct RoomTime {
        platform::HostNanos deadline = 0;
        bool spent = false;     // no further destination of the job is started
        bool extended = false;  // the finishing period of a destination cut short has begun
    };
    // Message headers and buffers of one batch, made once and reused by every job a side sends.
    struct Batch {
        std::vector<mmsghdr> messages;
        std::vector<iovec> iovecs;
        std::vector<MessagePlace> places;
        void fit(std::size_t size);
        // Message `index` (within the fitted size): the datagram to `to`.
        void put(std::size_t index, std::span<const std::uint8_t> datagram, const UDPSocket::KernelAddress& to,
                 MessagePlace place);
    };
    // How a send of a job ended.
    struct Sent {
        std::uint64_t failed = 0;    // datagrams refused or not sent
        std::uint64_t accepted = 0;  // datagrams the system took
        std::uint64_t acceptedBytes = 0;
        std::size_t done = 0;      // messages dealt with: all of them unless it stopped
        bool stopped = false;      // the caller found no room and stopped (a caller never waits)
        // The first destination (its place in the job) left without its whole frame for want
        // of time, if any: where the next job begins.
        std::optional<std::size_t> outOfTimeAt;
        // Adds the counts of a run begun at message `position` of the job; true when it stopped
        // (this is then where the job's sending stopped).
        bool add(const Sent& run, std::size_t position);
    };

    AudioFanout(platform::TaskQueue& sendQueue, const platform::HostClock& clock,
                std::shared_ptr<DatagramTransmitter> transmitter, platform::TaskQueue* callerQueue);
    void drain();
    void postDrain();
    // The caller's job: sent here; what is left when it stops goes back to the front of the
    // queue for the send queue. Returns whether the send queue must drain.
    bool sendHere(Job job);
    // Drops the oldest waiting job into `dropped` (counted) when the queue is full.
    void makeRoom(Job& dropped) VELVANE_REQUIRES(mutex_);
    // A job taken to be sent for the first time begins where the last one stopped.
    void placeStart(Job& job) VELVANE_REQUIRES(mutex_);
    // The statistics of a job dealt with (with what a caller had sent of it before), from
    // start to end, and where the next job begins.
    void noteJobSent(const Job& job, const Sent& sent, platform::HostNanos start, platform::HostNanos end)
        VELVANE_REQUIRES(mutex_);
    // Sends one job with a side's batch, its first job.done messages skipped. A caller
    // (mayWait false) stops at the first sign of no room.
    Sent sendJob(const Job& job, Batch& batch, bool mayWait);
    // sendJob's way for a job of sendTo's: frame by frame, one kernel call each.
    Sent sendReplay(const Replay& replay, std::size_t skip, Batch& batch, RoomTime& time, bool mayWait);
    // Sends messages [from, count) of the batch on one socket: whole destinations' frames, in a
    // row each.
    Sent sendRun(UDPSocket* socket, Batch& batch, std::size_t from, std::size_t count, RoomTime& time, bool mayWait);
    // After the system reported no room (`error`): waits for it; true to try again, false when
    // the time is spent. `inFrame`: the destination at hand has part of the frame already.
    bool waitForRoom(UDPSocket* socket, int error, bool inFrame, RoomTime& time);
    void closeWindowIfDue(platform::HostNanos now) VELVANE_REQUIRES(mutex_);

    platform::TaskQueue& sendQueue_;
    const platform::HostClock& clock_;
    const std::shared_ptr<DatagramTransmitter> transmitter_;
    // The queue send() is called on, when jobs may go out from there; else the send queue.
    const bool callerSends_;
    platform::TaskQueue& callerQueue_;

    Batch drainBatch_ VELVANE_GUARDED_BY(sendQueue_);
    Batch callerBatch_ VELVANE_GUARDED_BY(callerQueue_);

    platform::Mutex mutex_;
    std::array<std::shared_ptr<const DestinationList>, 3> destinations_ VELVANE_GUARDED_BY(mutex_);
    JobRing jobs_ VELVANE_GUARDED_BY(mutex_);
    bool draining_ VELVANE_GUARDED_BY(mutex_) = false;
    // Where the next job begins: the place at which the last one ran out of time.
    std::size_t nextStart_ VELVANE_GUARDED_BY(mutex_) = 0;
    protocol::HostSendMetrics metrics_ VELVANE_GUARDED_BY(mutex_);
    std::uint64_t windowBytes_ VELVANE_GUARDED_BY(mutex_) = 0;
    platform::HostNanos windowStartNs_ VELVANE_GUARDED_BY(mutex_) = 0;
};

}  // namespace velvane::network
