/*
 * Records facts about the connection, the seat, capture and the person's pause, and works out the
 * phase and status line from them on request. Event methods change facts and the stage but do not
 * write a phase. A seat gets on the air through connecting, helloAcknowledged, seatGranted and
 * captureStarted; a loss leads through seatLost and back to connecting. The engine's state shows a
 * change only after the next publish.
 */
#include "dj/role/dj_role_machine.h"

#include "network/connection_log.h"

namespace velvane::dj {

// --- The connection ---

void DJRoleMachine::started() {
    if (stage_ == Stage::initial) stage_ = Stage::browse;
}

void DJRoleMachine::browse() {
    // A machine still at initial stays there and keeps its opening status text; later, leaving
    // gives the browse text.
    if (stage_ != Stage::initial) stage_ = Stage::browse;
    linkUp_ = false;
    retryingCopy_.clear();
    gaveUp_ = false;
    channel_.reset();
    endReason_.reset();
    paused_ = false;
    captureRunning_ = false;
    captureRetrying_ = false;
    captureFault_ = CaptureFault::none;
    onAir_ = false;
    hostReportsIdle_ = false;
    clearNote();
}

void DJRoleMachine::connecting(std::int64_t attempt) {
    stage_ = Stage::connecting;
    gaveUp_ = false;
    endReason_.reset();
    // Nothing is held until a host grants a seat: a channel of an earlier seat is not this one's.
    channel_.reset();
    // Attempt 1 has no caption, so baseStatus shows the asking text; later attempts show the retry
    // caption.
    retryingCopy_ = attempt == 1 ? std::string() : network::retryingCaption(attempt);
    clearNote();
}

void DJRoleMachine::linkUp() { linkUp_ = true; }

void DJRoleMachine::linkDown() { linkUp_ = false; }

void DJRoleMachine::helloAcknowledged() {
    retryingCopy_.clear();
    // A repeated acknowledgement during a seat clears the caption but must not put the seat back
    // to waiting.
    if (stage_ == Stage::connecting) stage_ = Stage::acknowledged;
}

// seatLost moves the stage to lost, so a second call for the same loss returns false and does not
// call for another retry.
bool DJRoleMachine::hostLost() {
    if (stage_ != Stage::acknowledged && stage_ != Stage::seated) return false;
    seatLost();
    return true;
}

// The channel and the capture facts are kept, as only the link has failed; connecting clears the
// channel when the next attempt begins. Clearing gaveUp_ lets baseStatus show the retry caption.
void DJRoleMachine::seatLost() {
    stage_ = Stage::lost;
    linkUp_ = false;
    gaveUp_ = false;
    onAir_ = false;
    hostReportsIdle_ = false;
    clearNote();
}

void DJRoleMachine::retryScheduled(std::int64_t attempt) { retryingCopy_ = network::retryingCaption(attempt); }

void DJRoleMachine::gaveUp() {
    retryingCopy_.clear();
    gaveUp_ = true;
    // A refusal or removal outlasts giving up, so the page keeps saying why the seat ended.
    if (stage_ != Stage::denied && stage_ != Stage::kicked) stage_ = Stage::lost;
}

// --- The seat ---

void DJRoleMachine::seatGranted(std::optional<protocol::VelvaneChannel> channel) {
    stage_ = Stage::seated;
    linkUp_ = true;  // the host's word came over the link, even after a handshake timeout
    channel_ = channel;
    retryingCopy_.clear();
    gaveUp_ = false;
    endReason_.reset();
    captureFault_ = CaptureFault::none;
    // Not on the air yet. After an unpaused grant of RED with capture stopped, phase gives waiting
    // and status "On RED — starting capture"; captureStarted then sets onAir_, and they become
    // live and "On RED".
    onAir_ = false;
    hostReportsIdle_ = false;
    clearNote();
}

void DJRoleMachine::seatMoved(std::optional<protocol::VelvaneChannel> channel) {
    stage_ = Stage::seated;
    linkUp_ = true;
    channel_ = channel;
    retryingCopy_.clear();
    // Capture is already running and need not report a start again; without this the moved seat
    // could show as waiting until the next frame.
    onAir_ = true;
    hostReportsIdle_ = false;
    clearNote();
}

void DJRoleMachine::seatEnded(bool kicked, std::optional<protocol::DJDecisionReason> reason) {
    stage_ = kicked ? Stage::kicked : Stage::denied;
    endReason_ = reason;
    linkUp_ = false;
    onAir_ = false;
    hostReportsIdle_ = false;
    clearNote();
}

void DJRoleMachine::channelLive(bool live) {
    // A report of not live counts only once the seat has been on the air; before that the channel
    // had no audio to lose.
    if (stage_ != Stage::seated) return;
    // The host lost the audio it had (a capture being retried sends none either). Only its
    // word clears this: a frame sent is not a frame received.
    if (!live && onAir_) hostReportsIdle_ = true;
    // While the capture start is retried nothing of this DJ reaches the host, whatever it
    // reports.
    if (live && !captureRetrying_) hostReportsIdle_ = false;
}

// --- Capture ---

void DJRoleMachine::captureStarted() {
    captureRunning_ = true;
    captureRetrying_ = false;
    captureFault_ = CaptureFault::none;
    if (channel_) onAir_ = true;
}

// onAir_ is left as it was, so during a seat a retry after going on the air shows dropped, and a
// retry before it shows waiting. A final failure shows waiting with the could-not-capture text.
void DJRoleMachine::captureFailed(bool retrying) {
    captureRunning_ = false;
    captureRetrying_ = retrying;
    if (!retrying) captureFault_ = CaptureFault::couldNotStart;
}

void DJRoleMachine::captureEnded() {
    // An end that arrives after a deliberate stop is ignored; otherwise it would turn that stop
    // into a retry.
    if (!captureRunning_) return;
    captureRunning_ = false;
    captureRetrying_ = true;
}

void DJRoleMachine::captureStopped(bool keepRetrying) {
    captureRunning_ = false;
    captureRetrying_ = keepRetrying;
    captureFault_ = CaptureFault::none;
    onAir_ = false;
}

void DJRoleMachine::frameSent() {
    // A frame posted before the capture stopped (or while its start is retried) says nothing
    // of the seat now.
    if (stage_ != Stage::seated || !captureRunning_ || captureRetrying_) return;
    onAir_ = true;
}

void DJRoleMachine::safeSource(SafeSourceNote note) {
    // The capture facts must be settled before the note is set: note() remembers the derived text
    // of that moment, and a later change to that text would hide the note.
    switch (note) {
        case SafeSourceNote::started:
        case SafeSourceNote::restarted:
            captureRunning_ = true;
            captureRetrying_ = false;
            captureFault_ = CaptureFault::none;
            break;
        case SafeSourceNote::failed:
        case SafeSourceNote::noFile: captureRunning_ = false; break;
    }
    // An ended seat's page says why it ended.
    if (stage_ == Stage::denied || stage_ == Stage::kicked) return;
    switch (note) {
        case SafeSourceNote::started: this->note(std::string(djstatus::kSafeSource)); break;
        case SafeSourceNote::restarted: this->note(std::string(djstatus::kSafeSourceRestarted)); break;
        case SafeSourceNote::failed: this->note(std::string(djstatus::kSafeSourceFailed)); break;
        case SafeSourceNote::noFile: this->note(std::string(djstatus::kNoTestAudio)); break;
    }
}

// --- The person ---

void DJRoleMachine::setPaused(bool paused) {
    // Pausing alters the status line only; phase still follows the link and capture. The pause
    // survives a lost seat and new attempts until browse() or another call here ends it.
    paused_ = paused;
    clearNote();
}

bool DJRoleMachine::requestChannel(protocol::VelvaneChannel channel) {
    // Asking does not change channel_: it keeps its value until seatGranted or seatMoved brings
    // the host's answer, and the note informs the person meanwhile.
    if (channel_ == channel) return false;
    if (stage_ != Stage::connecting && stage_ != Stage::acknowledged && stage_ != Stage::seated) return false;
    note("Asked the host for " + std::string(protocol::channelWord(channel)));
    return true;
}

// --- Derived ---

DJPhase DJRoleMachine::seatedPhase() const noexcept {
    // Capture is judged before the link and the host's report, so a seat whose capture is stopped
    // with no retry shows waiting even when the link is down.
    if (captureRetrying_) return onAir_ ? DJPhase::dropped : DJPhase::waiting;
    if (!captureRunning_ || !onAir_) return DJPhase::waiting;
    if (!linkUp_ || hostReportsIdle_) return DJPhase::dropped;
    return DJPhase::live;
}

DJPhase DJRoleMachine::phase() const noexcept {
    switch (stage_) {
        case Stage::initial:
        case Stage::browse: return DJPhase::browse;
        case Stage::connecting: return DJPhase::requesting;
        case Stage::acknowledged: return DJPhase::waiting;
        case Stage::seated: return seatedPhase();
        case Stage::lost: return DJPhase::dropped;
        case Stage::denied: return DJPhase::denied;
        case Stage::kicked: return DJPhase::kicked;
    }
    return DJPhase::browse;
}

std::string DJRoleMachine::baseStatus() const {
    // A paused DJ's channel is idle by its own choice: the page says so while a seat is asked
    // for, awaited, held or asked for again, whatever the host reports of the channel, until
    // the DJ resumes. A seat that ended, or attempts given up, say that instead.
    const bool seatInPlay = stage_ == Stage::connecting || stage_ == Stage::acknowledged ||
                            stage_ == Stage::seated || (stage_ == Stage::lost && !gaveUp_);
    if (paused_ && seatInPlay) return std::string(djstatus::kPaused);
    switch (stage_) {
        case Stage::initial: return std::string(djstatus::kInitial);
        case Stage::browse: return std::string(djstatus::kFindParty);
        case Stage::connecting: return retryingCopy_.empty() ? std::string(djstatus::kAsking) : retryingCopy_;
        case Stage::acknowledged:
            return retryingCopy_.empty() ? std::string(djstatus::kWaitingApproval) : retryingCopy_;
        case Stage::lost:
            return gaveUp_ || retryingCopy_.empty() ? std::string(djstatus::kCouldNotReach) : retryingCopy_;
        case Stage::denied:
            return std::string(endReason_ == protocol::DJDecisionReason::noFreeChannel ? djstatus::kNoFreeChannel
                                                                                       : djstatus::kHostDidNotApprove);
        case Stage::kicked:
            return std::string(endReason_ == protocol::DJDecisionReason::takenBack ? djstatus::kTakenBack
                                                                                   : djstatus::kSeatEnded);
        case Stage::seated: break;
    }
    // Checked before the phase, since a retry can be dropped or waiting and both need this text.
    if (captureRetrying_) return std::string(djstatus::kCaptureStopped);
    switch (seatedPhase()) {
        case DJPhase::live: return channel_ ? onChannelStatus(*channel_) : std::string(djstatus::kApproved);
        case DJPhase::dropped: return std::string(djstatus::kChannelDropped);
        default:
            if (captureFault_ == CaptureFault::couldNotStart) return std::string(djstatus::kCouldNotCapture);
            return startingCaptureStatus(channel_);
    }
}

std::string DJRoleMachine::status() const {
    std::string base = baseStatus();
    // For example, asking for BLUE over the derived "On RED" shows the request; if the host then
    // reports the channel idle, the derived text differs and is shown instead.
    if (note_ && base == noteOver_) return *note_;
    return base;
}

void DJRoleMachine::note(std::string text) {
    noteOver_ = baseStatus();
    note_ = std::move(text);
}

bool DJRoleMachine::publish(DJEngineState& state) const {
    const DJPhase nowPhase = phase();
    std::string nowStatus = status();
    // Comparing first means that repeated facts, such as frameSent during a live seat, return
    // false and leave state untouched.
    const bool differs = state.phase != nowPhase || state.status != nowStatus || state.retryingCopy != retryingCopy_ ||
                         state.connected != linkUp_ || state.channel != channel_;
    if (!differs) return false;
    state.phase = nowPhase;
    state.status = std::move(nowStatus);
    state.retryingCopy = retryingCopy_;
    state.connected = linkUp_;
    state.channel = channel_;
    return true;
}

}  // namespace velvane::dj
