#pragma once
// CaptureControl: the system-audio capture as the engine runs it. Part of the host engine (the
// channel sources); owned by the main queue.
//
// Starting, stopping and restarting the capture, and asking the sound server whether system
// audio can be recorded at all, each take up to a few seconds when the server stalls: they run
// on the engine's sources queue, in posting order, and post their outcome back to the main
// queue, where the published flags change (systemCaptureRunning, permissionMissing,
// permissionNeedsRelaunch, recordingAdvice, captureAlert, lastError).
//
// One capture stream at a time: while a start (or restart) is on its way, a reconciliation
// that wants the capture starts nothing more; a reconciliation that no longer wants it posts a
// stop behind the start, and the start's late report is then ignored. Every report reconciles
// the capture again against the channels as they are by then.
//
// The stall watchdog watches the injected CaptureWatch when the environment gives one, else
// the engine's own capture. At most one restart runs at a time.

#include "audio/capture/recording_access.h"
#include "audio/capture/system_audio_capture.h"
#include "audio/capture/system_audio_source.h"
#include "engine/engine_environment.h"
#include "platform/sequence_checker.h"
#include "platform/status.h"
#include "platform/task_queue.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace velvane::engine {

class EngineCore;

inline constexpr const char* kCaptureStoppedPrefix = "Capture stopped: ";
inline constexpr const char* kCaptureRestartFailedPrefix = "Capture restart failed: ";
// A restart the host user asked for ("Restart audio"), and one asked for while no channel
// plays this computer's audio, when there is nothing to restart.
inline constexpr const char* kCaptureRestartedOnRequestAlert = "Capture restarted.";
inline constexpr const char* kNothingToRestartAlert =
    "Nothing to restart: no channel plays this computer\u2019s audio.";

// Why the capture restarts: the stall watchdog found it silent, or the host user asked.
enum class CaptureRestart { afterStall, requested };

class CaptureControl {
public:
    // Builds the capture from the environment's tap (none: no capture); starts nothing.
    // `reconcileSources`: the channel sources run what the channels want again (main queue).
    CaptureControl(EngineCore& engine, std::function<void()> reconcileSources);
    // The capture is stopped and let go on the sources queue, never on the main queue.
    ~CaptureControl();
    CaptureControl(const CaptureControl&) = delete;
    CaptureControl& operator=(const CaptureControl&) = delete;

    // Main queue, once before the first start: the capture's permission callbacks (its frames
    // and errors are the source's: ChannelSources wires those).
    void wire();
    // Main queue: the capture stopped by itself (the source's error).
    void stopped(const audio::SourceError& error);

    // Main queue: brings the capture in line with whether a streaming channel plays system audio.
    void reconcile(bool wanted);
    // Main queue: clears the permission flags and posts a start (its callers check the flags).
    void startCapture();
    // Main queue: the application became active. With no blocked state the quick check runs
    // (a "no" only marks the permission missing); otherwise the probe, then applyAccess.
    void recheckPermission(bool startIfWanted);
    // Main queue: a probe's answer.
    void applyAccess(const audio::ScreenCaptureProbe& probe, bool startIfWanted);

    // Main queue: the watchdog's capture step (stall over 2 s: the alert and one restart).
    void checkStall(bool streamsSystem);
    // Main queue: stops and starts the capture again; false (nothing done) while one runs.
    // Its success alert says why it ran: after a stall, or on request.
    bool restart(CaptureRestart why);

    [[nodiscard]] bool restarting() const {
        RUN_ON(main_);
        return restarting_;
    }
    [[nodiscard]] bool startInFlight() const {
        RUN_ON(main_);
        return inFlight_ != Flight::none;
    }
    // The capture as a paced source; none without a tap.
    [[nodiscard]] const std::shared_ptr<audio::SystemAudioSource>& source() const noexcept { return source_; }
    // The engine's own capture (the source's); none without a tap.
    [[nodiscard]] audio::SystemAudioCapture* capture() const noexcept { return source_ ? &source_->capture() : nullptr; }

private:
    enum class Flight { none, start, restart };
    using StartStatus = platform::BasicStatus<audio::CaptureStartError>;

    // Posts job (which returns the outcome) to the sources queue; the outcome comes back to
    // reported() on the main queue.
    void post(Flight kind, std::function<StartStatus()> job);
    void reported(Flight kind, std::uint64_t generation, const StartStatus& outcome);
    void started();
    void startFailed(const audio::CaptureStartError& error);
    // The permission flags or lastError for a failed start or restart, as its kind says.
    void applyStartError(const audio::CaptureStartError& error);
    void postStop();

    EngineCore& engine_;
    const std::function<void()> reconcileSources_;
    platform::TaskQueue& main_;
    platform::TaskQueue& sources_;
    // The capture's owner. Shared with the jobs on the sources queue, where the last reference
    // drops.
    const std::shared_ptr<audio::SystemAudioSource> source_;
    // What the stall watchdog reads: the environment's, else one over source_.
    const std::shared_ptr<CaptureWatch> watch_;
    std::function<audio::ScreenCaptureProbe()> probe_;

    bool wired_ VELVANE_GUARDED_BY(main_) = false;
    Flight inFlight_ VELVANE_GUARDED_BY(main_) = Flight::none;
    bool restarting_ VELVANE_GUARDED_BY(main_) = false;
    CaptureRestart restartWhy_ VELVANE_GUARDED_BY(main_) = CaptureRestart::afterStall;
    // Bumped by every posted start, restart and stop: a report of an older generation was
    // overtaken by a stop and changes no flag.
    std::uint64_t generation_ VELVANE_GUARDED_BY(main_) = 0;
};

}  // namespace velvane::engine
