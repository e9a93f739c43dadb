#pragma once
// The host's whole LAN side for one party: the listening UDP socket with one peer connection
// per remote address, the raw send socket and the audio fan-out, the guest and DJ tables with
// the heartbeat prune and the coalesced guest snapshot, the inbound dispatcher, the outbound
// sends and the Bonjour publisher's start and stop.
//
// The engine builds one core per party, installs its callbacks, starts it at party start and
// stops it at party end; a stopped core is never started again (the next party gets a new core
// with a new session id).
//
// Threads and queues:
//   - the network queue (injected; "com.corvant.velvane.host.udp" in production) runs the
//     receive path, the dispatcher, every table operation and every send except sendAudio;
//     the tables below marked "network queue" are touched only there;
//   - the send queue (injected; "com.corvant.velvane.host.send") drains the fan-out;
//   - start() and stop() run on the engine's main thread (never on the network queue): start
//     blocks for at most 2 s, stop waits for the network queue;
//   - sendAudio() runs on the caller's thread (the engine's audio queue) and never waits for
//     the network;
//   - every other public operation posts its work to the network queue and returns at once.
//     Posted work holds the core weakly and does nothing once it is gone.
// Time is read from the injected clocks: host time (ns) for receive times and liveness, the
// wall clock for record dates and the kick cooldown.

#include "network/audio_fanout.h"
#include "network/host_guest_record.h"
#include "network/peer_connection.h"
#include "network/socket_address.h"
#include "network/udp_listener.h"
#include "network/udp_socket.h"
#include "platform/clock.h"
#include "platform/system_log.h"
#include "platform/task_queue.h"
#include "protocol/audio_packet.h"
#include "protocol/channel.h"
#include "protocol/channel_mask.h"
#include "protocol/frame_reassembler.h"
#include "protocol/guest_kick_cooldown.h"
#include "protocol/host_send_metrics.h"
#include "protocol/stream_config.h"
#include "protocol/uuid.h"
#include "protocol/velvane_message.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace velvane::network {

class BonjourPublisher;
class DnsSdBackend;
struct BonjourStatus;

// The click track's play state, given to every guest that says hello.
struct HostPlayState {
    std::uint64_t startHostNs = 0;
    std::uint32_t bpm = 0;
    std::uint32_t beats = 0;
    std::uint32_t epoch = 0;
    friend bool operator==(const HostPlayState&, const HostPlayState&) = default;
};

// What the core reports to the engine and asks of it. Each member is optional; one that is
// not installed is skipped (a provider then answers 0, or no seat). Unless noted, callbacks
// and providers run on the network queue and must not block.
struct HostNetworkCallbacks {
    std::function<void(const std::vector<HostGuestRecord>& guests)> onGuestsChanged;  // at most every 0.25 s
    std::function<void(std::uint16_t port)> onListen;                                 // start's calling thread
    std::function<void(const std::string& name)> onAdvertisedName;                   // main queue
    std::function<void(const std::string& line)> onLog;  // any queue the core logs from
    std::function<void(const BonjourStatus& status)> onBonjourStatus;                 // main queue

    std::function<void(const protocol::Uuid& guest, const std::string& emoji, std::uint8_t channel)> onReaction;
    std::function<void(const protocol::VelvaneMessage& message, const protocol::Uuid& sender, const std::string& name)>
        onQueueMessage;
    std::function<void(const protocol::SongRequestWire& request)> onSongRequest;
    std::function<void(const protocol::Uuid& guest, std::optional<protocol::VelvaneChannel> channel)> onSubscribe;
    std::function<void(const protocol::Uuid& dj, const std::string& name)> onDJHello;
    std::function<void(const protocol::Uuid& dj, const protocol::VelvaneAudioFrame& frame)> onDJAudioFrame;
    std::function<void(const protocol::Uuid& dj)> onDJLeave;
    std::function<void(const protocol::DJControlWire& control)> onDJControl;
    // A guestMute, guestKick or guestHardResync from a seated DJ about a guest of its channel.
    std::function<void(const protocol::Uuid& dj, const protocol::VelvaneMessage& message)> onDJGuestModeration;
    std::function<void(const protocol::GuestHardResyncWire& record)> onGuestHardResync;

