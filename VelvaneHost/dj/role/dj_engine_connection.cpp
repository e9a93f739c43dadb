// DJEngine: connecting to a party, the link's states, the hello and sync timers, the
// handshake timeout, failure with back-off and the give-up, the manual retry, and leaving.

#include "dj/role/dj_engine.h"

#include <cmath>
#include <cstdio>

#include "dj/role/dj_rules.h"
#include "network/network_link.h"

namespace velvane::dj {

using namespace std::chrono_literals;
using network::ConnectionLogStage;

namespace {
constexpr auto kHelloPeriod = 500ms;
constexpr auto kSyncPeriod = 1s;
constexpr auto kHandshakeTimeout = 2s;

std::string oneDecimal(double seconds) {
    char buffer[32];
    const long long tenths = std::llround(seconds * 10.0);
    std::snprintf(buffer, sizeof buffer, "%lld.%lld", tenths / 10, tenths % 10);
    return buffer;
}
}  // namespace

void DJEngine::connect(const DJDiscoveredParty& party, std::int64_t attempt, const std::string& reason) {
    RUN_ON(main_);
    state_.displayName = protocol::cleanDJName(state_.displayName, env_.machineName ? env_.machineName() : "");
    if (env_.saveDisplayName) env_.saveDisplayName(state_.displayName);
    pendingParty_ = party;
    state_.partyName = party.name;
    state_.lastError.reset();
    timedOut_ = false;
    connectFailed_ = false;
    audio_.post(alive_.wrap([this] { sendPath_.resetFirstAudioLog(); }));
    state_.connectAttempt = attempt;
    helloAcknowledged_ = false;
    role_.connecting(attempt);
    if (attempt == 1) state_.connectionHint.clear();
    ++retryGeneration_;  // a pending reconnect no longer fires
    const std::uint64_t session = ++session_;
    publishRole(true);
    changed(DJStateGroup::link);
    logConnection(ConnectionLogStage::resolve, "party=\"" + party.name + "\" endpoint=" + party.endpoint.text() +
                                                   " attempt=" + std::to_string(attempt) + " reason=" + reason);
    // The link is made on the net queue, so its events always find the connection recorded.
    net_.post(alive_.wrap([this, endpoint = party.endpoint, attempt, session] {
        RUN_ON(net_);
        helloTimer_.cancel();
        netSession_ = session;
        forgetHost();
        currentEndpoint_ = endpoint;
        currentConnection_ = link_.connect(endpoint, net_);
        armHandshakeTimeout(attempt, currentConnection_);
    }));
}

void DJEngine::handleLinkState(const DJLinkStateEvent& event) {
    RUN_ON(net_);
    if (!isCurrentLinkEvent(event.current, event.connection, currentConnection_)) return;
    switch (event.state) {
        case DJLinkState::ready: {
            const auto kind = network::parseIPv4(currentEndpoint_.host) ? network::LinkEndpoint::Kind::ipv4Host
                                                                        : network::LinkEndpoint::Kind::nameHost;
            const std::optional<std::string> host =
                network::peerIPv4(network::LinkEndpoint{kind, currentEndpoint_.host});
            logConnection(ConnectionLogStage::resolve,
                          "ready endpoint=" + currentEndpoint_.text() + " host=" + host.value_or("?"));
            postToSession([this, host] { linkBecameReady(host); });
            sendHello();
            startHelloTimer();
            startSyncTimer();
            break;
        }
        case DJLinkState::failed: {
            const std::string description = event.error ? event.error->message : "connection failed";
            logConnection(ConnectionLogStage::error, "connect failed reason=" + description);
            postToSession([this, description] { linkFailed(description); });
            break;
        }
        case DJLinkState::cancelled:
            postToSession([this] {
                RUN_ON(main_);
                role_.linkDown();
                publishRole(true);
            });
            break;
        case DJLinkState::preparing: break;
    }
}

LinkConnectionID DJEngine::currentConnection() const {
    RUN_ON(net_);
    return currentConnection_;
}

void DJEngine::linkBecameReady(std::optional<std::string> hostIPv4) {
    RUN_ON(main_);
    hostIPv4Main_ = std::move(hostIPv4);
    role_.linkUp();
    publishRole(true);
    checkNetwork(false);
}

void DJEngine::linkFailed(const std::string& description) {
    RUN_ON(main_);
    connectFailed_ = true;
    state_.lastError = description;
    role_.linkDown();
    const DJPhase phase = state_.phase;
    if (phase == DJPhase::requesting || phase == DJPhase::waiting || phase == DJPhase::live) {
        role_.seatLost();
        dropSeatAndRetry("connect-failed");
    } else {
        publishRole(true);
    }
}

void DJEngine::hostLost(const std::string& reason, std::string_view lastError) {
    RUN_ON(main_);
    if (!role_.hostLost()) return;
    state_.lastError = std::string(lastError);
    // Nothing more goes to a host that is not there (or no longer knows this seat); the
    // reconnect makes a new link and asks again.
    net_.post(alive_.wrap([this] {
        RUN_ON(net_);
        helloTimer_.cancel();
        syncTimer_.cancel();
        forgetHost();
        link_.cancel();
        currentConnection_ = 0;
    }));
    dropSeatAndRetry(reason);
}

void DJEngine::dropSeatAndRetry(const std::string& reason) {
    RUN_ON(main_);
    haltCapture();
    retryAfterFailure(reason);
}

void DJEngine::sendHello() {
    RUN_ON(net_);
    protocol::VelvaneMessage::DJHello hello;
    hello.djID = djID_;
    hello.name = helloName_;
    sendMessage(protocol::VelvaneMessage(hello));
    logConnection(ConnectionLogStage::request, "sent name=\"" + helloName_ + "\" dj=" + djID_.upperText());
}

void DJEngine::startHelloTimer() {
    RUN_ON(net_);
    helloTimer_ = net_.repeating(kHelloPeriod, alive_.wrap([this] {
        RUN_ON(net_);
        if (netPhase_ == DJPhase::requesting || netPhase_ == DJPhase::waiting) sendHello();
    }));
}

void DJEngine::forgetHost() {
    RUN_ON(net_);
    heardFromHost_ = false;
    silenceReported_ = false;
    stopSilenceWatch();
    hostSession_.reset();
    suspectSession_.reset();
    lastSessionProbeNs_.reset();
    suspicionReported_ = false;
    newSessionReported_ = false;
}

void DJEngine::armSilenceWatch(std::chrono::nanoseconds after) {
    RUN_ON(net_);
    silenceWatchArmed_ = true;
    const std::uint64_t generation = ++silenceWatchGeneration_;
    net_.postAfter(after, alive_.wrap([this, generation] { silenceWatchFired(generation); }));
}

void DJEngine::stopSilenceWatch() {
    RUN_ON(net_);
    silenceWatchArmed_ = false;
    ++silenceWatchGeneration_;
}

void DJEngine::silenceWatchFired(std::uint64_t generation) {
    RUN_ON(net_);
    if (generation != silenceWatchGeneration_) return;  // stopped or re-armed
    silenceWatchArmed_ = false;
    if (!heardFromHost_ || silenceReported_) return;
    const std::uint64_t now = clock_.nowNs();
    const auto silence = std::chrono::nanoseconds(now >= lastHostHeardNs_ ? now - lastHostHeardNs_ : 0);
    if (silence < kDJHostSilence) {
        // The host spoke since the watch was armed: watch from its last datagram.
        armSilenceWatch(kDJHostSilence - silence);
        return;
    }
    // Before the host's acknowledgement the handshake timeout watches; after a seat ended
    // the link is gone. The next datagram arms the watch again.
    if (netPhase_ != DJPhase::waiting && netPhase_ != DJPhase::live && netPhase_ != DJPhase::dropped) return;
    silenceReported_ = true;
    logConnection(ConnectionLogStage::error, "host silent " + oneDecimal(static_cast<double>(silence.count()) / 1e9) + "s");
    postToSession([this] { hostLost("host-silent", djstatus::kHostStoppedAnswering); });
}

void DJEngine::startSyncTimer() {
    RUN_ON(net_);
    syncTimer_.cancel();
    syncTick();
    syncTimer_ = net_.repeating(kSyncPeriod, alive_.wrap([this] { syncTick(); }));
}

void DJEngine::armHandshakeTimeout(std::int64_t attempt, LinkConnectionID connection) {
    RUN_ON(net_);
    const std::uint64_t generation = ++handshakeGeneration_;
    (void)connection;
    net_.postAfter(kHandshakeTimeout, alive_.wrap([this, attempt, generation] { handshakeTimedOut(attempt, generation); }));
}

void DJEngine::handshakeTimedOut(std::int64_t attempt, std::uint64_t generation) {
    RUN_ON(net_);
    if (generation != handshakeGeneration_) return;  // cancelled
    if (netPhase_ == DJPhase::live || (netPhase_ == DJPhase::waiting && netHasChannel_)) return;
    logConnection(ConnectionLogStage::timeout, "handshake 2.0s attempt=" + std::to_string(attempt));
    postToSession([this] { handshakeTimedOutOnMain(); });
}

void DJEngine::handshakeTimedOutOnMain() {
    RUN_ON(main_);
    timedOut_ = true;
    role_.linkDown();
    publishRole(true);
    if (state_.phase == DJPhase::requesting || state_.phase == DJPhase::waiting) retryAfterFailure("handshake-timeout");
}

void DJEngine::retryAfterFailure(const std::string& reason) {
    RUN_ON(main_);
    const std::uint64_t generation = ++retryGeneration_;
    const std::int64_t next = (helloAcknowledged_ ? 1 : state_.connectAttempt) + 1;
    if (next <= kMaxConnectAttempts) {
        const double seconds = backoffSeconds(next);
        role_.retryScheduled(next);
        state_.connectionHint = networkHint();
        publishRole(true);
        changed(DJStateGroup::link);
        logConnection(ConnectionLogStage::retry, "attempt=" + std::to_string(next) + " backoff=" +
                                                     oneDecimal(seconds) + "s reason=" + reason);
        main_.postAfter(std::chrono::nanoseconds(backoffNs(next)), alive_.wrap([this, generation, next, reason] {
            RUN_ON(main_);
            if (generation != retryGeneration_ || !pendingParty_) return;
            connect(*pendingParty_, next, reason);
        }));
        return;
    }
    role_.gaveUp();
    state_.connectionHint = networkHint();
    state_.lastError = reason;
    publishRole(true);
    changed(DJStateGroup::link);
    logConnection(ConnectionLogStage::error, "gave up after " + std::to_string(state_.connectAttempt) +
                                                 " attempts reason=" + reason);
}

void DJEngine::retry() {
    RUN_ON(main_);
    if (pendingParty_) {
        connect(*pendingParty_, 1, "retry-button");
        return;
    }
    state_.connectionHint.clear();
    state_.connectAttempt = 0;
    logConnection(ConnectionLogStage::retry, "manual retry browse");
    if (env_.discovery) env_.discovery->stop();
    beginBrowsing();
    role_.started();
    publishRole(true);
    changed(DJStateGroup::link);
    updateBrowseHint();
}

void DJEngine::leave(bool notifyHost) {
    RUN_ON(main_);
    ++retryGeneration_;
    const std::uint64_t session = ++session_;
    const bool wasConnected = state_.connected;
    net_.post(alive_.wrap([this, notify = notifyHost && wasConnected, session] {
        RUN_ON(net_);
        netSession_ = session;
        forgetHost();
        ++handshakeGeneration_;
        helloTimer_.cancel();
        syncTimer_.cancel();
        if (notify) {
            protocol::VelvaneMessage::DJLeave message;
            message.djID = djID_;
            sendMessage(protocol::VelvaneMessage(message));
        }
        link_.cancel();
        currentConnection_ = 0;
        syncSent_ = 0;
        syncGot_ = 0;
    }));
    haltCapture();
    role_.browse();
    state_.listeners = 0;
    state_.crowdListeners = {};
    state_.reactions.clear();
    state_.reactionOrder.clear();
    state_.reactionBubbles.clear();
    state_.sendPaused = false;
    state_.acceptingRequests = false;
    state_.songRequests.clear();
    state_.channelGuests.clear();
    everyoneResyncPauseEndsNs_.reset();
    state_.nowPlayingText.clear();
    state_.rttNs = 0;
    state_.packetLossPercent = 0;
    state_.confirmLeave = false;
    reactionLastRankNs_ = 0;
    hostIPv4Main_.reset();
    audio_.post(alive_.wrap([this] { sendPath_.resetAll(); }));
    estimator_.reset();
    role_.publish(state_);
    refreshSendSnapshot();
    for (auto group : {DJStateGroup::role, DJStateGroup::crowd, DJStateGroup::controls, DJStateGroup::requests,
                       DJStateGroup::link}) {
        changed(group);
    }
    beginBrowsing();
}

}  // namespace velvane::dj
