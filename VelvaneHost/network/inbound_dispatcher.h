#pragma once
// The host's single entry point for what peers send. receive() takes one datagram with its
// sender and receive time, finds or opens the sender's connection, decodes every message in
// it and dispatches each, in order, to the handler of its kind. The handlers work out who
// sent the message (a guest, a registered DJ, or a sender never seen), keep the peer table
// fresh, answer what needs an immediate answer (helloAck, syncReply, djHelloAck, a late play,
// a refusing guestKick) and hand everything else to the engine through the callbacks. A
// message it cannot use is dropped, at most with a rate-limited log line.
//
// Owning queue: the network queue, like the peer table it works on. The datagram may come from
// the listener's reader or from a test; nothing here needs a socket except the replies, which
// go out on the connection (the listening socket, when the core has one).

#include "network/host_network_callbacks.h"
#include "network/peer_log_limiter.h"
#include "network/peer_table.h"
#include "network/udp_listener.h"
#include "platform/clock.h"
#include "platform/sequence_checker.h"
#include "platform/system_log.h"
#include "platform/task_queue.h"
#include "protocol/stream_config.h"
#include "protocol/velvane_message.h"

#include <memory>
#include <optional>
#include <string>

namespace velvane::network {

class InboundDispatcher {
public:
    using ConnectionPtr = PeerTable::ConnectionPtr;

    // What the dispatcher needs of the core that owns it; every call on the network queue.
    class Links {
    public:
        virtual ~Links() = default;
        [[nodiscard]] virtual std::shared_ptr<const HostNetworkCallbacks> callbacks() const = 0;
        // The live mask put into replies: the last announced one, else the engine's provider.
        [[nodiscard]] virtual protocol::ChannelMask liveMask() const = 0;
        [[nodiscard]] virtual std::optional<HostPlayState> lastPlay() const = 0;
        virtual void sendOnConnection(const protocol::VelvaneMessage& message, const ConnectionPtr& connection,
                                      const std::optional<sockaddr_storage>& fallback) = 0;
        virtual void sendHelloAck(const ConnectionPtr& connection, const sockaddr_storage& sender) = 0;
        // Lets the guest that destinationsChangedHolding() held out into the channel's live
        // destinations, after the channel's recent frames it has not had (when `replay`) and
        // every frame remembered since it was held out.
        virtual void joinLive(protocol::VelvaneChannel channel, const protocol::Uuid& guest, bool replay) = 0;
        // Who is in the guest table, where, under which name or on which channel changed:
        // readers see it with the next copy of the table, the engine with the next delivery.
        virtual void guestsChanged() = 0;
        // A guest record was made (appended to the table): readers see it at once, the engine
        // with the next delivery.
        virtual void guestJoined(const protocol::Uuid& id) = 0;
        // Only a guest's reported figures changed: they reach readers and the engine with the
        // next delivery (a guest's reports change them every second).
        virtual void guestFiguresChanged() = 0;
        virtual void destinationsChanged() = 0;  // rebuild the fan-out's destinations
        // The same, with a guest that has just joined the channel held out of its live list
        // until joinLive(): a guest's replay goes before its live frames.
        virtual void destinationsChangedHolding(protocol::VelvaneChannel channel, const protocol::Uuid& guest) = 0;
        virtual void log(const std::string& line) = 0;
        // The socket new connections answer on; none before start and after stop (their
        // sends then fail with EBADF).
        [[nodiscard]] virtual std::shared_ptr<UDPSocket> listeningSocket() const = 0;
    };

    static constexpr platform::HostNanos kDJLiveNs = 5'000'000'000;         // a DJ address heard this recently holds its id
    static constexpr platform::HostNanos kGuestLiveNs = 5'000'000'000;      // so does a guest heard this recently
    static constexpr platform::HostNanos kKickResendNs = 1'000'000'000;     // guestKick again to a talking kicked guest
    static constexpr platform::HostNanos kReplayIntervalNs = 2'000'000'000; // replays per guest at most this often
    static constexpr platform::HostNanos kPendingDJStaleNs = 30'000'000'000;  // an unseated DJ unheard this long is forgotten
    static constexpr platform::HostNanos kSessionNoticeNs = 1'000'000'000;  // unknown DJ audio is told the session this often

    InboundDispatcher(platform::TaskQueue& netQueue, const platform::HostClock& hostClock,
                      const platform::WallClock& wallClock, const protocol::Uuid& sessionID, PeerTable& table,
                      PeerLogLimiter& peerLog, Links& links);
    InboundDispatcher(const InboundDispatcher&) = delete;
    InboundDispatcher& operator=(const InboundDispatcher&) = delete;

    // One datagram from one peer.
    void receive(const ReceivedDatagram& datagram);
    // One decoded message, with the time its datagram arrived, its sender and connection.
    void dispatch(const protocol::VelvaneMessage& message, platform::HostNanos receivedNs,
                  const sockaddr_storage& sender, const ConnectionPtr& connection);

