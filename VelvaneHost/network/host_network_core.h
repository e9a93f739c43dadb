#pragma once
// The host's whole LAN side for one party, as the engine sees it: a thin facade over parts
// that the network queue owns, each in its own file pair:
//   - PeerTable: connections (one per remote address), guests, DJs, the kick cooldown;
//   - InboundDispatcher: every datagram from a peer, one handler per message kind;
//   - PeerLogLimiter: the per-peer limits of the lines that peers' datagrams drive;
//   - RecentFrames: the last 50 frames per channel and their replay to late subscribers, and
//     ReplayLedger: which of them each guest has had;
//   - UDPListener (the listening socket and its reader), UDPSocket (the raw send socket),
//     AudioFanout (the audio's send thread) and DnsSdPublisher (on the main queue).
// The facade keeps the engine's operations, the outbound sends, the coalesced guest snapshot
// and the fan-out's destinations.
//
// The engine builds one core per party, installs its callbacks, starts it at party start and
// stops it at party end; a stopped core is never started again (the next party gets a new core
// with a new session id).
//
// Threads and queues:
//   - the network queue (injected; "com.corvant.velvane.host.udp" in production) runs the
//     receive path, the dispatcher, every table operation and every send except the audio;
//     the peer table and the log limiter are touched only there;
//   - the listener's reader thread reads datagrams and posts them to the network queue;
//   - the send queue (injected; "com.corvant.velvane.host.send") drains the fan-out; it sees
//     only the destination lists the network queue builds, never the tables;
//   - start() and stop() run on the engine's main thread (never on the network queue): start
//     blocks for at most 2 s, stop waits for the network queue;
//   - sendAudio() runs on the caller's thread (the engine's audio queue, injected as such) and
//     never waits for the network;
//   - every other public operation posts its work to the network queue and returns at once.
//     Posted work holds the core weakly and does nothing once it is gone.
// Time is read from the injected clocks: host time (ns) for receive times and liveness, the
// wall clock for record dates and the kick cooldown.

#include "network/host_guest_record.h"
#include "network/host_network_callbacks.h"
#include "network/udp_socket.h"
#include "platform/clock.h"
#include "platform/mutex.h"
#include "platform/sequence_checker.h"
#include "platform/status.h"
#include "platform/system_log.h"
#include "platform/task_queue.h"
#include "protocol/channel.h"
#include "protocol/channel_mask.h"
#include "protocol/host_send_metrics.h"
#include "protocol/stream_config.h"
#include "protocol/uuid.h"
#include "protocol/velvane_message.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace velvane::network {

class AudioFanout;
class DatagramTransmitter;
class DnsSdBackend;
class DnsSdPublisher;
class FrameDatagrams;
class HostNetworkCoreProbe;
class InboundDispatcher;
class PeerConnection;
class PeerLogLimiter;
class PeerTable;
class RecentFrames;
class ReplayLedger;
class UDPListener;
class UnreachablePeers;
struct ListenerStartHooks;
struct ReceivedDatagram;

struct HostNetworkEnvironment {
    platform::TaskQueue& netQueue;
    platform::TaskQueue& sendQueue;
    const platform::HostClock& hostClock;
    const platform::WallClock& wallClock;
    // Bonjour publishing; both or neither. The publisher lives on the main queue.
    platform::TaskQueue* mainQueue = nullptr;
    DnsSdBackend* dnsSd = nullptr;
    // The one queue sendAudio is called on (the engine's audio queue), which then sends a
    // period itself while the send queue is idle (see AudioFanout); null: every period goes
    // to the send queue, and sendAudio may be called on any thread.
    platform::TaskQueue* audioQueue = nullptr;
    // Tests only: holds the listener's reader back and passes start's wait for it on virtual
    // time (network/udp_listener.h). Must outlive the core.
    const ListenerStartHooks* listenerStartHooks = nullptr;
    // Tests only: the fan-out's way into the kernel (network/audio_fanout.h); null: the
    // sockets' own.
    std::shared_ptr<DatagramTransmitter> fanoutTransmitter = nullptr;
};

