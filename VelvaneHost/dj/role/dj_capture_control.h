#pragma once
// DJCaptureControl: the sound a DJ sends, this computer's capture or on request the safe source (a
// looping test file): its starts and stops, the retries of a run that ended by itself (the
// sound server went away), and the recording-access checks. It reports every outcome to its
// observer; the engine turns them into the role's facts and publishes the access values.
//
// Owning queue: main. Device and safe-source starts and stops and the access probes run in
// order on the capture queue (they may block), never two at once; their outcomes come back to
// main, and an outcome of a start that a later stop or start replaced does nothing. Frames go
// from the devices' threads straight to the frame sink given at construction. Every retry
// waits on the main queue's clock.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "audio/core/pcm_frame.h"
#include "dj/role/dj_environment.h"
#include "network/connection_log.h"
#include "platform/sequence_checker.h"
#include "platform/task_queue.h"

namespace velvane::dj {

// What the page shows of recording access; empty once capture starts or access is granted.
struct DJCaptureAccess {
    bool permissionMissing = false;
    bool permissionNeedsRelaunch = false;
    // What the user can do to let this computer's sound be recorded, the host's advice.
    std::string recordingAdvice;
    // The description of the error that ended the last run, until a run starts again.
    std::optional<std::string> captureAlert;

    friend bool operator==(const DJCaptureAccess&, const DJCaptureAccess&) = default;
};

enum class DJCaptureOutcome : std::uint8_t {
    started,      // the device runs (or a start found it running)
    failed,       // a start failed; nothing runs
    retryFailed,  // a start after a run ended failed; the next attempt follows
    ended,        // the running device stopped by itself; the start is retried
    safeSourceStarted,
    safeSourceRestarted,
    safeSourceFailed,  // nothing runs
    noTestAudio,       // the safe source has no file; nothing runs
    accessLost,        // the access check found no access: the device was stopped
};

class DJCaptureObserver {
public:
    virtual ~DJCaptureObserver() = default;
    // Main queue. error: a failure's text for the page's last error, when it has one to show.
    virtual void captureOutcome(DJCaptureOutcome outcome, const std::optional<std::string>& error) = 0;
    virtual void captureAccessChanged() = 0;  // DJCaptureControl::access() changed
    virtual void captureLog(network::ConnectionLogStage stage, std::string detail) = 0;
    // A run ended or was stopped: the next run's frames are numbered from 1 again.
    virtual void captureRunReset() = 0;
};

// The devices the capture drives; the engine owns them.
struct DJCaptureDevices {
    DJCaptureDevice* capture = nullptr;
    DJSafeSource* safeSource = nullptr;
    DJPermissionProbe* permission = nullptr;
    std::function<std::optional<std::filesystem::path>()> testAudioURL;
    std::function<void(std::string_view line)> dayLog;  // any thread
};

class DJCaptureControl {
public:
    DJCaptureControl(platform::TaskQueue& main, platform::TaskQueue& captureQueue, DJCaptureDevices devices,
                     audio::PCMFrameCallback frameSink, DJCaptureObserver& observer);
    ~DJCaptureControl();
    DJCaptureControl(const DJCaptureControl&) = delete;
    DJCaptureControl& operator=(const DJCaptureControl&) = delete;

    // Main queue. Installs the devices' callbacks; once, before the first start.
    void wire();
    [[nodiscard]] const DJCaptureAccess& access() const;
    [[nodiscard]] bool running() const;
    [[nodiscard]] bool retrying() const;  // a run ended by itself and its start is being retried
    [[nodiscard]] bool usingSafeSource() const;
    // Any thread: whether frames of a running capture are to be sent.
    [[nodiscard]] bool runningForAudio() const noexcept { return runningForAudio_.load(); }

    // Main queue. A start while running only confirms the run.
    void start();
    void stop();
    // The device again (or the safe source, when it is what runs); a restart during retries
    // goes on retrying when it fails too.
    void restart();
    void switchToSafeSource();
    void setDidSendUserToSettings();
    // The application became active: without access known missing, a quick check; with it,
    // the full probe, which starts capture again when access came back and restartOnGrant.
    void recheckPermission(bool restartOnGrant);
    // The owner's teardown, once, before the devices go, where the owner is destroyed (main's
    // thread, or the driving thread of a virtual-time loop): no capture-queue work of this
    // object starts from now on, the one already running finishes, and then both devices are
    // stopped on the capture queue. It waits for all of that; nothing works afterwards.
    void close();

private:
    void startDevice();
    void stopDevice();
    void halt();
    void started();
    void failed(const audio::CaptureStartError& error);
    void ended(const std::optional<audio::CaptureStartError>& error);
    void scheduleRetry();
    void startSafeSource(std::uint64_t generation, std::optional<std::filesystem::path> url);
    void stopSafeSource();
    void safeSourceStarted(std::uint64_t generation, bool restart, const platform::Status& result);
    void applyProbe(const audio::ScreenCaptureProbe& probe, bool restart);
    void setAccess(DJCaptureAccess access);
    void setRunning(bool running);
    void postToMain(std::function<void()> fn);

    platform::TaskQueue& main_;
    platform::TaskQueue& captureQueue_;
    const DJCaptureDevices devices_;
    const audio::PCMFrameCallback frameSink_;
    DJCaptureObserver& observer_;
    std::atomic<bool> runningForAudio_{false};  // mirror read by the audio queue

    DJCaptureAccess access_ VELVANE_GUARDED_BY(main_);
    bool running_ VELVANE_GUARDED_BY(main_) = false;
    bool usingSafeSource_ VELVANE_GUARDED_BY(main_) = false;
    bool didSendUserToSettings_ VELVANE_GUARDED_BY(main_) = false;
    std::uint64_t generation_ VELVANE_GUARDED_BY(main_) = 0;  // every start and stop
    std::uint64_t lastDeviceStart_ VELVANE_GUARDED_BY(main_) = 0;
    std::uint64_t lastSafeSourceStart_ VELVANE_GUARDED_BY(main_) = 0;
    // The start being retried after the run ended by itself; 0 when not retrying.
    std::int64_t retryAttempt_ VELVANE_GUARDED_BY(main_) = 0;
    std::string safeSourceFile_ VELVANE_GUARDED_BY(main_);  // the file name, for the log
    platform::SafetyFlag alive_;
};

}  // namespace velvane::dj
