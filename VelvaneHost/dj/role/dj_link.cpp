// DJLink: connections, the hello and sync timers, the handshake timeout, the silence watch and
// the host's session.

#include "dj/role/dj_link.h"

#include <algorithm>
#include <utility>

#include "dj/role/dj_rules.h"
#include "network/network_link.h"

namespace velvane::dj {

using namespace std::chrono_literals;
using network::ConnectionLogStage;
using protocol::VelvaneMessage;

namespace {
constexpr auto kHelloPeriod = 500ms;
constexpr auto kSyncPeriod = 1s;
constexpr auto kHandshakeTimeout = 2s;
}  // namespace

DJLink::DJLink(DJEngineCore& core, GuestNetworkLink& link) : core_(core), net_(core.netQueue()), link_(link) {
    core_.setRoleMirror(this);
}

void DJLink::setEvents(DJLinkEvents& events) { events_ = &events; }

void DJLink::roleChanged(DJPhase phase, bool hasChannel, std::string helloName) {
    net_.post(core_.wrap([this, phase, hasChannel, name = std::move(helloName)]() mutable {
        RUN_ON(net_);
        phase_ = phase;
        hasChannel_ = hasChannel;
        helloName_ = std::move(name);
    }));
}

void DJLink::report(std::function<void()> fn) {
    RUN_ON(net_);
    core_.postToSession(session_, std::move(fn));
}

// --- Main queue ---

void DJLink::open(const DJLinkEndpoint& endpoint, std::int64_t attempt, std::uint64_t session) {
    // The link is made on the net queue, so its events always find the connection recorded.
    net_.post(core_.wrap([this, endpoint, attempt, session] {
        RUN_ON(net_);
        helloTimer_.cancel();
        session_ = session;
        forgetHost();
        resetFigures();
        currentEndpoint_ = endpoint;
        currentConnection_ = link_.connect(endpoint, net_);
        armHandshakeTimeout(attempt);
    }));
}

void DJLink::close(std::uint64_t session, bool notifyHost) {
    net_.post(core_.wrap([this, session, notifyHost] {
        RUN_ON(net_);
        session_ = session;
        forgetHost();
        ++handshakeGeneration_;
        helloTimer_.cancel();
        syncTimer_.cancel();
        if (notifyHost) {
            VelvaneMessage::DJLeave message;
            message.djID = core_.djID();
            send(VelvaneMessage(message));
        }
        link_.cancel();
        currentConnection_ = 0;
        resetFigures();
    }));
}

void DJLink::dropHost() {
    net_.post(core_.wrap([this] {
        RUN_ON(net_);
        helloTimer_.cancel();
        syncTimer_.cancel();
        forgetHost();
        link_.cancel();
        currentConnection_ = 0;
    }));
}

void DJLink::stopHandshake() {
    net_.post(core_.wrap([this] {
        RUN_ON(net_);
        helloTimer_.cancel();
        ++handshakeGeneration_;
    }));
}

void DJLink::cancel() {
    net_.post(core_.wrap([this] {
        RUN_ON(net_);
        // Nothing is asked of a link that is gone: an unanswered sync request would count as
        // lost against the next connection.
        helloTimer_.cancel();
        syncTimer_.cancel();
        link_.cancel();
    }));
}

void DJLink::send(const VelvaneMessage& message) {
    const auto bytes = message.encode();
    if (!bytes) {
        // Only an audio payload can fail, and control messages carry none.
        core_.dayLog("dj message not sent type=" + std::string(protocol::messageTypeName(message.messageType())) +
                     " reason=" + bytes.error().message);
        return;
    }
    link_.send(*bytes);
}

// --- Net queue ---

LinkConnectionID DJLink::currentConnection() const {
    RUN_ON(net_);
    return currentConnection_;
}

std::uint64_t DJLink::session() const {
    RUN_ON(net_);
    return session_;
}

bool DJLink::hostRestarted() const {
    RUN_ON(net_);
    return newSessionReported_;
}

void DJLink::handleLinkState(const DJLinkStateEvent& event) {
    RUN_ON(net_);
    if (!isCurrentLinkEvent(event.current, event.connection, currentConnection_)) return;
    switch (event.state) {
        case DJLinkState::ready: {
            const auto kind = network::parseIPv4(currentEndpoint_.host) ? network::LinkEndpoint::Kind::ipv4Host
                                                                        : network::LinkEndpoint::Kind::nameHost;
            const std::optional<std::string> host =
                network::peerIPv4(network::LinkEndpoint{kind, currentEndpoint_.host});
            core_.logConnection(ConnectionLogStage::resolve,
                                "ready endpoint=" + currentEndpoint_.text() + " host=" + host.value_or("?"));
            report([this, host] { events_->linkReady(host); });
            sendHello();
            startHelloTimer();
            startSyncTimer();
            break;
        }
        case DJLinkState::failed: {
            const std::string description = event.error ? event.error->message : "connection failed";
            core_.logConnection(ConnectionLogStage::error, "connect failed reason=" + description);
            report([this, description] { events_->linkFailed(description); });
            break;
        }
        case DJLinkState::cancelled: report([this] { events_->linkCancelled(); }); break;
        case DJLinkState::preparing: break;
    }
}

bool DJLink::accept(LinkConnectionID connection) {
    RUN_ON(net_);
    if (connection != currentConnection_) return false;
    heardFromHost_ = true;
    lastHostHeardNs_ = core_.clock().nowNs();
    if (!silenceWatchArmed_) armSilenceWatch(kDJHostSilence);
    return true;
}

void DJLink::sendHello() {
    RUN_ON(net_);
    VelvaneMessage::DJHello hello;
    hello.djID = core_.djID();
    hello.name = helloName_;
    send(VelvaneMessage(hello));
    core_.logConnection(ConnectionLogStage::request, "sent name=\"" + helloName_ + "\" dj=" + core_.djID().upperText());
}

void DJLink::startHelloTimer() {
    RUN_ON(net_);
    helloTimer_ = net_.repeating(kHelloPeriod, core_.wrap([this] {
        RUN_ON(net_);
        if (phase_ == DJPhase::requesting || phase_ == DJPhase::waiting) sendHello();
    }));
}

void DJLink::resetFigures() {
    RUN_ON(net_);
    syncSent_ = 0;
    syncGot_ = 0;
    lastSyncT0_ = 0;
    lastRTTNs_ = 0;
    jitterNs_ = 0;
}

void DJLink::forgetHost() {
    RUN_ON(net_);
    heardFromHost_ = false;
    silenceReported_ = false;
    stopSilenceWatch();
    hostSession_.reset();
    check_.reset();
    ++checkGeneration_;
    lastSessionProbeNs_.reset();
    suspicionReported_ = false;
    newSessionReported_ = false;
}

bool DJLink::seated() const {
    RUN_ON(net_);
    return phase_ == DJPhase::live || phase_ == DJPhase::dropped || (phase_ == DJPhase::waiting && hasChannel_);
}

void DJLink::helloAcknowledged(const VelvaneMessage::DJHelloAck& ack) {
    RUN_ON(net_);
    const bool seated = this->seated();
    if (seated && hostSession_) {
        if (ack.sessionID == *hostSession_) {
            // The seat's host answering (a check's answer, or its session repeated): it is
            // there, and whoever claimed another session was not it.
            if (check_) check_->contradicted = true;
            return;
        }
        if (newSessionReported_) return;
        if (check_) {
            // Under the checked session, an answer; under a third one, one of them is forged.
            if (ack.sessionID == check_->session) {
                check_->answered = true;
            } else {
                check_->contradicted = true;
            }
            return;
        }
        checkHostSession(ack.sessionID);
        return;
    }
    // Before a seat, a new session is simply the one that answered: its host has this DJ's
    // request now.
    hostSession_ = ack.sessionID;
    // Seated: an answer to a hello sent just before the approval; nothing to do.
    if (seated) return;
    ++handshakeGeneration_;  // the handshake timeout no longer fires
    core_.logConnection(ConnectionLogStage::request, "host received request");
    report([this] { events_->helloAcknowledged(); });
}

void DJLink::checkHostSession(const protocol::Uuid& session) {
    RUN_ON(net_);
    const std::uint64_t now = core_.clock().nowNs();
    if (lastSessionProbeNs_ &&
        now - *lastSessionProbeNs_ < static_cast<std::uint64_t>(kDJSessionProbeInterval.count())) {
        return;
    }
    lastSessionProbeNs_ = now;
    if (!suspicionReported_) {
        suspicionReported_ = true;
        core_.logConnection(ConnectionLogStage::request,
                            "host session unconfirmed session=" + session.upperText() + " check=hello");
    }
    check_ = SessionCheck{session};
    const std::uint64_t generation = ++checkGeneration_;
    // The seat's host answers a seated DJ's hello with an ack under its session and the seat's
    // approval again, which leaves the seat as it is; a restarted one acks under its new one.
    sendHello();
    net_.postAfter(sessionCheckWindow(), core_.wrap([this, generation] { sessionCheckEnded(generation); }));
}

std::chrono::nanoseconds DJLink::sessionCheckWindow() const {
    RUN_ON(net_);
    const auto rtt = std::chrono::nanoseconds(static_cast<std::int64_t>(
        std::min<std::uint64_t>(lastRTTNs_, static_cast<std::uint64_t>(kDJSessionCheckMax.count()))));
    return std::clamp(4 * rtt, kDJSessionCheckMin, kDJSessionCheckMax);
}

void DJLink::sessionCheckEnded(std::uint64_t generation) {
    RUN_ON(net_);
    if (generation != checkGeneration_ || !check_) return;  // the connection or the host was forgotten
    const SessionCheck check = *check_;
    check_.reset();
    if (!check.answered || check.contradicted || !seated() || newSessionReported_) return;
    // Only the new session answered the check: the host restarted on the same port, and the new
    // one has never seated this DJ (it tells so to audio it cannot place). Ask again.
    newSessionReported_ = true;
    core_.logConnection(ConnectionLogStage::error, "host session changed session=" + check.session.upperText());
    report([this] { events_->hostLost("host-restarted", djstatus::kHostRestarted); });
}

void DJLink::armSilenceWatch(std::chrono::nanoseconds after) {
    RUN_ON(net_);
    silenceWatchArmed_ = true;
    const std::uint64_t generation = ++silenceWatchGeneration_;
    net_.postAfter(after, core_.wrap([this, generation] { silenceWatchFired(generation); }));
}

void DJLink::stopSilenceWatch() {
    RUN_ON(net_);
    silenceWatchArmed_ = false;
    ++silenceWatchGeneration_;
}

void DJLink::silenceWatchFired(std::uint64_t generation) {
    RUN_ON(net_);
    if (generation != silenceWatchGeneration_) return;  // stopped or re-armed
    silenceWatchArmed_ = false;
    if (!heardFromHost_ || silenceReported_) return;
    const std::uint64_t now = core_.clock().nowNs();
    const auto silence = std::chrono::nanoseconds(now >= lastHostHeardNs_ ? now - lastHostHeardNs_ : 0);
    if (silence < kDJHostSilence) {
        // The host spoke since the watch was armed: watch from its last datagram.
        armSilenceWatch(kDJHostSilence - silence);
        return;
    }
    // Before the host's acknowledgement the handshake timeout watches; after a seat ended
    // the link is gone. The next datagram arms the watch again.
    if (phase_ != DJPhase::waiting && phase_ != DJPhase::live && phase_ != DJPhase::dropped) return;
    silenceReported_ = true;
    core_.logConnection(ConnectionLogStage::error,
                        "host silent " + oneDecimal(static_cast<double>(silence.count()) / 1e9) + "s");
    report([this] { events_->hostLost("host-silent", djstatus::kHostStoppedAnswering); });
}

void DJLink::startSyncTimer() {
    RUN_ON(net_);
    syncTimer_.cancel();
    syncTick();
    syncTimer_ = net_.repeating(kSyncPeriod, core_.wrap([this] { syncTick(); }));
}

void DJLink::syncTick() {
    RUN_ON(net_);
    syncSent_ += 1;
    VelvaneMessage::SyncRequest request;
    request.guestID = core_.djID();
    request.t0 = core_.clock().nowNs();
    lastSyncT0_ = request.t0;
    send(VelvaneMessage(request));
    // The request just sent cannot have its reply yet: the loss is over the ones before it.
    // Until the host answered one, there is no link to measure (a host that is not there
    // would read as 100% loss).
    if (syncGot_ > 0) report([this, sent = syncSent_ - 1, got = syncGot_] { events_->syncCounts(sent, got); });
}

void DJLink::syncReplied(const VelvaneMessage::SyncReply& reply) {
    RUN_ON(net_);
    if (syncGot_ == 0 && lastSyncT0_ >= reply.t0) {
        // The host's first answer on this connection: the requests before the one it answers
        // went to a host not answering yet (starting, or not knowing this DJ), not lost on the
        // link. Counted from the answered one, a request a kSyncPeriod.
        const std::uint64_t period = std::chrono::nanoseconds(kSyncPeriod).count();
        const std::uint64_t since = (lastSyncT0_ - reply.t0 + period / 2) / period;
        syncSent_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(since + 1, syncSent_));
    }
    syncGot_ += 1;
    const std::uint64_t t3 = core_.clock().nowNs();
    const auto exchange = syncExchange(reply.t0, reply.t1, reply.t2, t3);
    if (!exchange) return;
    core_.estimator().addRoundTrip(reply.t0, reply.t1, reply.t2, t3);
    const auto rtt = static_cast<std::uint64_t>(exchange->rttNs);
    if (lastRTTNs_ != 0) jitterNs_ = rtt > lastRTTNs_ ? rtt - lastRTTNs_ : lastRTTNs_ - rtt;
    lastRTTNs_ = rtt;
    report([this, rtt, jitter = jitterNs_] { events_->roundTrip(rtt, jitter); });
}

void DJLink::armHandshakeTimeout(std::int64_t attempt) {
    RUN_ON(net_);
    const std::uint64_t generation = ++handshakeGeneration_;
    net_.postAfter(kHandshakeTimeout,
                   core_.wrap([this, attempt, generation] { handshakeTimedOut(attempt, generation); }));
}

void DJLink::handshakeTimedOut(std::int64_t attempt, std::uint64_t generation) {
    RUN_ON(net_);
    if (generation != handshakeGeneration_) return;  // cancelled
    if (phase_ == DJPhase::live || (phase_ == DJPhase::waiting && hasChannel_)) return;
    core_.logConnection(ConnectionLogStage::timeout, "handshake 2.0s attempt=" + std::to_string(attempt));
    report([this] { events_->handshakeTimedOut(); });
}

}  // namespace velvane::dj