struct HostNetworkStartOptions {
    std::string name = "Velvane";
    std::uint16_t port = 0;  // 0: the system chooses
    bool publish = true;     // start Bonjour (needs mainQueue and dnsSd)
    // Where the listener binds; any address when absent. Tests bind a loopback address.
    std::optional<sockaddr_storage> bindAddress;
    bool allowIPv6 = true;   // false opens IPv4 sockets, as on a system with IPv6 disabled
};

class HostNetworkCore : public std::enable_shared_from_this<HostNetworkCore> {
public:
    static constexpr std::size_t kRecentFrameLimit = 50;
    static constexpr std::chrono::milliseconds kGuestsPublishDelay{250};
    static constexpr std::chrono::milliseconds kListenerReadyTimeout{2000};
    static constexpr std::chrono::milliseconds kGuestStaleAfter{5000};
    static constexpr std::chrono::milliseconds kBroadcastSpacing{50};
    // How long a change of the guests skipped as unreachable waits for the rebuild of the
    // destinations: one frame period, so the reports of a vanishing crowd share one.
    static constexpr std::chrono::milliseconds kSkipRebuildDelay{20};

    [[nodiscard]] static std::shared_ptr<HostNetworkCore> create(const HostNetworkEnvironment& environment);
    ~HostNetworkCore();
    HostNetworkCore(const HostNetworkCore&) = delete;
    HostNetworkCore& operator=(const HostNetworkCore&) = delete;

    [[nodiscard]] const protocol::Uuid& sessionID() const noexcept { return sessionID_; }
    // The listening port once started; 0 before. Thread-safe.
    [[nodiscard]] std::uint16_t port() const noexcept { return port_.load(); }
    // The stream configuration last applied. Thread-safe.
    [[nodiscard]] protocol::VelvaneStreamConfig streamConfig() const;

    // Replaces every callback and provider at once. Thread-safe; a callback already running
    // finishes with the old set.
    void setCallbacks(HostNetworkCallbacks callbacks);

    // Opens the listener, the send socket and the fan-out, reports the port through onListen
    // and the log, and starts Bonjour. On failure everything opened is closed again and the
    // error is returned; the core stays stopped and start may be tried again. A core that
    // started once serves that party only: a later start fails with alreadyUsed. Main thread.
    [[nodiscard]] platform::BasicStatus<UDPSocketError> start(const HostNetworkStartOptions& options);
    // Stops Bonjour; lets the work queued before the call run, so its sends still leave from
    // the listening port; then cancels every connection, forgets the DJs, stops the reader and
    // closes both sockets. Guests, the kick cooldown, the frame history and the play state
    // stay. Main thread; waits for the network queue.
    void stop();
    [[nodiscard]] bool isRunning() const noexcept { return running_.load(); }

    // --- Guest and DJ tables (posted to the network queue) ---
    void pruneStaleGuests();
    void setGuestMuted(const protocol::Uuid& guest, protocol::VelvaneChannel channel, bool muted);
    void kickGuest(const protocol::Uuid& guest);
    void registerDJ(const protocol::Uuid& dj);
    void removeDJ(const protocol::Uuid& dj);
    // The DJ ids registered now (by the engine or by their own djHello), in id order, as of
    // the last change on the network queue. Thread-safe.
    [[nodiscard]] std::vector<protocol::Uuid> registeredDJs() const;

    // --- Bonjour ---
    // The name last requested or confirmed: "Velvane" before start, start's name, then what
    // the publisher asks for or the daemon confirms. Thread-safe.
    [[nodiscard]] std::string advertisedName() const;
    // The sync tools' reconnect: publishes the advertised name again on the listening port,
    // without browsing and keeping the names learned as taken. Nothing before start, after
    // stop, or without Bonjour. Main thread.
    void republishBonjour();