    // Providers.
    std::function<protocol::ChannelMask()> channelsLive;           // channels streaming now
    std::function<protocol::ChannelMask()> acceptingRequestsMask;  // channels taking song requests
    // The channel whose seat the DJ holds; none for a pending or unknown DJ.
    std::function<std::optional<protocol::VelvaneChannel>(const protocol::Uuid& dj)> djSeat;
};

struct HostNetworkEnvironment {
    platform::TaskQueue& netQueue;
    platform::TaskQueue& sendQueue;
    const platform::HostClock& hostClock;
    const platform::WallClock& wallClock;
    // Bonjour publishing; both or neither. The publisher lives on the main queue.
    platform::TaskQueue* mainQueue = nullptr;
    DnsSdBackend* dnsSd = nullptr;
};

struct HostNetworkStartOptions {
    std::string name = "Velvane";
    std::uint16_t port = 0;  // 0: the system chooses
    bool publish = true;     // start Bonjour (needs mainQueue and dnsSd)
    // Where the listener binds; any address when absent. Tests bind a loopback address.
    std::optional<sockaddr_storage> bindAddress;
    bool allowIPv6 = true;   // false opens IPv4 sockets, as on a system with IPv6 disabled
};

// Bounds of the tables that outside traffic can grow.
struct HostNetworkLimits {
    static constexpr std::size_t kMaxConnections = 1024;        // peers with a connection
    static constexpr std::size_t kMaxGuests = 1024;             // guest records
    static constexpr std::uint32_t kMaxGuestIDsPerPeer = 8;     // distinct guest ids one address may introduce
    static constexpr std::size_t kMaxDJs = 32;                  // registered DJ ids
    static constexpr std::int64_t kConnectionIdleNs = 60'000'000'000;  // a silent peer's connection is swept
    // Per-peer lines (hello/join, helloAck sent, subscribe, djHello request): each id's line of
    // one kind at most once per interval, and all ids together at most this many per second.
    static constexpr std::int64_t kPeerLogIntervalNs = 1'000'000'000;
    static constexpr std::size_t kPeerLogLinesPerSecond = 512;
    static constexpr std::size_t kMaxPeerLogLimiters = 8 * (kMaxGuests + kMaxDJs);
};

class HostNetworkCore : public std::enable_shared_from_this<HostNetworkCore> {
public:
    static constexpr std::size_t kRecentFrameLimit = 50;
    static constexpr std::chrono::milliseconds kGuestsPublishDelay{250};
    static constexpr std::chrono::milliseconds kListenerReadyTimeout{2000};
    static constexpr std::chrono::milliseconds kGuestStaleAfter{5000};
    static constexpr std::chrono::milliseconds kBroadcastSpacing{50};
    static constexpr platform::HostNanos kDJLiveNs = 5'000'000'000;         // a DJ address heard this recently holds its id
    static constexpr platform::HostNanos kKickResendNs = 1'000'000'000;     // guestKick again to a talking kicked guest
    static constexpr platform::HostNanos kReplayIntervalNs = 2'000'000'000; // replays per guest at most this often
    static constexpr platform::HostNanos kPendingDJStaleNs = 30'000'000'000;  // an unseated DJ unheard this long is forgotten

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
    // error is returned; the core stays stopped. Main thread, once.
    [[nodiscard]] std::optional<UDPSocketError> start(const HostNetworkStartOptions& options);
    // Stops Bonjour, cancels every connection, closes both sockets and forgets the DJs.
    // Guests, the kick cooldown, the frame history and the play state stay. Main thread.
    void stop();
    [[nodiscard]] bool isRunning() const noexcept { return running_.load(); }

    // --- Guest and DJ tables (network queue) ---
    void pruneStaleGuests();
    void setGuestMuted(const protocol::Uuid& guest, protocol::VelvaneChannel channel, bool muted);
    void kickGuest(const protocol::Uuid& guest);
    void registerDJ(const protocol::Uuid& dj);
    void removeDJ(const protocol::Uuid& dj);

