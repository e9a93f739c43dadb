#pragma once
// DJLink: the conversation with one host on the net queue: the link's connections and their
// states, the hello repeated while a seat is asked for, the sync exchange every second, the
// handshake timeout, the watch on a host that stopped answering (kDJHostSilence after its
// last datagram) or answers under a new session (it restarted on the same port: taken only
// when that session answers the check hello sent on its first ack, and the seat's host does not
// answer it within its round trip). What it learns reaches the main queue through
// DJLinkEvents, and only while the session it was learnt in is current.
//
// Owning queue: the net queue ("com.corvant.velvane.dj.net"), unless a method says otherwise;
// the main-queue operations post there. The UDP link (GuestNetworkLink) is the engine's: its
// receive threads must be joined before anything they call into goes.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dj/role/dj_engine_core.h"
#include "dj/role/dj_intake.h"
#include "dj/role/guest_network_link.h"
#include "platform/sequence_checker.h"
#include "platform/task_queue.h"
#include "protocol/uuid.h"
#include "protocol/velvane_message.h"

namespace velvane::dj {

// A host that answered before and then sends nothing for this long is gone (three of its
// once-a-second answers in a row missing): the watch fires this long after its last datagram.
inline constexpr std::chrono::nanoseconds kDJHostSilence = std::chrono::seconds(3);
// At most one hello a second checks a session the host's acks only claim (see check_).
inline constexpr std::chrono::nanoseconds kDJSessionProbeInterval = std::chrono::seconds(1);
// How long a check hello waits for the seat's host to answer under its own session: four of
// its measured round trips, within these bounds (the floor covers a host's busy queue and a
// round trip not measured yet). A restart is taken this long after the check at the earliest.
inline constexpr std::chrono::nanoseconds kDJSessionCheckMin = std::chrono::milliseconds(250);
inline constexpr std::chrono::nanoseconds kDJSessionCheckMax = std::chrono::seconds(1);

// What the link tells the main queue, in the session it was learnt in.
class DJLinkEvents {
public:
    virtual ~DJLinkEvents() = default;
    virtual void linkReady(std::optional<std::string> hostIPv4) = 0;
    virtual void linkFailed(const std::string& description) = 0;
    virtual void linkCancelled() = 0;
    virtual void handshakeTimedOut() = 0;
    // The host stopped answering, or answers under a new session: the seat is gone. reason is
    // the retry's, lastError the page's.
    virtual void hostLost(const std::string& reason, std::string_view lastError) = 0;
    virtual void helloAcknowledged() = 0;
    virtual void roundTrip(std::uint64_t rttNs, std::uint64_t jitterNs) = 0;
    // Sync requests sent before the newest one, from the one the host first answered on this
    // connection, and replies received.
    virtual void syncCounts(std::uint32_t sent, std::uint32_t got) = 0;
};

class DJLink final : public DJIntakeLink, private DJRoleMirror {
public:
    // Registers itself as the core's role mirror.
    DJLink(DJEngineCore& core, GuestNetworkLink& link);
    DJLink(const DJLink&) = delete;
    DJLink& operator=(const DJLink&) = delete;

    // --- Main queue: each posts its work to the net queue ---
    // Where the link reports; once, at construction.
    void setEvents(DJLinkEvents& events);
    // A new connection to endpoint in session; the handshake timeout watches attempt.
    void open(const DJLinkEndpoint& endpoint, std::int64_t attempt, std::uint64_t session);
    // Leaves: session begins; a leave message goes first when notifyHost.
    void close(std::uint64_t session, bool notifyHost);
    // Nothing more goes to a host that is gone (or no longer knows this seat).
    void dropHost();
    // The seat was decided: no more hellos, the handshake timeout no longer fires.
    void stopHandshake();
    // The seat ended: the connection ends, the session stays.
    void cancel();

    // Any queue: one message on the current connection (dropped before it is ready).
    void send(const protocol::VelvaneMessage& message);

    // --- Net queue ---
    void handleLinkState(const DJLinkStateEvent& event);
    [[nodiscard]] LinkConnectionID currentConnection() const;
    // DJIntakeLink: a datagram of the current connection means the host spoke.
    [[nodiscard]] bool accept(LinkConnectionID connection) override;
    [[nodiscard]] std::uint64_t session() const override;
    [[nodiscard]] bool hostRestarted() const override;
    void syncReplied(const protocol::VelvaneMessage::SyncReply& reply) override;
    void helloAcknowledged(const protocol::VelvaneMessage::DJHelloAck& ack) override;

private:
    // DJRoleMirror (main queue).
    void roleChanged(DJPhase phase, bool hasChannel, std::string helloName) override;

