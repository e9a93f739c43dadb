#include "dj/role/dj_capture_control.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "dj/role/dj_rules.h"

namespace velvane::dj {

using network::ConnectionLogStage;

DJCaptureControl::DJCaptureControl(platform::TaskQueue& main, platform::TaskQueue& captureQueue,
                                   DJCaptureDevices devices, audio::PCMFrameCallback frameSink,
                                   DJCaptureObserver& observer)
    : main_(main),
      captureQueue_(captureQueue),
      devices_(std::move(devices)),
      frameSink_(std::move(frameSink)),
      observer_(observer) {}

DJCaptureControl::~DJCaptureControl() { alive_.invalidate(); }

void DJCaptureControl::close() {
    // A task that found the flag up a moment ago may still be starting or stopping a device:
    // the last stops queue behind it, so no device is used from two threads or after it goes.
    alive_.invalidate();
    captureQueue_.sync([this] {
        if (devices_.capture) devices_.capture->stop();
        if (devices_.safeSource) devices_.safeSource->stop();
    });
}

void DJCaptureControl::postToMain(std::function<void()> fn) { main_.post(alive_.wrap(std::move(fn))); }

const DJCaptureAccess& DJCaptureControl::access() const {
    RUN_ON(main_);
    return access_;
}

bool DJCaptureControl::running() const {
    RUN_ON(main_);
    return running_;
}

bool DJCaptureControl::retrying() const {
    RUN_ON(main_);
    return retryAttempt_ > 0;
}

bool DJCaptureControl::usingSafeSource() const {
    RUN_ON(main_);
    return usingSafeSource_;
}

void DJCaptureControl::setAccess(DJCaptureAccess access) {
    RUN_ON(main_);
    if (access == access_) return;
    access_ = std::move(access);
    observer_.captureAccessChanged();
}

void DJCaptureControl::setRunning(bool running) {
    RUN_ON(main_);
    running_ = running;
    runningForAudio_.store(running);
}

void DJCaptureControl::wire() {
    RUN_ON(main_);
    if (devices_.safeSource) devices_.safeSource->onFrame = frameSink_;
    if (!devices_.capture) return;
    devices_.capture->onFrame = frameSink_;
    devices_.capture->onPermissionDenied = [this] {
        postToMain([this] {
            RUN_ON(main_);
            auto access = access_;
            access.permissionMissing = true;
            access.permissionNeedsRelaunch = false;
            setAccess(std::move(access));
            // While a run goes, the report is its end (a refused start reports this before
            // its failure, with nothing running).
            if (running_) ended(std::nullopt);
        });
    };
    devices_.capture->onNeedsRelaunch = [this] {
        postToMain([this] {
            RUN_ON(main_);
            auto access = access_;
            access.permissionMissing = false;
            access.permissionNeedsRelaunch = true;
            setAccess(std::move(access));
        });
    };
    devices_.capture->onError = [this](const audio::CaptureStartError& error) {
        postToMain([this, error] {
            RUN_ON(main_);
            auto access = access_;
            access.captureAlert = error.description();
            setAccess(std::move(access));
            if (running_) ended(error);
        });
    };
}

void DJCaptureControl::ended(const std::optional<audio::CaptureStartError>& error) {
    RUN_ON(main_);
    // The safe source is not the device: its run is not affected.
    if (!running_ || usingSafeSource_) return;
    ++generation_;
    stopDevice();  // what is left of the run goes before the next start
    setRunning(false);
    observer_.captureRunReset();
    observer_.captureLog(ConnectionLogStage::error,
                         "capture stopped reason=" + (error ? error->description() : std::string("access refused")));
    observer_.captureOutcome(DJCaptureOutcome::ended, std::nullopt);
    retryAttempt_ = 1;
    scheduleRetry();
}

void DJCaptureControl::scheduleRetry() {
    RUN_ON(main_);
    const std::int64_t attempt = retryAttempt_;
    const std::uint64_t generation = generation_;
    // The reconnect's back-off: 0.6, 1.2, 2.4, 4.8 s, then every 8 s while the seat lasts.
    const auto wait = std::chrono::nanoseconds(backoffNs(std::min<std::int64_t>(attempt, kMaxConnectAttempts)));
    main_.postAfter(wait, alive_.wrap([this, attempt, generation] {
        RUN_ON(main_);
        // A stop, a restart, the safe source or another start came first.
        if (attempt != retryAttempt_ || generation != generation_ || running_ || usingSafeSource_) return;
        if (devices_.dayLog) devices_.dayLog("dj capture retry attempt=" + std::to_string(attempt));
        start();
    }));
}

void DJCaptureControl::start() {
    RUN_ON(main_);
    if (running_) {
        postToMain([this] { observer_.captureOutcome(DJCaptureOutcome::started, std::nullopt); });
        return;
    }
    // While retrying, what the last attempt found stays shown until an attempt succeeds.
    if (retryAttempt_ == 0) {
        auto access = access_;
        access.permissionMissing = false;
        access.permissionNeedsRelaunch = false;
        setAccess(std::move(access));
    }
    startDevice();
}

void DJCaptureControl::startDevice() {
    RUN_ON(main_);
    if (!devices_.capture) return;
    const std::uint64_t generation = ++generation_;
    lastDeviceStart_ = generation;
    captureQueue_.post(alive_.wrap([this, generation] {
        auto result = devices_.capture->start();
        postToMain([this, generation, result = std::move(result)] {
            RUN_ON(main_);
            if (generation != generation_) {
                // Stopped meanwhile (and not started again): this start must not keep running.
                if (result && lastDeviceStart_ == generation) stopDevice();
                return;
            }
            if (!result) {
                failed(result.error());
            } else {
                started();
            }
        });
    }));
}

void DJCaptureControl::stopDevice() {
    RUN_ON(main_);
    if (!devices_.capture) return;
    captureQueue_.post(alive_.wrap([this] { devices_.capture->stop(); }));
}

void DJCaptureControl::started() {
    RUN_ON(main_);
    setRunning(true);
    auto access = access_;
    access.permissionMissing = false;
    access.permissionNeedsRelaunch = false;
    access.recordingAdvice.clear();
    if (retryAttempt_ > 0) {
        // Back after the run had ended: the alert of that end is no longer true.
        observer_.captureLog(ConnectionLogStage::retry, "capture restarted attempt=" + std::to_string(retryAttempt_));
        retryAttempt_ = 0;
        access.captureAlert.reset();
    }
    setAccess(std::move(access));
    observer_.captureOutcome(DJCaptureOutcome::started, std::nullopt);
}

void DJCaptureControl::failed(const audio::CaptureStartError& error) {
    RUN_ON(main_);
    setRunning(false);
    auto access = access_;
    std::optional<std::string> shown;
    if (error.error == audio::SystemAudioCaptureError::permissionDenied) {
        access.permissionMissing = true;
        access.permissionNeedsRelaunch = false;
        access.recordingAdvice = error.detail;
    } else if (error.error == audio::SystemAudioCaptureError::relaunchRequired) {
        access.permissionMissing = false;
        access.permissionNeedsRelaunch = true;
    } else {
        shown = error.description();
    }
    setAccess(std::move(access));
    if (retryAttempt_ > 0) {
        // Retrying after a run ended: the access values say what to do meanwhile; the next
        // attempt follows.
        observer_.captureOutcome(DJCaptureOutcome::retryFailed, shown);
        ++retryAttempt_;
        scheduleRetry();
        return;
    }
    observer_.captureOutcome(DJCaptureOutcome::failed, shown);
}

void DJCaptureControl::stopSafeSource() {
    RUN_ON(main_);
    if (!devices_.safeSource) return;
    // After any start still waiting on the capture queue, never before it.
    captureQueue_.post(alive_.wrap([this] { devices_.safeSource->stop(); }));
}

void DJCaptureControl::startSafeSource(std::uint64_t generation, std::optional<std::filesystem::path> url) {
    RUN_ON(main_);
    lastSafeSourceStart_ = generation;
    // The start opens and decodes the file first: it may wait on the disk.
    captureQueue_.post(alive_.wrap([this, generation, url = std::move(url)] {
        devices_.safeSource->stop();
        if (url) devices_.safeSource->setURL(*url);
        auto result = devices_.safeSource->start();
        postToMain([this, generation, restart = !url.has_value(), result = std::move(result)] {
            safeSourceStarted(generation, restart, result);
        });
    }));
}

void DJCaptureControl::safeSourceStarted(std::uint64_t generation, bool restart, const platform::Status& result) {
    RUN_ON(main_);
    if (generation != generation_) {
        // Stopped or replaced meanwhile: this run must not keep going, unless a later start of
        // the safe source owns it now.
        if (result && lastSafeSourceStart_ == generation) stopSafeSource();
        return;
    }
    if (!result) {
        // A failed start is a failure: nothing runs and the page says so.
        const std::string& failure = result.error().message;
        setRunning(false);
        observer_.captureOutcome(DJCaptureOutcome::safeSourceFailed, failure);
        observer_.captureLog(ConnectionLogStage::error, "Safe source failed " + safeSourceFile_ + " error=" + failure);
        return;
    }
    setRunning(true);
    observer_.captureOutcome(restart ? DJCaptureOutcome::safeSourceRestarted : DJCaptureOutcome::safeSourceStarted,
                             std::nullopt);
    if (!restart) observer_.captureLog(ConnectionLogStage::retry, "Safe source " + safeSourceFile_);
}

void DJCaptureControl::halt() {
    RUN_ON(main_);
    ++generation_;
    retryAttempt_ = 0;
    stopDevice();
    stopSafeSource();
    usingSafeSource_ = false;
    setRunning(false);
    observer_.captureRunReset();
}

void DJCaptureControl::stop() { halt(); }

void DJCaptureControl::restart() {
    RUN_ON(main_);
    if (usingSafeSource_) {
        if (devices_.safeSource) startSafeSource(++generation_, std::nullopt);
        return;
    }
    // A restart while the start is being retried goes on retrying when it fails too.
    const bool retrying = retryAttempt_ > 0;
    halt();
    if (retrying) retryAttempt_ = 1;
    start();
}

void DJCaptureControl::switchToSafeSource() {
    RUN_ON(main_);
    const std::uint64_t generation = ++generation_;
    retryAttempt_ = 0;
    stopDevice();
    setRunning(false);
    usingSafeSource_ = true;
    const auto url = devices_.testAudioURL ? devices_.testAudioURL() : std::nullopt;
    if (!url || !devices_.safeSource) {
        observer_.captureOutcome(DJCaptureOutcome::noTestAudio, std::nullopt);
        return;
    }
    safeSourceFile_ = url->filename().string();
    startSafeSource(generation, *url);
}

void DJCaptureControl::setDidSendUserToSettings() {
    RUN_ON(main_);
    didSendUserToSettings_ = true;
}

void DJCaptureControl::recheckPermission(bool restartOnGrant) {
    RUN_ON(main_);
    if (!devices_.permission) return;
    if (!access_.permissionMissing && !access_.permissionNeedsRelaunch) {
        // The preflight asks the sound server: off the main queue.
        captureQueue_.post(alive_.wrap([this] {
            auto answer = devices_.permission->preflight();
            if (answer.access == audio::ScreenCaptureAccess::granted) return;
            postToMain([this, advice = std::move(answer.advice)] {
                RUN_ON(main_);
                auto access = access_;
                access.permissionMissing = true;
                access.recordingAdvice = advice;
                setAccess(std::move(access));
            });
        }));
        return;
    }
    const bool restart = restartOnGrant && !usingSafeSource_;
    captureQueue_.post(alive_.wrap([this, restart] {
        auto answer = devices_.permission->probe();
        postToMain([this, answer = std::move(answer), restart] { applyProbe(answer, restart); });
    }));
}

void DJCaptureControl::applyProbe(const audio::ScreenCaptureProbe& probe, bool restart) {
    RUN_ON(main_);
    auto access = access_;
    // Without access, capture cannot be running: stop it for real, unless the safe source
    // (which needs no access) is what runs.
    bool stopForWantOfAccess = false;
    switch (probe.access) {
        case audio::ScreenCaptureAccess::missing:
            access.permissionMissing = true;
            access.permissionNeedsRelaunch = didSendUserToSettings_;
            access.recordingAdvice = probe.advice;
            stopForWantOfAccess = true;
            break;
        case audio::ScreenCaptureAccess::granted: {
            bool doRestart = restart;
            if (!access.permissionMissing) doRestart = doRestart && access.permissionNeedsRelaunch;
            access.permissionMissing = false;
            access.permissionNeedsRelaunch = false;
            access.recordingAdvice.clear();
            setAccess(std::move(access));
            if (doRestart && !running_ && !usingSafeSource_) start();
            return;
        }
        case audio::ScreenCaptureAccess::needsRelaunch:
            access.permissionMissing = false;
            access.permissionNeedsRelaunch = true;
            stopForWantOfAccess = true;
            break;
    }
    setAccess(std::move(access));
    if (stopForWantOfAccess && !usingSafeSource_ && running_) {
        halt();
        observer_.captureOutcome(DJCaptureOutcome::accessLost, std::nullopt);
    }
}

}  // namespace velvane::dj