    // --- Audio ---
    // Remembers the frame for late subscribers, cuts it into fragments of at most 1174 bytes
    // and hands the datagrams to the fan-out. Caller's thread (the audio queue).
    void sendAudio(protocol::VelvaneChannel channel, std::uint32_t sequence, std::uint64_t presentationNs,
                   std::span<const std::uint8_t> payload, std::uint8_t codec);
    [[nodiscard]] protocol::HostSendMetrics metricsSnapshot() const;
    // Forgets a channel's recent frames (the engine does so when a DJ leaves the channel).
    // Thread-safe.
    void clearRecentFrames(protocol::VelvaneChannel channel);

    // --- Messages (network queue) ---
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

    // The latest guest list (as last published). Thread-safe.
    [[nodiscard]] std::vector<HostGuestRecord> guestsSnapshot() const;

    // Internal state for tests and diagnostics; network queue only.
    struct TableSizes {
        std::size_t guests = 0;
        std::size_t connections = 0;
        std::size_t connectionsByGuest = 0;
        std::size_t connectionsByPeer = 0;
        std::size_t djs = 0;
        std::size_t djAddresses = 0;
        std::size_t reassemblers = 0;
        std::size_t perIDLimiters = 0;
        std::size_t kickCooldown = 0;
    };
    [[nodiscard]] TableSizes tableSizes() const;
    [[nodiscard]] std::optional<protocol::Uuid> djIDForConnectionOf(const sockaddr_storage& peer) const;
    [[nodiscard]] bool isDJ(const protocol::Uuid& id) const;
    [[nodiscard]] std::optional<HostGuestRecord> guestRecord(const protocol::Uuid& id) const;

    // The fan-out's unicast hook: sends on the peer's connection when it has one, else on the
    // raw send socket. The byte count or -1. Any thread.
    ssize_t sendUnicastDatagram(std::span<const std::uint8_t> datagram, const sockaddr_storage& address);
    // The connection of an address: by its peer key, else by a guest recorded at it. Any thread.
    [[nodiscard]] std::shared_ptr<PeerConnection> connectionFor(const sockaddr_storage& address) const;

private:
    explicit HostNetworkCore(const HostNetworkEnvironment& environment);

    using ConnectionPtr = std::shared_ptr<PeerConnection>;

    // Receive path (network queue).
    void receiveDatagram(ReceivedDatagram& datagram);
    ConnectionPtr acceptConnection(const sockaddr_storage& from);
    void listenerFailed(int error);
    void dropConnection(const ConnectionPtr& connection);
    void rememberPeer(const ConnectionPtr& connection);
    void sweepConnections(platform::HostNanos now);
    void sweepStaleEntries();
    void dispatchInbound(const protocol::VelvaneMessage& message, platform::HostNanos receivedNs,
                         const sockaddr_storage& sender, const ConnectionPtr& connection);

    // Tables (network queue).
    bool noteGuestContact(const protocol::Uuid& id, const sockaddr_storage& sender, const ConnectionPtr& connection,
                          const std::string& placeholderName);
    HostGuestRecord* findGuest(const protocol::Uuid& id);
    bool removeGuest(const protocol::Uuid& id);
    void rememberDJ(const protocol::Uuid& dj, const sockaddr_storage& sender, const ConnectionPtr& connection);
    void forgetDJ(const protocol::Uuid& dj);
    [[nodiscard]] bool djAddressMatches(const protocol::Uuid& dj, const sockaddr_storage& sender) const;
    [[nodiscard]] std::optional<protocol::Uuid> djIDForConnection(const ConnectionPtr& connection) const;
    void publishGuestsSnapshot();
    void flushGuestsSnapshot();
    void rebuildDestinations();