    // --- Audio ---
    // The frames of one 20 ms period, at most one per channel, each already cut into its
    // datagrams: remembered for late subscribers and handed to the fan-out as one job.
    // Caller's thread (the audio queue).
    void sendAudio(std::span<const std::shared_ptr<const FrameDatagrams>> frames);
    // One frame, its payload copied and cut into fragments of at most 1174 bytes first.
    void sendAudio(protocol::VelvaneChannel channel, std::uint32_t sequence, std::uint64_t presentationNs,
                   std::span<const std::uint8_t> payload, std::uint8_t codec);
    [[nodiscard]] protocol::HostSendMetrics metricsSnapshot() const;
    // What a channel's phones missed of its timeline (the engine's send path counts it; the
    // metrics carry the totals). Thread-safe.
    struct ChannelTimelineCounts {
        std::uint64_t skippedFrames = 0;
        std::uint64_t reanchors = 0;
        std::uint64_t droppedFrames = 0;
    };
    void noteChannelTimeline(protocol::VelvaneChannel channel, const ChannelTimelineCounts& counts);
    // Forgets a channel's recent frames (the engine does so when a DJ leaves the channel).
    // Thread-safe.
    void clearRecentFrames(protocol::VelvaneChannel channel);

    // --- Messages (posted to the network queue) ---
    // Sends the message to every guest and DJ known now, copy i (from 0) i x 0.05 s later; the
    // recipients are fixed at the call. 0 copies send nothing.
    void broadcast(protocol::VelvaneMessage message, int copies);
    // To one guest or DJ: on its connection, else to its recorded address; an unknown id sends
    // nothing.
    void sendToGuest(protocol::VelvaneMessage message, const protocol::Uuid& peer);
    void hardResyncGuest(const protocol::Uuid& guest, std::uint8_t reason,
                         std::optional<protocol::VelvaneChannel> channel);
    // Applies the configuration and announces it once when any field changed.
    void updateStreamConfig(protocol::VelvaneStreamConfig config);
    // Announces the live channels (with the accepting-requests mask) when either changed.
    void setChannelsLive(protocol::ChannelMask live);
    void setPlayState(std::uint32_t epoch, std::optional<HostPlayState> play);

    // The guest list: one immutable copy of the table shared by every reader until the next
    // replaces it. Every guest the core has taken a message from is in it at once. A change of
    // who is in the table, where, under which name or on which channel makes a new copy at
    // once when no delivery is pending, else comes with that delivery, at most 0.25 s later,
    // as do the figures guests report every second (status, playback report); a guest that
    // joins meanwhile is added to the list the next reader gets. So the table is copied at
    // most twice per 0.25 s however many guests join or report. Thread-safe.
    [[nodiscard]] std::shared_ptr<const std::vector<HostGuestRecord>> guestsSnapshot() const;

private:
    friend class HostNetworkCoreProbe;
    class DispatchLinks;
    using ConnectionPtr = std::shared_ptr<PeerConnection>;

    explicit HostNetworkCore(const HostNetworkEnvironment& environment);

    // Start's parts.
    [[nodiscard]] platform::BasicStatus<UDPSocketError> openSockets(const HostNetworkStartOptions& options);
    void beginPublishing(const std::string& name, std::uint16_t port);

    // Receive path (network queue).
    void receiveDatagram(const ReceivedDatagram& datagram);
    // The listener's reader ended with this errno: logged and reported through onError.
    void listenerFailed(int error);
    // The listener read reports that these addresses are unreachable (one entry per report):
    // guests' addresses are counted, and those that became skipped leave the destinations.
    void noteUnreachable(const std::vector<sockaddr_storage>& addresses);
    // A guest became skipped or came back: the destinations are rebuilt kSkipRebuildDelay
    // from now, unless a rebuild is pending already.
    void scheduleSkipRebuild();

