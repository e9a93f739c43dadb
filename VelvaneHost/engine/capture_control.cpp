/*
 * Runs the system-audio capture by posting slow starts, stops and probes to the sources queue and
 * turning their outcomes into published state on the main queue. Jobs share ownership of the
 * source but hold the control only weakly, so they can finish after it is gone. Each start or
 * restart carries a generation number, and its report is compared with the current one to detect
 * that something newer overtook it. inFlight_ holds back ordinary starts, while restarting_ holds
 * back restarts and stays set until the restart job itself reports.
 */
#include "engine/capture_control.h"

#include "engine/engine_timers.h"
#include "engine/engine_core.h"

namespace velvane::engine {
namespace {

using audio::CaptureStartError;
using audio::SystemAudioCaptureError;

// The stall watchdog's view of the engine's own capture.
class OwnCaptureWatch final : public CaptureWatch {
public:
    explicit OwnCaptureWatch(std::shared_ptr<audio::SystemAudioSource> source) : source_(std::move(source)) {}
    bool isRunning() const override { return source_->capture().isRunning(); }
    platform::HostNanos lastFrameNs() const override { return source_->capture().lastFrameNs(); }
    platform::Status restart() override {
        source_->stop();
        auto status = source_->capture().start();
        if (status.ok()) return {};
        // Only the description survives in this status, so the kind of start error is lost.
        // CaptureControl::restart drives its own source directly and keeps the kind, which
        // applyStartError needs to choose a permission flag.
        return platform::fail(status.error().description());
    }

private:
    const std::shared_ptr<audio::SystemAudioSource> source_;
};

// Null when the environment has no tap factory or the factory yields nothing. The control still
// works then: wiring and stopping do nothing, and a start fails with notRunning.
std::shared_ptr<audio::SystemAudioSource> makeSource(const EngineCore& engine) {
    const auto& env = engine.environment();
    if (!env.makeSystemAudioTap) return nullptr;
    auto tap = env.makeSystemAudioTap();
    if (!tap) return nullptr;
    auto& convert = env.queueFactory.makeQueue("com.corvant.velvane.host.capture.convert",
                                               platform::QueuePriority::userInitiated);
    auto waiter = env.makePacingWaiter ? env.makePacingWaiter() : platform::makeSystemPacingWaiter();
    return std::make_shared<audio::SystemAudioSource>(
        std::make_unique<audio::SystemAudioCapture>(std::move(tap), convert, env.hostClock, std::move(waiter)));
}

std::shared_ptr<CaptureWatch> makeWatch(const EngineCore& engine,
                                        const std::shared_ptr<audio::SystemAudioSource>& source) {
    // The environment's watch takes precedence even when a source exists; restart, by contrast,
    // turns to the watch only when there is no source.
    if (engine.environment().capture) return engine.environment().capture;
    if (source) return std::make_shared<OwnCaptureWatch>(source);
    return nullptr;
}

}  // namespace

// source_ must stay declared before watch_: members are initialised in declaration order, and
// makeWatch reads source_.
CaptureControl::CaptureControl(EngineCore& engine, std::function<void()> reconcileSources)
    : engine_(engine),
      reconcileSources_(std::move(reconcileSources)),
      main_(engine.mainQueue()),
      sources_(engine.queues().sources),
      source_(makeSource(engine)),
      watch_(makeWatch(engine, source_)),
      probe_(engine.environment().probeRecordingAccess) {}

CaptureControl::~CaptureControl() {
    if (!source_) return;
    // Stopping can wait on the sound server, and the capture's end joins its pacer thread.
    sources_.post([source = source_] { source->stop(); });
}

void CaptureControl::wire() {
    RUN_ON(main_);
    if (wired_ || !source_) return;
    wired_ = true;
    const auto weak = engine_.weakTo(*this);
    platform::TaskQueue& main = main_;
    // Carries a callback's edit to the main queue from whichever thread it fired on. The weak
    // pointer is tested again there, because the engine may end while the task waits in the queue.
    auto onMain = [weak, &main](std::function<void(EngineCore&)> fn) {
        if (weak.expired()) return;  // the main queue may be gone with the engine
        main.post([weak, fn = std::move(fn)] {
            if (auto self = weak.lock()) fn(self->engine_);
        });
    };
    auto& capture = source_->capture();
    capture.onPermissionDenied = [onMain] {
        onMain([](EngineCore& engine) {
            engine.edit(StateGroup::channels, [](HostPublishedState& s) {
                // The two permission flags are written together so that only one of them is true:
                // each calls for a different remedy.
                s.channels.permissionMissing = true;
                s.channels.permissionNeedsRelaunch = false;
                s.channels.systemCaptureRunning = false;
            });
        });
    };
    capture.onNeedsRelaunch = [onMain] {
        onMain([](EngineCore& engine) {
            engine.edit(StateGroup::channels, [](HostPublishedState& s) {
                s.channels.permissionMissing = false;
                s.channels.permissionNeedsRelaunch = true;
                s.channels.systemCaptureRunning = false;
            });
        });
    };
}

// Leaves inFlight_ and generation_ alone, so a start already on its way still reports normally.
// With none in flight, the next reconcile that wants the capture starts it again, because
// systemCaptureRunning is now false.
void CaptureControl::stopped(const audio::SourceError& error) {
    RUN_ON(main_);
    const std::string text = error.description();
    engine_.edit(StateGroup::status, [&](HostPublishedState& s) {
        s.status.lastError = text;
        s.status.captureAlert = kCaptureStoppedPrefix + text;
    });
    engine_.edit(StateGroup::channels, [](HostPublishedState& s) { s.channels.systemCaptureRunning = false; });
}

void CaptureControl::reconcile(bool wanted) {
    RUN_ON(main_);
    const bool running = engine_.state().channels.systemCaptureRunning;
    if (wanted) {
        if (!running && inFlight_ == Flight::none) startCapture();
        return;
    }
    // An unfinished start must be stopped too. systemCaptureRunning stays false until its report
    // arrives, so testing that flag alone would let the start complete and leave an unwanted
    // capture running.
    if (running || inFlight_ != Flight::none) {
        // Behind any start on the serial sources queue, so the capture ends stopped.
        postStop();
        if (running) {
            engine_.edit(StateGroup::channels, [](HostPublishedState& s) { s.channels.systemCaptureRunning = false; });
        }
    }
}

void CaptureControl::startCapture() {
    RUN_ON(main_);
    // Cleared ahead of the outcome: a start that fails on permission sets the right flag again
    // through applyStartError. recordingAdvice stays until a start succeeds or a probe grants
    // access.
    engine_.edit(StateGroup::channels, [](HostPublishedState& s) {
        s.channels.permissionMissing = false;
        s.channels.permissionNeedsRelaunch = false;
    });
    // The callbacks must be in place before the job is posted, since the capture can start on the
    // sources queue at once.
    wire();
    post(Flight::start, [source = source_]() -> StartStatus {
        if (!source) return platform::fail(CaptureStartError{SystemAudioCaptureError::notRunning, {}});
        return source->capture().start();
    });
}

bool CaptureControl::restart(CaptureRestart why) {
    RUN_ON(main_);
    // inFlight_ cannot serve as this guard: postStop sets it to none while the restart job may
    // still be queued or running.
    if (restarting_) return false;
    restarting_ = true;
    restartWhy_ = why;
    wire();
    post(Flight::restart, [source = source_, watch = watch_]() -> StartStatus {
        if (source) {
            source->stop();
            return source->capture().start();
        }
        if (!watch) return platform::fail(CaptureStartError{SystemAudioCaptureError::notRunning, {}});
        auto status = watch->restart();
        if (status.ok()) return {};
        // A watch reports text only, so the error has no kind and applyStartError puts it in
        // lastError without touching the permission flags.
        return platform::fail(CaptureStartError{std::nullopt, status.error().message});
    });
    return true;
}

void CaptureControl::post(Flight kind, std::function<StartStatus()> job) {
    RUN_ON(main_);
    inFlight_ = kind;
    // The job keeps the number it was posted with. If a start gets 5 and a stop then moves the
    // counter to 6, the start's report finds 5 against 6 and is treated as overtaken.
    const auto generation = ++generation_;
    const auto weak = engine_.weakTo(*this);
    platform::TaskQueue& main = main_;
    sources_.post([job = std::move(job), weak, &main, kind, generation] {
        auto outcome = job();
        if (weak.expired()) return;  // the main queue may be gone with the engine
        main.post([weak, kind, generation, outcome = std::move(outcome)] {
            if (auto self = weak.lock()) self->reported(kind, generation, outcome);
        });
    });
}

void CaptureControl::reported(Flight kind, std::uint64_t generation, const StartStatus& outcome) {
    RUN_ON(main_);
    // Cleared before the generation test, because an overtaken restart has finished as well; left
    // set, it would make every later restart refuse.
    if (kind == Flight::restart) restarting_ = false;
    if (generation != generation_) {
        // A stop posted after this start (or restart) has been carried out behind it: the
        // flags stay as the stop left them, and the channels may want the capture again.
        reconcileSources_();
        return;
    }
    inFlight_ = Flight::none;
    if (kind == Flight::start) {
        if (outcome.ok()) {
            started();
        } else {
            startFailed(outcome.error());
        }
    } else if (outcome.ok()) {
        engine_.edit(StateGroup::channels, [](HostPublishedState& s) { s.channels.systemCaptureRunning = true; });
        const char* alert =
            restartWhy_ == CaptureRestart::afterStall ? kCaptureRestartedAlert : kCaptureRestartedOnRequestAlert;
        engine_.edit(StateGroup::status, [&](HostPublishedState& s) { s.status.captureAlert = alert; });
    } else {
        engine_.edit(StateGroup::channels, [](HostPublishedState& s) { s.channels.systemCaptureRunning = false; });
        // This sets a permission flag or lastError according to the kind of error; the alert below
        // is written in either case.
        applyStartError(outcome.error());
        engine_.edit(StateGroup::status, [&](HostPublishedState& s) {
            s.status.captureAlert = kCaptureRestartFailedPrefix + outcome.error().description();
        });
    }
}

void CaptureControl::started() {
    RUN_ON(main_);
    engine_.edit(StateGroup::channels, [](HostPublishedState& s) {
        s.channels.systemCaptureRunning = true;
        s.channels.permissionMissing = false;
        s.channels.permissionNeedsRelaunch = false;
        s.channels.recordingAdvice.clear();
    });
    // A successful start removes any earlier stop, stall or restart alert, whereas a successful
    // restart replaces it with its own message.
    engine_.edit(StateGroup::status, [](HostPublishedState& s) { s.status.captureAlert.reset(); });
}

void CaptureControl::startFailed(const CaptureStartError& error) {
    RUN_ON(main_);
    engine_.edit(StateGroup::channels, [](HostPublishedState& s) { s.channels.systemCaptureRunning = false; });
    applyStartError(error);
}

// Only a denial passes its detail on as recordingAdvice. An error of another kind, or of none,
// leaves the permission flags as they are.
void CaptureControl::applyStartError(const CaptureStartError& error) {
    RUN_ON(main_);
    if (error.error == SystemAudioCaptureError::permissionDenied) {
        engine_.edit(StateGroup::channels, [&](HostPublishedState& s) {
            s.channels.permissionMissing = true;
            s.channels.permissionNeedsRelaunch = false;
            s.channels.recordingAdvice = error.detail;
        });
    } else if (error.error == SystemAudioCaptureError::relaunchRequired) {
        engine_.edit(StateGroup::channels, [](HostPublishedState& s) {
            s.channels.permissionMissing = false;
            s.channels.permissionNeedsRelaunch = true;
        });
    } else {
        engine_.edit(StateGroup::status, [&](HostPublishedState& s) { s.status.lastError = error.description(); });
    }
}

void CaptureControl::postStop() {
    RUN_ON(main_);
    // The bump makes any report still on its way stale. With inFlight_ back at none, a new start
    // can be posted right away and runs behind this stop on the serial queue.
    ++generation_;
    inFlight_ = Flight::none;
    if (source_) sources_.post([source = source_] { source->stop(); });
}

void CaptureControl::recheckPermission(bool startIfWanted) {
    RUN_ON(main_);
    const auto& channels = engine_.state().channels;
    const bool blocked = channels.permissionMissing || channels.permissionNeedsRelaunch;
    if (!probe_) {
        // Without a probe, access counts as granted: the flags clear at once, and a capture that
        // was blocked starts if it is wanted.
        applyAccess({audio::ScreenCaptureAccess::granted, {}}, startIfWanted && blocked);
        return;
    }
    // Asking the sound server can take seconds.
    const auto weak = engine_.weakTo(*this);
    platform::TaskQueue& main = main_;
    sources_.post([probe = probe_, weak, &main, blocked, startIfWanted] {
        auto answer = probe();
        if (weak.expired()) return;
        main.post([weak, blocked, startIfWanted, answer = std::move(answer)] {
            auto self = weak.lock();
            if (!self) return;
            // The blocked state from the time of the request decides how the answer is used. If
            // nothing was blocked then, a granted answer changes nothing and starts nothing.
            if (blocked) {
                self->applyAccess(answer, startIfWanted);
            } else if (answer.access != audio::ScreenCaptureAccess::granted) {
                // The quick check: a "no" only marks the permission missing.
                self->engine_.edit(StateGroup::channels, [&](HostPublishedState& s) {
                    s.channels.permissionMissing = true;
                    s.channels.recordingAdvice = answer.advice;
                });
            }
        });
    });
}

void CaptureControl::applyAccess(const audio::ScreenCaptureProbe& probe, bool startIfWanted) {
    RUN_ON(main_);
    switch (probe.access) {
    case audio::ScreenCaptureAccess::missing:
        // No relaunch ever helps here: the advice says what to start instead.
        engine_.edit(StateGroup::channels, [&](HostPublishedState& s) {
            s.channels.permissionMissing = true;
            s.channels.permissionNeedsRelaunch = false;
            s.channels.systemCaptureRunning = false;
            s.channels.recordingAdvice = probe.advice;
        });
        return;
    case audio::ScreenCaptureAccess::needsRelaunch:
        engine_.edit(StateGroup::channels, [](HostPublishedState& s) {
            s.channels.permissionMissing = false;
            s.channels.permissionNeedsRelaunch = true;
            s.channels.systemCaptureRunning = false;
        });
        return;
    case audio::ScreenCaptureAccess::granted:
        break;
    }
    const auto& channels = engine_.state().channels;
    // Must be read before the edit below clears both flags; read afterwards it would be false and
    // no start would follow.
    const bool wasBlocked = channels.permissionMissing || channels.permissionNeedsRelaunch;
    engine_.edit(StateGroup::channels, [](HostPublishedState& s) {
        s.channels.permissionMissing = false;
        s.channels.permissionNeedsRelaunch = false;
        s.channels.recordingAdvice.clear();
    });
    // The state is read afresh because a probe's answer arrives late: a capture that is running by
    // now, or has a start or restart in flight, must not be started a second time.
    if (startIfWanted && wasBlocked && !engine_.state().channels.systemCaptureRunning &&
        inFlight_ == Flight::none) {
        startCapture();
    }
}

void CaptureControl::checkStall(bool streamsSystem) {
    RUN_ON(main_);
    if (!streamsSystem || !watch_) return;
    // Either sign of a running capture is enough to go on; with neither, silence is expected and
    // is no stall.
    if (!engine_.state().channels.systemCaptureRunning && !watch_->isRunning()) return;
    const auto last = watch_->lastFrameNs();
    // A last frame time of 0 never counts as a stall. The limit is exclusive: a frame at 10 s is
    // still in time at exactly 12 s, and stalls one nanosecond later.
    if (last == 0 || engine_.environment().hostClock.nowNs() - last <= 2'000'000'000ull) return;
    // Published before the restart is posted, so the alert shows while it runs; the report then
    // replaces it unless a stop overtook the restart. If a restart is already running, the call
    // below does nothing and only this alert is written.
    engine_.edit(StateGroup::status, [](HostPublishedState& s) { s.status.captureAlert = kCaptureStallAlert; });
    (void)restart(CaptureRestart::afterStall);
}


}  // namespace velvane::engine