    void sendHello();
    void startHelloTimer();
    void startSyncTimer();
    void syncTick();
    void armHandshakeTimeout(std::int64_t attempt);
    void handshakeTimedOut(std::int64_t attempt, std::uint64_t generation);
    // An ack under session while seated, from no open check: a hello at once (unless one went
    // out within kDJSessionProbeInterval), and the check's answers are weighed when its window
    // ends.
    void checkHostSession(const protocol::Uuid& session);
    void sessionCheckEnded(std::uint64_t generation);
    [[nodiscard]] std::chrono::nanoseconds sessionCheckWindow() const;
    void armSilenceWatch(std::chrono::nanoseconds after);
    void stopSilenceWatch();
    void silenceWatchFired(std::uint64_t generation);
    // The connection's host-side state starts afresh (a connect, a leave, a lost host).
    void forgetHost();
    // The sync counts, round trip and jitter start afresh (a connect, a leave): each
    // connection's figures are its own.
    void resetFigures();
    [[nodiscard]] bool seated() const;
    void report(std::function<void()> fn);

    DJEngineCore& core_;
    platform::TaskQueue& net_;
    GuestNetworkLink& link_;
    DJLinkEvents* events_ = nullptr;  // set once on main before the first open

    LinkConnectionID currentConnection_ VELVANE_GUARDED_BY(net_) = 0;
    DJLinkEndpoint currentEndpoint_ VELVANE_GUARDED_BY(net_);
    platform::TimerHandle helloTimer_ VELVANE_GUARDED_BY(net_);
    platform::TimerHandle syncTimer_ VELVANE_GUARDED_BY(net_);
    std::uint64_t handshakeGeneration_ VELVANE_GUARDED_BY(net_) = 0;
    std::uint64_t session_ VELVANE_GUARDED_BY(net_) = 0;  // the main queue's session, as last told
    // The host answers a link it acknowledged at least once a second (sync replies, channel
    // information, hellos' acks); its silence means it is gone.
    bool heardFromHost_ VELVANE_GUARDED_BY(net_) = false;  // on the current connection
    std::uint64_t lastHostHeardNs_ VELVANE_GUARDED_BY(net_) = 0;
    bool silenceReported_ VELVANE_GUARDED_BY(net_) = false;  // once per connection
    bool silenceWatchArmed_ VELVANE_GUARDED_BY(net_) = false;
    std::uint64_t silenceWatchGeneration_ VELVANE_GUARDED_BY(net_) = 0;
    // The session the host acknowledged this connection's hello under. An ack under another
    // one while the DJ holds a seat is only a suspicion (one forged datagram from the host's
    // address would do, and so would two): the DJ says hello at once, and takes the host for
    // restarted on the same port (and never having seated it) only when that session answers
    // within the check's window and the seat's host does not. The seat's host answers a seated
    // DJ's hello under hostSession_; a restarted one answers under its new session.
    std::optional<protocol::Uuid> hostSession_ VELVANE_GUARDED_BY(net_);
    struct SessionCheck {
        protocol::Uuid session;     // the session the first ack claimed
        bool answered = false;      // an ack under it came after the check hello
        bool contradicted = false;  // the seat's host answered (or a third session spoke)
    };
    std::optional<SessionCheck> check_ VELVANE_GUARDED_BY(net_);
    std::uint64_t checkGeneration_ VELVANE_GUARDED_BY(net_) = 0;
    // The last check hello: at most one a kDJSessionProbeInterval, so a flood of forged acks
    // costs the host no more.
    std::optional<std::uint64_t> lastSessionProbeNs_ VELVANE_GUARDED_BY(net_);
    bool suspicionReported_ VELVANE_GUARDED_BY(net_) = false;  // once per connection
    // The restart was taken: nothing more this connection brings applies (the new host has
    // never seated this DJ); the reconnect asks it afresh.
    bool newSessionReported_ VELVANE_GUARDED_BY(net_) = false;  // once per connection
    std::uint32_t syncSent_ VELVANE_GUARDED_BY(net_) = 0;
    std::uint32_t syncGot_ VELVANE_GUARDED_BY(net_) = 0;
    std::uint64_t lastSyncT0_ VELVANE_GUARDED_BY(net_) = 0;  // the newest request's send time
    std::uint64_t lastRTTNs_ VELVANE_GUARDED_BY(net_) = 0;
    std::uint64_t jitterNs_ VELVANE_GUARDED_BY(net_) = 0;
    DJPhase phase_ VELVANE_GUARDED_BY(net_) = DJPhase::browse;  // the role's, for the hello and watch rules
    bool hasChannel_ VELVANE_GUARDED_BY(net_) = false;
    std::string helloName_ VELVANE_GUARDED_BY(net_);
};

}  // namespace velvane::dj