    // Tables (network queue).
    // A change of who is in the table: a new snapshot now unless a delivery is pending (then
    // with it), and the next delivery scheduled.
    void publishGuestsSnapshot();
    // A record made: like publishGuestsSnapshot, but while a delivery is pending the record
    // alone is set aside for readers (joinedSince_), the table not copied.
    void publishGuestJoined(const protocol::Uuid& id);
    // A change of figures only: the next delivery scheduled (0.25 s after the first change).
    void scheduleGuestsDelivery();
    // The next delivery, 0.25 s from now unless one is pending already.
    void armGuestsDelivery();
    std::shared_ptr<const std::vector<HostGuestRecord>> replaceGuestsSnapshot();
    void flushGuestsSnapshot();
    // Rebuilds the fan-out's destinations from the table. `holding`: a guest that has just
    // joined a channel, kept out of that channel's live list (but counted, and in the replay
    // ledger from now on) until joinLive() lets it in.
    void rebuildDestinations(std::optional<std::pair<protocol::VelvaneChannel, protocol::Uuid>> holding = std::nullopt);
    // Lets the guest held out by the last rebuild into its channel's live list: under the
    // history's lock, the channel's frames it has not had (its replay when `replay`, and every
    // frame remembered since it was held out) still to be played are queued on the fan-out for
    // it alone, oldest first, and it joins the live list. The fan-out sends them ahead of its
    // first live frame from the same side, so it gets its replay in order, then the live
    // frames, never a frame twice.
    void joinLive(protocol::VelvaneChannel channel, const protocol::Uuid& guest, bool replay);

    // Sends (network queue).
    // Where a datagram to an address leaves from: the peer's connection when it has one, else
    // the raw send socket.
    struct Route {
        ConnectionPtr connection;
        std::shared_ptr<UDPSocket> socket;  // the raw send socket, when there is no connection
    };
    [[nodiscard]] Route routeFor(const sockaddr_storage& address) const;
    // Sends one datagram by its route: the byte count or -1 with errno.
    ssize_t sendUnicastDatagram(std::span<const std::uint8_t> datagram, const sockaddr_storage& address);
    void broadcastNow(const protocol::VelvaneMessage& message, int copies);
    // Sends the datagram (a message of `type`) to each address; the failures are counted and
    // logged in one line.
    void sendToAddresses(const std::vector<sockaddr_storage>& addresses, const std::vector<std::uint8_t>& datagram,
                         protocol::VelvaneMessageType type);
    // Counts datagrams of messages that the system refused (the metrics' messageSendErrors).
    void noteSendFailures(std::uint64_t datagrams);
    // A message that cannot be represented on the wire: counted as a failed send and logged
    // with the reason.
    void logUnencodable(const protocol::VelvaneMessage& message, const platform::Error& error);
    void sendHelloAck(const ConnectionPtr& connection, const sockaddr_storage& sender);
    void deliverToGuest(const protocol::VelvaneMessage& message, const protocol::Uuid& id);
    void sendOnConnection(const protocol::VelvaneMessage& message, const ConnectionPtr& connection,
                          const std::optional<sockaddr_storage>& fallback);
    void sendToAddress(const protocol::VelvaneMessage& message, const sockaddr_storage& address);

    // Logging.
    void log(const std::string& line) const;
    void logLimited(platform::RateLimiter& limiter, const std::string& line) const;
    [[nodiscard]] std::shared_ptr<const HostNetworkCallbacks> callbacks() const;
    [[nodiscard]] protocol::ChannelMask liveMask() const;  // network queue

    // Posts work to the network queue holding the core weakly.
    template <class Fn>
    void onNetQueue(Fn fn) {
        netQueue_.post(platform::weakly(shared_from_this(), std::move(fn)));
    }

    platform::TaskQueue& netQueue_;
    platform::TaskQueue& sendQueue_;
    platform::TaskQueue* const audioQueue_;
    const platform::HostClock& hostClock_;
    const platform::WallClock& wallClock_;
    platform::TaskQueue* const mainQueue_;
    DnsSdBackend* const dnsSd_;
    const ListenerStartHooks* const listenerStartHooks_;
    const std::shared_ptr<DatagramTransmitter> fanoutTransmitter_;

    const protocol::Uuid sessionID_;
    std::atomic<std::uint16_t> port_{0};
    std::atomic<bool> running_{false};
    std::atomic<bool> started_{false};  // a start succeeded once, or is under way

    mutable platform::Mutex callbacksMutex_;
    std::shared_ptr<const HostNetworkCallbacks> callbacks_ VELVANE_GUARDED_BY(callbacksMutex_);

