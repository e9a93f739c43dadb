// DJEngine: capture of this computer's sound (or the safe source), the hop of every frame to
// the audio queue and its send step, capture start outcomes, and the permission re-check.

#include "dj/role/dj_engine.h"

#include <algorithm>

#include "dj/role/dj_rules.h"

namespace velvane::dj {

using network::ConnectionLogStage;

void DJEngine::wireCapture() {
    RUN_ON(main_);
    if (env_.safeSource) {
        env_.safeSource->onFrame = [this](std::span<const std::uint8_t> frame, std::uint64_t ns) {
            forwardFrame(frame, ns);
        };
    }
    if (!env_.capture) return;
    env_.capture->onFrame = [this](std::span<const std::uint8_t> frame, std::uint64_t ns) { forwardFrame(frame, ns); };
    env_.capture->onPermissionDenied = [this] {
        postToMain([this] {
            RUN_ON(main_);
            state_.permissionMissing = true;
            state_.permissionNeedsRelaunch = false;
            changed(DJStateGroup::capture);
            // While a run goes, the report is its end (a refused start reports this before
            // its failure, with nothing running).
            if (captureRunning_) captureEnded(std::nullopt);
        });
    };
    env_.capture->onNeedsRelaunch = [this] {
        postToMain([this] {
            RUN_ON(main_);
            state_.permissionMissing = false;
            state_.permissionNeedsRelaunch = true;
            changed(DJStateGroup::capture);
        });
    };
    env_.capture->onError = [this](const audio::CaptureStartError& error) {
        postToMain([this, error] {
            RUN_ON(main_);
            state_.captureAlert = error.description();
            changed(DJStateGroup::capture);
            if (captureRunning_) captureEnded(error);
        });
    };
}

void DJEngine::captureEnded(const std::optional<audio::CaptureStartError>& error) {
    RUN_ON(main_);
    // The safe source is not the device: its run is not affected.
    if (!captureRunning_ || usingSafeSource_) return;
    ++captureStartGeneration_;
    stopDevice();  // what is left of the run goes before the next start
    captureRunning_ = false;
    captureRunningForAudio_.store(false);
    audio_.post(alive_.wrap([this] { sendPath_.resetEncoderAndSequence(); }));
    logConnection(ConnectionLogStage::error,
                  "capture stopped reason=" + (error ? error->description() : std::string("access refused")));
    // Nothing reaches the host now: the page says so, not that the channel will recover.
    role_.captureEnded();
    publishRole(true);
    captureRetryAttempt_ = 1;
    scheduleCaptureRetry();
}

void DJEngine::scheduleCaptureRetry() {
    RUN_ON(main_);
    const std::int64_t attempt = captureRetryAttempt_;
    const std::uint64_t generation = captureStartGeneration_;
    // The reconnect's back-off: 0.6, 1.2, 2.4, 4.8 s, then every 8 s while the seat lasts.
    const auto wait = std::chrono::nanoseconds(backoffNs(std::min<std::int64_t>(attempt, kMaxConnectAttempts)));
    main_.postAfter(wait, alive_.wrap([this, attempt, generation] {
        RUN_ON(main_);
        // A stop, a restart, the safe source or another start came first.
        if (attempt != captureRetryAttempt_ || generation != captureStartGeneration_ || captureRunning_ ||
            usingSafeSource_) {
            return;
        }
        if (env_.dayLog) env_.dayLog("dj capture retry attempt=" + std::to_string(attempt));
        startCapture();
    }));
}

void DJEngine::forwardFrame(std::span<const std::uint8_t> frame, std::uint64_t captureNs) {
    // The device's thread: copy the frame into a fixed slot and wake the audio queue when no
    // drain is on its way; nothing of the engine is touched here and nothing is allocated.
    if (frameHop_->push(frame, captureNs)) audio_.post(frameHop_->drainTask());
}

void DJEngine::sendFrameOnAudio(std::span<const std::uint8_t> frame, std::uint64_t captureNs) {
    RUN_ON(audio_);
    const auto sent = sendPath_.sendFrame(frame, captureNs, captureRunningForAudio_.load());
    if (!sent) return;
    if (sent->firstSinceConnect) {
        logConnection(ConnectionLogStage::firstAudio, "sent channel=" + std::string(protocol::channelWord(sent->channel)) +
                                                          " seq=" + std::to_string(sent->sequence));
    }
    if (sent->needsLiveUI) postToMain([this, channel = sent->channel] { markLiveAfterSend(channel); });
}

void DJEngine::markLiveAfterSend(protocol::VelvaneChannel channel) {
    RUN_ON(main_);
    (void)channel;
    role_.frameSent();
    publishRole();
}

void DJEngine::startCapture() {
    RUN_ON(main_);
    if (captureRunning_) {
        postToMain([this] { confirmCaptureRunning(); });
        return;
    }
    // While retrying, what the last attempt found stays shown until an attempt succeeds.
    if (captureRetryAttempt_ == 0) {
        state_.permissionMissing = false;
        state_.permissionNeedsRelaunch = false;
        changed(DJStateGroup::capture);
    }
    if (!env_.capture) return;
    const std::uint64_t generation = ++captureStartGeneration_;
    lastCaptureStart_ = generation;
    // Device starts and stops run in order on the capture queue, never two at once.
    captureQueue_.post(alive_.wrap([this, generation] {
        auto started = env_.capture->start();
        postToMain([this, generation, started = std::move(started)] {
            RUN_ON(main_);
            if (generation != captureStartGeneration_) {
                // Stopped meanwhile (and not started again): this start must not keep running.
                if (started && lastCaptureStart_ == generation) stopDevice();
                return;
            }
            if (!started) {
                captureFailed(started.error());
            } else {
                captureStarted();
            }
        });
    }));
}

void DJEngine::stopDevice() {
    RUN_ON(main_);
    if (!env_.capture) return;
    captureQueue_.post(alive_.wrap([this] { env_.capture->stop(); }));
}

void DJEngine::captureStarted() {
    RUN_ON(main_);
    captureRunning_ = true;
    captureRunningForAudio_.store(true);
    state_.permissionMissing = false;
    state_.permissionNeedsRelaunch = false;
    state_.recordingAdvice.clear();
    if (captureRetryAttempt_ > 0) {
        // Back after the run had ended: the alert of that end is no longer true.
        logConnection(ConnectionLogStage::retry, "capture restarted attempt=" + std::to_string(captureRetryAttempt_));
        captureRetryAttempt_ = 0;
        state_.captureAlert.reset();
    }
    role_.captureStarted();
    refreshSendSnapshot();
    changed(DJStateGroup::capture);
    publishRole(true);
}

void DJEngine::captureFailed(const audio::CaptureStartError& error) {
    RUN_ON(main_);
    captureRunning_ = false;
    captureRunningForAudio_.store(false);
    if (error.error == audio::SystemAudioCaptureError::permissionDenied) {
        state_.permissionMissing = true;
        state_.permissionNeedsRelaunch = false;
        state_.recordingAdvice = error.detail;
    } else if (error.error == audio::SystemAudioCaptureError::relaunchRequired) {
        state_.permissionMissing = false;
        state_.permissionNeedsRelaunch = true;
    } else {
        state_.lastError = error.description();
    }
    changed(DJStateGroup::capture);
    role_.captureFailed(captureRetryAttempt_ > 0);
    publishRole(true);
    if (captureRetryAttempt_ > 0) {
        // Retrying after a run ended: the flags say what to do meanwhile; the next attempt follows.
        ++captureRetryAttempt_;
        scheduleCaptureRetry();
    }
}

void DJEngine::confirmCaptureRunning() {
    RUN_ON(main_);
    role_.captureStarted();
    publishRole(true);
}

void DJEngine::stopSafeSource() {
    RUN_ON(main_);
    if (!env_.safeSource) return;
    // After any start still waiting on the capture queue, never before it.
    captureQueue_.post(alive_.wrap([this] { env_.safeSource->stop(); }));
}

void DJEngine::startSafeSource(std::uint64_t generation, std::optional<std::filesystem::path> url) {
    RUN_ON(main_);
    lastSafeSourceStart_ = generation;
    // The start opens and decodes the file first: it may wait on the disk.
    captureQueue_.post(alive_.wrap([this, generation, url = std::move(url)] {
        env_.safeSource->stop();
        if (url) env_.safeSource->setURL(*url);
        auto started = env_.safeSource->start();
        postToMain([this, generation, restart = !url.has_value(), started = std::move(started)] {
            safeSourceStarted(generation, restart, started);
        });
    }));
}

void DJEngine::safeSourceStarted(std::uint64_t generation, bool restart, const platform::Status& started) {
    RUN_ON(main_);
    if (generation != captureStartGeneration_) {
        // Stopped or replaced meanwhile: this run must not keep going, unless a later start of
        // the safe source owns it now.
        if (started && lastSafeSourceStart_ == generation) stopSafeSource();
        return;
    }
    if (!started) {
        // A failed start is a failure: nothing runs and the page says so.
        const std::string& failure = started.error().message;
        captureRunning_ = false;
        captureRunningForAudio_.store(false);
        state_.lastError = failure;
        role_.safeSource(DJRoleMachine::SafeSourceNote::failed);
        publishRole(true);
        logConnection(ConnectionLogStage::error, "Safe source failed " + safeSourceFile_ + " error=" + failure);
        return;
    }
    captureRunning_ = true;
    captureRunningForAudio_.store(true);
    role_.safeSource(restart ? DJRoleMachine::SafeSourceNote::restarted : DJRoleMachine::SafeSourceNote::started);
    publishRole(true);
    if (!restart) logConnection(ConnectionLogStage::retry, "Safe source " + safeSourceFile_);
}

void DJEngine::stopCapture() {
    RUN_ON(main_);
    haltCapture();
    publishRole();
}

void DJEngine::haltCapture() {
    RUN_ON(main_);
    role_.captureStopped();
    ++captureStartGeneration_;
    captureRetryAttempt_ = 0;
    stopDevice();
    stopSafeSource();
    usingSafeSource_ = false;
    captureRunning_ = false;
    captureRunningForAudio_.store(false);
    audio_.post(alive_.wrap([this] { sendPath_.resetEncoderAndSequence(); }));
}

void DJEngine::restartAudio() {
    RUN_ON(main_);
    // Without a seat there is nothing to capture for: a start would put no one on the air.
    if (!role_.mayRestartAudio()) return;
    if (usingSafeSource_) {
        if (env_.safeSource) startSafeSource(++captureStartGeneration_, std::nullopt);
        return;
    }
    // A restart while the start is being retried goes on retrying when it fails too.
    const bool retrying = captureRetryAttempt_ > 0;
    haltCapture();
    if (retrying) {
        captureRetryAttempt_ = 1;
        role_.captureStopped(true);
    }
    publishRole();
    startCapture();
}

void DJEngine::switchToSafeSource() {
    RUN_ON(main_);
    const std::uint64_t generation = ++captureStartGeneration_;
    captureRetryAttempt_ = 0;
    stopDevice();
    captureRunning_ = false;
    captureRunningForAudio_.store(false);
    usingSafeSource_ = true;
    role_.captureStopped();
    const auto url = env_.testAudioURL ? env_.testAudioURL() : std::nullopt;
    if (!url || !env_.safeSource) {
        role_.safeSource(DJRoleMachine::SafeSourceNote::noFile);
        publishRole(true);
        return;
    }
    publishRole();
    safeSourceFile_ = url->filename().string();
    startSafeSource(generation, *url);
}

void DJEngine::setDidSendUserToSettings() {
    RUN_ON(main_);
    didSendUserToSettings_ = true;
}

void DJEngine::recheckPermission() {
    RUN_ON(main_);
    if (!env_.permission) return;
    if (!state_.permissionMissing && !state_.permissionNeedsRelaunch) {
        // The preflight asks the sound server: off the main queue.
        captureQueue_.post(alive_.wrap([this] {
            auto answer = env_.permission->preflight();
            if (answer.access == audio::ScreenCaptureAccess::granted) return;
            postToMain([this, advice = std::move(answer.advice)] {
                RUN_ON(main_);
                state_.permissionMissing = true;
                state_.recordingAdvice = advice;
                changed(DJStateGroup::capture);
            });
        }));
        return;
    }
    const bool restart = state_.phase == DJPhase::live && !usingSafeSource_;
    captureQueue_.post(alive_.wrap([this, restart] {
        auto answer = env_.permission->probe();
        postToMain([this, answer = std::move(answer), restart] { applyPermissionProbe(answer, restart); });
    }));
}

void DJEngine::applyPermissionProbe(const audio::ScreenCaptureProbe& probe, bool restart) {
    RUN_ON(main_);
    // Without access, capture cannot be running: stop it for real, unless the safe source
    // (which needs no access) is what runs.
    const auto noAccess = [this] {
        RUN_ON(main_);
        if (!usingSafeSource_ && captureRunning_) stopCapture();
    };
    switch (probe.access) {
        case audio::ScreenCaptureAccess::missing:
            state_.permissionMissing = true;
            state_.permissionNeedsRelaunch = didSendUserToSettings_;
            state_.recordingAdvice = probe.advice;
            noAccess();
            break;
        case audio::ScreenCaptureAccess::granted: {
            bool doRestart = restart;
            if (!state_.permissionMissing) doRestart = doRestart && state_.permissionNeedsRelaunch;
            state_.permissionMissing = false;
            state_.permissionNeedsRelaunch = false;
            state_.recordingAdvice.clear();
            if (doRestart && !captureRunning_ && !usingSafeSource_) startCapture();
            break;
        }
        case audio::ScreenCaptureAccess::needsRelaunch:
            state_.permissionMissing = false;
            state_.permissionNeedsRelaunch = true;
            noAccess();
            break;
    }
    changed(DJStateGroup::capture);
}

}  // namespace velvane::dj