    // Dispatcher helpers (network queue).
    enum class SenderKind { guest, dj, dropped };
    SenderKind contactFor(const protocol::Uuid& id, const protocol::VelvaneMessage& message,
                          const sockaddr_storage& sender, const ConnectionPtr& connection,
                          const std::string& placeholderName);
    [[nodiscard]] bool djSenderMatches(const protocol::Uuid& dj, const sockaddr_storage& sender,
                                       const ConnectionPtr& connection) const;
    [[nodiscard]] std::optional<protocol::Uuid> djSenderLookup(const sockaddr_storage& sender,
                                                               const ConnectionPtr& connection) const;
    bool refuseKickedGuest(const protocol::Uuid& id, const sockaddr_storage& sender, const ConnectionPtr& connection);
    void handleHello(const protocol::VelvaneMessage::Hello& hello, const sockaddr_storage& sender,
                     const ConnectionPtr& connection);
    void handleSubscribe(const protocol::VelvaneMessage::Subscribe& subscribe, const protocol::VelvaneMessage& message,
                         const sockaddr_storage& sender, const ConnectionPtr& connection);
    void handleDJHello(const protocol::VelvaneMessage::DJHello& hello, const sockaddr_storage& sender,
                       const ConnectionPtr& connection);
    void handleDJAudio(const protocol::VelvaneMessage::DJAudio& audio, platform::HostNanos receivedNs,
                       const sockaddr_storage& sender, const ConnectionPtr& connection);
    void handleModeration(const protocol::VelvaneMessage& message, const sockaddr_storage& sender,
                          const ConnectionPtr& connection);
    [[nodiscard]] bool moderationAllowed(const protocol::VelvaneMessage& message, protocol::VelvaneChannel seat);

    // Sends (network queue).
    void broadcastNow(const protocol::VelvaneMessage& message, int copies);
    void sendToAddresses(const std::vector<sockaddr_storage>& addresses, const Datagram& datagram);
    void sendHelloAck(const ConnectionPtr& connection, const sockaddr_storage& sender);
    void replayRecentAudio(protocol::VelvaneChannel channel, const ConnectionPtr& connection);
    void deliverToGuest(const protocol::VelvaneMessage& message, const protocol::Uuid& id);
    void sendOnConnection(const protocol::VelvaneMessage& message, const ConnectionPtr& connection,
                          const std::optional<sockaddr_storage>& fallback);
    void sendToAddress(const protocol::VelvaneMessage& message, const sockaddr_storage& address);

    // Logging.
    void log(const std::string& line) const;
    // Lines driven by outside traffic: at most one per limiter interval, carrying the count of
    // the lines held back since the last one.
    void logLimited(platform::RateLimiter& limiter, const std::string& line) const;
    void logWithSuppressed(const std::string& line, std::uint64_t suppressed) const;
    // The lines a guest's or DJ's own datagrams drive, limited per id and line kind, and all
    // ids together by the per-second budget. `variant` splits a kind whose lines differ in
    // meaning (subscribe: the channel byte, 0-2, or 3 for any other), so a guest moving from
    // one channel to another is logged at once. Network queue.
    enum class PeerLogLine : std::uint8_t { hello, helloAck, subscribe, djHello };
    void logPerPeer(PeerLogLine kind, const protocol::Uuid& id, std::uint8_t variant, const std::string& line);
    [[nodiscard]] bool peerLogBudgetAdmits(platform::HostNanos now);
    [[nodiscard]] std::shared_ptr<const HostNetworkCallbacks> callbacks() const;
    [[nodiscard]] protocol::ChannelMask liveMask() const;  // network queue

    // Posts work to the network queue holding the core weakly.
    template <class Fn>
    void onNetQueue(Fn fn) {
        netQueue_.post(platform::weakly(shared_from_this(), std::move(fn)));
    }

    platform::TaskQueue& netQueue_;
    platform::TaskQueue& sendQueue_;
    const platform::HostClock& hostClock_;
    const platform::WallClock& wallClock_;
    platform::TaskQueue* const mainQueue_;
    DnsSdBackend* const dnsSd_;

    const protocol::Uuid sessionID_;
    std::atomic<std::uint16_t> port_{0};
    std::atomic<bool> running_{false};
    std::atomic<bool> started_{false};

    mutable std::mutex callbacksMutex_;
    std::shared_ptr<const HostNetworkCallbacks> callbacks_;  // guarded by callbacksMutex_