    // The running party's sockets, listener and fan-out. Written by start and stop, read by
    // sendAudio on the audio queue and by the sends; the mutex is held only to copy the
    // pointers. The publisher is used on the main queue only.
    mutable platform::Mutex refsMutex_;
    std::shared_ptr<UDPSocket> socket_ VELVANE_GUARDED_BY(refsMutex_);
    std::shared_ptr<UDPListener> listener_ VELVANE_GUARDED_BY(refsMutex_);
    std::shared_ptr<AudioFanout> fanout_ VELVANE_GUARDED_BY(refsMutex_);
    std::shared_ptr<DnsSdPublisher> bonjour_ VELVANE_GUARDED_BY(refsMutex_);

    mutable platform::Mutex advertisedNameMutex_;
    std::string advertisedName_ VELVANE_GUARDED_BY(advertisedNameMutex_) = "Velvane";

    mutable platform::Mutex streamConfigMutex_;  // for streamConfig() readers off the network queue
    protocol::VelvaneStreamConfig streamConfig_ VELVANE_GUARDED_BY(streamConfigMutex_) =
        protocol::defaultStreamConfig();

    std::optional<protocol::ChannelMask> lastAnnouncedLive_ VELVANE_GUARDED_BY(netQueue_);
    std::optional<protocol::ChannelMask> lastAnnouncedRequests_ VELVANE_GUARDED_BY(netQueue_);
    std::uint32_t playEpoch_ VELVANE_GUARDED_BY(netQueue_) = 0;
    std::optional<HostPlayState> lastPlay_ VELVANE_GUARDED_BY(netQueue_);
    // The guest the last rebuild held out of a channel's live list, with the lists it joins
    // (host_network_sends.cpp); none once joinLive() or another rebuild ran.
    struct LiveHold;
    std::shared_ptr<LiveHold> held_ VELVANE_GUARDED_BY(netQueue_);
    bool guestsPublishPending_ VELVANE_GUARDED_BY(netQueue_) = false;
    bool guestsSnapshotStale_ VELVANE_GUARDED_BY(netQueue_) = false;  // the table changed since the last copy
    bool skipRebuildPending_ VELVANE_GUARDED_BY(netQueue_) = false;
    std::size_t newlySkipped_ VELVANE_GUARDED_BY(netQueue_) = 0;  // since the last rebuild, for its log line
    std::atomic<std::uint64_t> guestTableCopies_{0};  // copies of the whole table made, for tests

    // A copy of the table made on the network queue, and the records made since while a delivery
    // is pending; a reader that finds such records makes the list with them once, for itself and
    // the readers after it. Otherwise the mutex is held only to swap or copy the pointer.
    mutable platform::Mutex guestsMutex_;
    mutable std::shared_ptr<const std::vector<HostGuestRecord>> guestsSnapshot_ VELVANE_GUARDED_BY(guestsMutex_) =
        std::make_shared<const std::vector<HostGuestRecord>>();
    mutable std::vector<HostGuestRecord> joinedSince_ VELVANE_GUARDED_BY(guestsMutex_);

    // The parts, owned by the network queue (the history also by the audio queue, under its
    // own lock).
    const std::unique_ptr<PeerTable> table_;
    const std::unique_ptr<PeerLogLimiter> peerLog_;
    const std::unique_ptr<RecentFrames> recentFrames_;
    const std::unique_ptr<ReplayLedger> replayLedger_;
    const std::unique_ptr<UnreachablePeers> unreachable_;
    const std::unique_ptr<DispatchLinks> links_;
    const std::unique_ptr<InboundDispatcher> dispatcher_;

    mutable platform::RateLimiter sendFailedLimiter_;
    std::atomic<std::uint64_t> messageSendErrors_{0};
    // The metrics' unreachableReports and guestsSkipped (the count set at each rebuild).
    std::atomic<std::uint64_t> unreachableReports_{0};
    std::atomic<std::int64_t> guestsSkipped_{0};
    // noteChannelTimeline's totals, per channel.
    std::array<std::atomic<std::uint64_t>, 3> skippedFrames_{};
    std::array<std::atomic<std::uint64_t>, 3> reanchors_{};
    std::array<std::atomic<std::uint64_t>, 3> droppedFrames_{};
};

}  // namespace velvane::network
