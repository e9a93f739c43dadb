#pragma once
// DJEngineCore: what every area of the DJ engine shares, and nothing else: the environment
// with its queues and clocks, the DJ's id, the published state and its observers, the role
// machine that alone derives the seat's phase and status, the send snapshot, the clock
// estimator, the level meter, the connection log, and the engine's lifetime for posted work.
// An area takes `DJEngineCore&` and, for what it needs of another area, that area's class or
// a narrow interface of its own; no area knows the engine itself.
//
// Owning queue: main, unless a method says otherwise. Made first and destroyed last by the
// engine. Posted work is wrapped by wrap(): it does nothing once the engine began to go.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/core/playback_spectrum.h"
#include "dj/role/clock_sync_estimator.h"
#include "dj/role/dj_environment.h"
#include "dj/role/dj_model.h"
#include "dj/role/dj_role_machine.h"
#include "dj/role/dj_send_snapshot.h"
#include "platform/sequence_checker.h"
#include "platform/task_queue.h"
#include "protocol/channel.h"
#include "protocol/uuid.h"

namespace velvane::dj {

inline constexpr const char* kDJNetQueueLabel = "com.corvant.velvane.dj.net";
inline constexpr const char* kDJAudioQueueLabel = "com.corvant.velvane.dj.audio";
inline constexpr const char* kDJCaptureQueueLabel = "com.corvant.velvane.dj.capture";
inline constexpr const char* kDJProbeQueueLabel = "com.corvant.velvane.dj.probe";

// Told on the main queue whenever the role group is published, with what the link's own
// rules (hello repeats, the handshake and silence watches) need to know of it.
class DJRoleMirror {
public:
    virtual ~DJRoleMirror() = default;
    virtual void roleChanged(DJPhase phase, bool hasChannel, std::string helloName) = 0;
};

// The codec and bitrate the host asked for, as frames are encoded.
struct DJStreamFormat {
    protocol::VelvaneCodec codec = protocol::VelvaneCodec::opus;
    std::int64_t bitrate = 144000;
};

class DJEngineCore {
public:
    explicit DJEngineCore(DJEnvironment environment);
    DJEngineCore(const DJEngineCore&) = delete;
    DJEngineCore& operator=(const DJEngineCore&) = delete;

    // --- Environment (any queue) ---
    [[nodiscard]] const DJEnvironment& environment() const noexcept { return env_; }
    [[nodiscard]] platform::TaskQueue& mainQueue() const noexcept { return main_; }
    [[nodiscard]] platform::TaskQueue& netQueue() const noexcept { return net_; }
    [[nodiscard]] platform::TaskQueue& audioQueue() const noexcept { return audio_; }
    [[nodiscard]] platform::TaskQueue& captureQueue() const noexcept { return capture_; }
    [[nodiscard]] platform::TaskQueue& probeQueue() const noexcept { return probe_; }
    [[nodiscard]] const platform::HostClock& clock() const noexcept { return clock_; }
    [[nodiscard]] const platform::WallClock& wallClock() const noexcept { return wall_; }
    [[nodiscard]] const protocol::Uuid& djID() const noexcept { return djID_; }
    // The network check's queries, used on the probe queue only; none in some tests.
    [[nodiscard]] const std::shared_ptr<DJNetworkProbe>& networkProbe() const noexcept { return networkProbe_; }
    // The display name as the host is told it: cleaned, the machine's name when empty.
    [[nodiscard]] std::string cleanName(const std::string& name) const;

    // --- Shared between queues through their own locks (any queue) ---
    [[nodiscard]] ClockSyncEstimator& estimator() noexcept { return estimator_; }
    [[nodiscard]] const ClockSyncEstimator& estimator() const noexcept { return estimator_; }
    [[nodiscard]] DJSendGate& gate() noexcept { return gate_; }
    [[nodiscard]] const DJSendGate& gate() const noexcept { return gate_; }
    [[nodiscard]] const std::shared_ptr<audio::PlaybackSpectrum>& spectrum() const noexcept { return spectrum_; }

    // --- Published state ---
    [[nodiscard]] const DJEngineState& state() const;
    // The fields of one group are written here, then changed(group) tells the observers. The
    // role machine's fields (phase, status, retryingCopy, connected, channel) are written by
    // publishRole() alone.
    [[nodiscard]] DJEngineState& edit();
    void changed(DJStateGroup group);
    void addObserver(DJEngineObserver* observer);
    void removeObserver(DJEngineObserver* observer);
    // Once, while the engine is made.
    void setRoleMirror(DJRoleMirror* mirror);

    // --- The role ---
    [[nodiscard]] DJRoleMachine& role();
    // Publishes what the role machine derives now; observers hear the role group when it
    // differs, or always when other fields of the group changed too (groupChanged).
    void publishRole(bool groupChanged = false);
    // The send snapshot follows the role, the pause, the gain and the stream format.
    void refreshSendSnapshot();
    [[nodiscard]] const DJStreamFormat& streamFormat() const;
    void setStreamFormat(DJStreamFormat format);

    // --- Sessions ---
    // Every connect and every leave begins a new session; what the net queue learnt in an
    // earlier one (a decision read just before the person left) is not applied.
    std::uint64_t beginSession();
    // Any queue: runs fn on main only while `session` is still the current one.
    void postToSession(std::uint64_t session, std::function<void()> fn);

    // --- Logs and lifetime ---
    // Any queue: a line of the day log ("dj " is not added).
    void dayLog(const std::string& line) const;
    // Any queue: a connection event for the day log and (posted) the published log.
    void logConnection(network::ConnectionLogStage stage, std::string detail);
    // Any queue: fn, doing nothing once the engine began to go.
    template <class Fn>
    [[nodiscard]] platform::Task wrap(Fn fn) const {
        return alive_.wrap(std::move(fn));
    }
    void postToMain(std::function<void()> fn) { main_.post(wrap(std::move(fn))); }
    // Main queue, first thing in the engine's destructor: posted work does nothing from now on.
    void retire() noexcept { alive_.invalidate(); }

private:
    DJEnvironment env_;
    platform::TaskQueue& main_;
    platform::TaskQueue& net_;
    platform::TaskQueue& audio_;
    platform::TaskQueue& capture_;
    platform::TaskQueue& probe_;
    const platform::HostClock& clock_;
    const platform::WallClock& wall_;
    const protocol::Uuid djID_;
    const std::shared_ptr<DJNetworkProbe> networkProbe_;

    ClockSyncEstimator estimator_;
    DJSendGate gate_;
    const std::shared_ptr<audio::PlaybackSpectrum> spectrum_;

    DJEngineState state_ VELVANE_GUARDED_BY(main_);
    // Alone decides the published phase, status, retry caption, link flag and channel.
    DJRoleMachine role_ VELVANE_GUARDED_BY(main_);
    DJStreamFormat format_ VELVANE_GUARDED_BY(main_);
    std::vector<DJEngineObserver*> observers_ VELVANE_GUARDED_BY(main_);
    DJRoleMirror* roleMirror_ = nullptr;  // set once while the engine is made, then read on main
    std::uint64_t session_ VELVANE_GUARDED_BY(main_) = 0;
    platform::SafetyFlag alive_;
};

}  // namespace velvane::dj