    // The running party's sockets, listener and fan-out. Written by start and stop, read by
    // sendAudio on the audio queue and by the sends; guarded by refsMutex_, which is held only
    // to copy the pointers.
    mutable std::mutex refsMutex_;
    std::shared_ptr<UDPSocket> socket_;
    std::shared_ptr<UdpListener> listener_;
    std::shared_ptr<AudioFanout> fanout_;
    std::shared_ptr<BonjourPublisher> bonjour_;  // used on the main queue only

    // Connection tables, also read from the send queue (connectionFor); guarded by
    // connectionMutex_, held for table work only, never while sending.
    mutable std::mutex connectionMutex_;
    std::unordered_map<PeerKey, ConnectionPtr, PeerKeyHash> inbound_;           // one per remote address
    std::unordered_map<protocol::Uuid, ConnectionPtr> connectionByGuest_;      // guest or DJ id
    std::unordered_map<PeerKey, ConnectionPtr, PeerKeyHash> connectionByPeer_;
    std::unordered_map<PeerKey, protocol::Uuid, PeerKeyHash> guestByPeer_;     // copy of the guests' addresses
    std::uint64_t nextConnectionIdentity_ = 1;

    // Network queue.
    mutable std::mutex streamConfigMutex_;  // guards streamConfig_ for streamConfig() readers
    protocol::VelvaneStreamConfig streamConfig_ = protocol::defaultStreamConfig();
    std::vector<HostGuestRecord> guests_;  // table order: order of arrival
    std::set<protocol::Uuid> djIDs_;
    std::map<protocol::Uuid, sockaddr_storage> djAddresses_;
    std::map<protocol::Uuid, platform::HostNanos> djLastHeardNs_;
    std::map<protocol::Uuid, protocol::FrameReassembler> djReassemblers_;
    std::set<protocol::Uuid> loggedFirstAudio_;
    protocol::GuestKickCooldown kickCooldown_;
    std::optional<protocol::ChannelMask> lastAnnouncedLive_;
    std::optional<protocol::ChannelMask> lastAnnouncedRequests_;
    std::uint32_t playEpoch_ = 0;
    std::optional<HostPlayState> lastPlay_;
    bool guestsPublishPending_ = false;
    // Per-id limits keyed by ids from message bodies; swept by the 1 s prune.
    std::unordered_map<protocol::Uuid, platform::HostNanos> kickResentNs_;  // last guestKick to a kicked guest
    std::unordered_map<protocol::Uuid, platform::HostNanos> lastReplayNs_;  // last replay per guest
    // Log limits of the per-peer lines, one per id, line kind and variant.
    struct PeerLogLimit {
        PeerLogLimit(std::chrono::nanoseconds interval, const platform::HostClock& clock) : limiter(interval, clock) {}
        platform::RateLimiter limiter;
        std::uint64_t overBudget = 0;   // lines the limiter let through that the budget held back
        platform::HostNanos lastNs = 0; // the last line of this key, logged or not
        bool holding = false;           // lines held back that no logged line has reported yet
    };
    using PeerLogKey = std::tuple<protocol::Uuid, PeerLogLine, std::uint8_t>;
    std::map<PeerLogKey, PeerLogLimit> peerLogLimits_;
    platform::HostNanos peerLogWindowStartNs_ = 0;  // the budget's current 1 s window
    std::size_t peerLogWindowLines_ = 0;            // lines logged in it

    mutable std::mutex guestsMutex_;
    std::vector<HostGuestRecord> guestsSnapshot_;  // guarded by guestsMutex_

    std::mutex historyMutex_;
    std::array<std::deque<std::shared_ptr<const protocol::VelvaneAudioFrame>>, 3> recentFrames_;  // guarded by historyMutex_

    // Log limiters for lines that outside traffic drives.
    mutable platform::RateLimiter undecodableLimiter_;
    mutable platform::RateLimiter acceptLimiter_;
    mutable platform::RateLimiter refusedLimiter_;
    mutable platform::RateLimiter sendFailedLimiter_;
    mutable platform::RateLimiter djRefusedLimiter_;
    mutable platform::RateLimiter unknownPeerLimiter_;
    // Per-peer lines of keys that found the per-key table full.
    mutable platform::RateLimiter peerLogOverflowLimiter_;
};

}  // namespace velvane::network
