// DJEngine: the wiring of capture (DJCaptureControl) into the role: its outcomes become the role
// machine's facts, its access values the published capture group; the hop of every captured
// frame to the audio queue and its send step.

#include "dj/role/dj_engine.h"

namespace velvane::dj {

using network::ConnectionLogStage;

void DJEngine::captureOutcome(DJCaptureOutcome outcome, const std::optional<std::string>& error) {
    RUN_ON(main_);
    if (error) state_.lastError = *error;
    switch (outcome) {
        case DJCaptureOutcome::started: role_.captureStarted(); break;
        case DJCaptureOutcome::failed: role_.captureFailed(false); break;
        case DJCaptureOutcome::retryFailed: role_.captureFailed(true); break;
        case DJCaptureOutcome::ended: role_.captureEnded(); break;
        case DJCaptureOutcome::safeSourceStarted: role_.safeSource(DJRoleMachine::SafeSourceNote::started); break;
        case DJCaptureOutcome::safeSourceRestarted: role_.safeSource(DJRoleMachine::SafeSourceNote::restarted); break;
        case DJCaptureOutcome::safeSourceFailed: role_.safeSource(DJRoleMachine::SafeSourceNote::failed); break;
        case DJCaptureOutcome::noTestAudio: role_.safeSource(DJRoleMachine::SafeSourceNote::noFile); break;
        case DJCaptureOutcome::accessLost: role_.captureStopped(); break;
    }
    publishRole(true);
}

void DJEngine::captureAccessChanged() {
    RUN_ON(main_);
    const auto& access = capture_.access();
    state_.permissionMissing = access.permissionMissing;
    state_.permissionNeedsRelaunch = access.permissionNeedsRelaunch;
    state_.recordingAdvice = access.recordingAdvice;
    state_.captureAlert = access.captureAlert;
    changed(DJStateGroup::capture);
}

void DJEngine::captureLog(ConnectionLogStage stage, std::string detail) { logConnection(stage, std::move(detail)); }

void DJEngine::captureRunReset() {
    RUN_ON(main_);
    audio_.post(alive_.wrap([this] { sendPath_.resetEncoderAndSequence(); }));
}

void DJEngine::startCapture() {
    RUN_ON(main_);
    capture_.start();
}

void DJEngine::stopCapture() {
    RUN_ON(main_);
    haltCapture();
    publishRole();
}

void DJEngine::haltCapture() {
    RUN_ON(main_);
    role_.captureStopped();
    capture_.stop();
}

void DJEngine::restartAudio() {
    RUN_ON(main_);
    // Without a seat there is nothing to capture for: a start would put no one on the air.
    if (!role_.mayRestartAudio()) return;
    const bool device = !capture_.usingSafeSource();
    const bool retrying = capture_.retrying();
    if (device) role_.captureStopped(retrying);
    capture_.restart();
    publishRole();
}

void DJEngine::switchToSafeSource() {
    RUN_ON(main_);
    role_.captureStopped();
    capture_.switchToSafeSource();
    publishRole();
}

void DJEngine::setDidSendUserToSettings() {
    RUN_ON(main_);
    capture_.setDidSendUserToSettings();
}

void DJEngine::recheckPermission() {
    RUN_ON(main_);
    capture_.recheckPermission(state_.phase == DJPhase::live);
}

void DJEngine::forwardFrame(std::span<const std::uint8_t> frame, std::uint64_t captureNs) {
    // The device's thread: copy the frame into a fixed slot and wake the audio queue when no
    // drain is on its way; nothing of the engine is touched here and nothing is allocated.
    if (frameHop_->push(frame, captureNs)) audio_.post(frameHop_->drainTask());
}

void DJEngine::sendFrameOnAudio(std::span<const std::uint8_t> frame, std::uint64_t captureNs) {
    RUN_ON(audio_);
    const auto sent = sendPath_.sendFrame(frame, captureNs, capture_.runningForAudio());
    if (!sent) return;
    if (sent->firstSinceConnect) {
        logConnection(ConnectionLogStage::firstAudio, "sent channel=" + std::string(protocol::channelWord(sent->channel)) +
                                                          " seq=" + std::to_string(sent->sequence));
    }
    if (sent->needsLiveUI) postToMain([this] { markLiveAfterSend(); });
}

void DJEngine::markLiveAfterSend() {
    RUN_ON(main_);
    role_.frameSent();
    publishRole();
}

}  // namespace velvane::dj
