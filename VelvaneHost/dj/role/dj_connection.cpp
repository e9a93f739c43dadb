// DJConnection: connecting, the link's reports, back-off and the give-up, retry and leave.

#include "dj/role/dj_connection.h"

#include <utility>

#include "dj/role/dj_rules.h"

namespace velvane::dj {

using network::ConnectionLogStage;

DJConnection::DJConnection(DJEngineCore& core, Areas areas) : core_(core), main_(core.mainQueue()), areas_(areas) {
    areas_.link.setEvents(*this);
    areas_.discovery.setPartiesListener([this] { partiesChanged(); });
}

void DJConnection::connect(const DJDiscoveredParty& chosen, std::int64_t attempt, const std::string& reason) {
    RUN_ON(main_);
    // Each attempt asks the party where it is now: a host that restarted binds a new port.
    const DJDiscoveredParty party{chosen.name, areas_.discovery.currentEndpoint(chosen.name, chosen.endpoint)};
    auto& state = core_.edit();
    state.displayName = core_.cleanName(state.displayName);
    if (const auto& save = core_.environment().saveDisplayName) save(state.displayName);
    pendingParty_ = party;
    state.partyName = party.name;
    state.lastError.reset();
    timedOut_ = false;
    connectFailed_ = false;
    areas_.sending.connecting();
    state.connectAttempt = attempt;
    // The new connection's figures are its own: nothing is graded until its host answers.
    state.rttNs = 0;
    state.packetLossPercent = 0;
    areas_.discovery.setJitter(0);
    helloAcknowledged_ = false;
    core_.role().connecting(attempt);
    if (attempt == 1) state.connectionHint.clear();
    ++retryGeneration_;  // a pending reconnect no longer fires
    scheduled_.reset();
    const std::uint64_t session = core_.beginSession();
    core_.publishRole(true);
    core_.changed(DJStateGroup::link);
    core_.logConnection(ConnectionLogStage::resolve, "party=\"" + party.name + "\" endpoint=" + party.endpoint.text() +
                                                         " attempt=" + std::to_string(attempt) + " reason=" + reason);
    areas_.link.open(party.endpoint, attempt, session);
}

// --- What the link reports ---

void DJConnection::linkReady(std::optional<std::string> hostIPv4) {
    RUN_ON(main_);
    areas_.discovery.setHost(std::move(hostIPv4));
    core_.role().linkUp();
    core_.publishRole(true);
    areas_.discovery.checkNetwork(false);
}

void DJConnection::linkFailed(const std::string& description) {
    RUN_ON(main_);
    connectFailed_ = true;
    core_.edit().lastError = description;
    core_.role().linkDown();
    const DJPhase phase = core_.state().phase;
    if (phase == DJPhase::requesting || phase == DJPhase::waiting || phase == DJPhase::live) {
        core_.role().seatLost();
        dropSeatAndRetry("connect-failed");
    } else {
        core_.publishRole(true);
    }
}

void DJConnection::linkCancelled() {
    RUN_ON(main_);
    core_.role().linkDown();
    core_.publishRole(true);
}

void DJConnection::handshakeTimedOut() {
    RUN_ON(main_);
    timedOut_ = true;
    core_.role().linkDown();
    core_.publishRole(true);
    const DJPhase phase = core_.state().phase;
    if (phase == DJPhase::requesting || phase == DJPhase::waiting) retryAfterFailure("handshake-timeout");
}

void DJConnection::hostLost(const std::string& reason, std::string_view lastError) {
    RUN_ON(main_);
    if (!core_.role().hostLost()) return;
    core_.edit().lastError = std::string(lastError);
    // Nothing more goes to a host that is not there (or no longer knows this seat); the
    // reconnect makes a new link and asks again.
    areas_.link.dropHost();
    dropSeatAndRetry(reason);
}

void DJConnection::helloAcknowledged() {
    RUN_ON(main_);
    helloAcknowledged_ = true;
    // An answer after the handshake timed out: this connection reached the host, so the
    // reconnect scheduled meanwhile would only ask it a second time.
    ++retryGeneration_;
    scheduled_.reset();
    // The host answered: the hint of the failed attempts before this one no longer applies.
    if (!core_.state().connectionHint.empty()) {
        core_.edit().connectionHint.clear();
        core_.changed(DJStateGroup::link);
    }
    core_.role().linkUp();
    core_.role().helloAcknowledged();
    core_.publishRole(true);
}

void DJConnection::roundTrip(std::uint64_t rttNs, std::uint64_t jitterNs) {
    RUN_ON(main_);
    areas_.discovery.setJitter(jitterNs);
    core_.edit().rttNs = rttNs;
    areas_.discovery.checkNetwork(false);
}

void DJConnection::syncCounts(std::uint32_t sent, std::uint32_t got) {
    RUN_ON(main_);
    const auto loss = packetLossPercent(sent, got);
    if (!loss) return;
    core_.edit().packetLossPercent = *loss;
    core_.changed(DJStateGroup::link);
}

// --- Attempts ---

void DJConnection::dropSeatAndRetry(const std::string& reason) {
    RUN_ON(main_);
    areas_.seat.halt();
    retryAfterFailure(reason);
}

void DJConnection::retryAfterFailure(const std::string& reason) {
    RUN_ON(main_);
    auto& state = core_.edit();
    const std::uint64_t generation = ++retryGeneration_;
    const std::int64_t next = (helloAcknowledged_ ? 1 : state.connectAttempt) + 1;
    if (next <= kMaxConnectAttempts) {
        const double seconds = backoffSeconds(next);
        core_.role().retryScheduled(next);
        scheduled_ = Scheduled{next, reason};
        state.connectionHint = areas_.discovery.networkHint(connectFailed_, timedOut_);
        core_.publishRole(true);
        core_.changed(DJStateGroup::link);
        core_.logConnection(ConnectionLogStage::retry, "attempt=" + std::to_string(next) +
                                                           " backoff=" + oneDecimal(seconds) + "s reason=" + reason);
        main_.postAfter(std::chrono::nanoseconds(backoffNs(next)), core_.wrap([this, generation, next, reason] {
            RUN_ON(main_);
            if (generation != retryGeneration_ || !pendingParty_) return;
            // The host seated this DJ on the connection that timed out (its answer came late).
            if (core_.role().seated()) return;
            connect(*pendingParty_, next, reason);
        }));
        return;
    }
    scheduled_.reset();
    core_.role().gaveUp();
    state.connectionHint = areas_.discovery.networkHint(connectFailed_, timedOut_);
    state.lastError = reason;
    core_.publishRole(true);
    core_.changed(DJStateGroup::link);
    core_.logConnection(ConnectionLogStage::error,
                        "gave up after " + std::to_string(state.connectAttempt) + " attempts reason=" + reason);
}

void DJConnection::partiesChanged() {
    RUN_ON(main_);
    if (!scheduled_ || !pendingParty_ || core_.role().seated()) return;
    const auto listed = areas_.discovery.listedEndpoint(pendingParty_->name);
    const auto& failed = pendingParty_->endpoint;
    if (!listed || (listed->host == failed.host && listed->port == failed.port)) return;
    // Listed at another address than the one that failed (a host that restarted binds a new
    // port): it is asked there now, not at the end of the back-off.
    const Scheduled scheduled = *scheduled_;
    const DJDiscoveredParty waited = *pendingParty_;
    connect(waited, scheduled.attempt, scheduled.reason);
}

void DJConnection::retry() {
    RUN_ON(main_);
    if (pendingParty_) {
        connect(*pendingParty_, 1, "retry-button");
        return;
    }
    auto& state = core_.edit();
    state.connectionHint.clear();
    state.connectAttempt = 0;
    core_.logConnection(ConnectionLogStage::retry, "manual retry browse");
    areas_.discovery.browseAgain();
    core_.role().started();
    core_.publishRole(true);
    core_.changed(DJStateGroup::link);
    areas_.discovery.updateBrowseHint();
}

void DJConnection::leave(bool notifyHost) {
    RUN_ON(main_);
    ++retryGeneration_;
    scheduled_.reset();
    const std::uint64_t session = core_.beginSession();
    areas_.link.close(session, notifyHost && core_.state().connected);
    areas_.seat.halt();
    core_.role().browse();
    areas_.seat.left();
    areas_.crowd.left();
    auto& state = core_.edit();
    state.rttNs = 0;
    state.packetLossPercent = 0;
    state.confirmLeave = false;
    areas_.discovery.setHost(std::nullopt);
    areas_.sending.left();
    core_.estimator().reset();
    core_.publishRole(true);
    core_.refreshSendSnapshot();
    for (auto group : {DJStateGroup::crowd, DJStateGroup::controls, DJStateGroup::requests, DJStateGroup::link}) {
        core_.changed(group);
    }
    areas_.discovery.beginBrowsing();
}

}  // namespace velvane::dj