    // The 1 s housekeeping of everything outside traffic grows: idle connections, per-id
    // reminders, quiet unseated DJs, per-peer log limits.
    void sweep();
    // Every connection failed with the listening socket.
    void listenerFailed(int error);

private:
    enum class SenderKind { guest, dj, dropped };

    ConnectionPtr acceptConnection(const sockaddr_storage& from);
    // A datagram attributed to a DJ: refreshes its address, connection and last-heard time,
    // and removes a guest record under its id.
    void rememberDJ(const protocol::Uuid& dj, const sockaddr_storage& sender, const ConnectionPtr& connection);
    // A djLeave: the DJ and its first-frame note go.
    void forgetDJ(const protocol::Uuid& dj);
    void dropConnection(const ConnectionPtr& connection);

    // Who sent it. A message about a guest counts only from the address recorded for it; a
    // hello from another address takes the guest over once that address has been quiet for
    // kGuestLiveNs (a phone that changed network). False: the message is dropped.
    bool noteGuestContact(const protocol::Uuid& id, protocol::VelvaneMessageType kind,
                          const sockaddr_storage& sender, const ConnectionPtr& connection,
                          const std::string& placeholderName);
    SenderKind contactFor(const protocol::Uuid& id, const protocol::VelvaneMessage& message,
                          const sockaddr_storage& sender, const ConnectionPtr& connection,
                          const std::string& placeholderName);
    [[nodiscard]] bool djSenderMatches(const protocol::Uuid& dj, const sockaddr_storage& sender,
                                       const ConnectionPtr& connection) const;
    [[nodiscard]] std::optional<protocol::Uuid> djSenderLookup(const sockaddr_storage& sender,
                                                               const ConnectionPtr& connection) const;
    bool refuseKickedGuest(const protocol::Uuid& id, const sockaddr_storage& sender, const ConnectionPtr& connection);

    // One handler per kind.
    using M = protocol::VelvaneMessage;
    void onHello(const M::Hello& hello, const sockaddr_storage& sender, const ConnectionPtr& connection);
    void onSyncRequest(const M& message, platform::HostNanos receivedNs, const sockaddr_storage& sender,
                       const ConnectionPtr& connection);
    void onStatus(const M& message, const sockaddr_storage& sender, const ConnectionPtr& connection);
    void onGoodbye(const M::Goodbye& goodbye, const sockaddr_storage& sender, const ConnectionPtr& connection);
    void onSubscribe(const M& message, const sockaddr_storage& sender, const ConnectionPtr& connection);
    void onUnsubscribe(const M& message, const sockaddr_storage& sender, const ConnectionPtr& connection);
    void onStreamStatus(const M& message, const sockaddr_storage& sender, const ConnectionPtr& connection);
    void onReaction(const M& message, const sockaddr_storage& sender, const ConnectionPtr& connection);
    void onGuestStats(const M& message, const sockaddr_storage& sender, const ConnectionPtr& connection);
    void onQueueMessage(const M& message, const sockaddr_storage& sender, const ConnectionPtr& connection);
    void onSongRequest(const M& message, const sockaddr_storage& sender, const ConnectionPtr& connection);
    void onDJHello(const M::DJHello& hello, const sockaddr_storage& sender, const ConnectionPtr& connection);
    void onDJAudio(const M::DJAudio& audio, platform::HostNanos receivedNs, const sockaddr_storage& sender,
                   const ConnectionPtr& connection);
    void onDJLeave(const M::DJLeave& leave, const sockaddr_storage& sender, const ConnectionPtr& connection);
    void onDJControl(const M::DJControl& control, const sockaddr_storage& sender, const ConnectionPtr& connection);
    void onModeration(const M& message, const sockaddr_storage& sender, const ConnectionPtr& connection);
    [[nodiscard]] bool moderationAllowed(const M& message, protocol::VelvaneChannel seat);

    void logLimited(platform::RateLimiter& limiter, const std::string& line);
    // The message's kind as log lines name it.
    static std::string kindName(const protocol::VelvaneMessage& message);

    platform::TaskQueue& queue_;
    const platform::HostClock& hostClock_;
    const platform::WallClock& wallClock_;
    const protocol::Uuid sessionID_;
    PeerTable& table_;
    PeerLogLimiter& peerLog_;
    Links& links_;

    // Log limiters for lines that outside traffic drives.
    platform::RateLimiter undecodableLimiter_;
    platform::RateLimiter acceptLimiter_;
    platform::RateLimiter refusedLimiter_;
    platform::RateLimiter goodbyeRefusedLimiter_;
    platform::RateLimiter djRefusedLimiter_;
    platform::RateLimiter unknownPeerLimiter_;
};

}  // namespace velvane::network
