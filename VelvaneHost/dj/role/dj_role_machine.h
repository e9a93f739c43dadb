#pragma once
// DJRoleMachine: the one place that decides what the DJ role says about itself. The engine
// tells it facts as they happen (the link came up, the host acknowledged, granted or ended the
// seat, capture started or stopped, a frame went out, the person paused); it derives the
// published phase, status line, retry caption, link flag and channel from them, so no path
// can put the DJ on the air on its own. Events the person starts (pause, a channel request,
// Restart audio) also learn here whether anything is to be sent or started.
//
// A plain value with no clock and no I/O; the engine owns one on its main queue.

#include <cstdint>
#include <optional>
#include <string>

#include "dj/role/dj_model.h"
#include "protocol/channel.h"
#include "protocol/dj_decision.h"

namespace velvane::dj {

class DJRoleMachine {
public:
    // --- The connection ---
    void started();                         // browsing began (start, manual retry without a party)
    void browse();                          // the seat and the connection were left
    void connecting(std::int64_t attempt);  // a connect attempt begins; 1 is the person's own
    void linkUp();
    void linkDown();
    void helloAcknowledged();
    // The host stopped answering or restarted: true when that loses a seat being waited for
    // or held (a retry follows), false when there is none to lose.
    [[nodiscard]] bool hostLost();
    void seatLost();  // the link failed while asking or seated; a retry follows
    void retryScheduled(std::int64_t attempt);
    void gaveUp();

    // --- The seat ---
    // Granted (approved, or moved while capture was not running): capture starts now.
    void seatGranted(std::optional<protocol::VelvaneChannel> channel);
    // Moved while capture runs: the seat continues on the air.
    void seatMoved(std::optional<protocol::VelvaneChannel> channel);
    void seatEnded(bool kicked, std::optional<protocol::DJDecisionReason> reason);
    // The host's report whether this DJ's channel carries audio.
    void channelLive(bool live);

    // --- Capture ---
    void captureStarted();  // the device runs (a start, or a start that found it running)
    // A start failed; retrying when the run had ended by itself and the start is tried again.
    void captureFailed(bool retrying);
    void captureEnded();  // the run ended by itself; the start is tried again
    // Stopped on purpose; keepRetrying when a Restart audio continues a retry.
    void captureStopped(bool keepRetrying = false);
    void frameSent();  // a frame of the running capture reached the link
    enum class SafeSourceNote : std::uint8_t { started, restarted, failed, noFile };
    void safeSource(SafeSourceNote note);

    // --- The person ---
    void setPaused(bool paused);
    // Whether a request for channel is sent: not for the channel held, not without a seat
    // being asked for or held.
    [[nodiscard]] bool requestChannel(protocol::VelvaneChannel channel);
    // Whether Restart audio may start capture: only while a seat is held.
    [[nodiscard]] bool mayRestartAudio() const noexcept { return stage_ == Stage::seated; }

    // --- Derived ---
    [[nodiscard]] DJPhase phase() const noexcept;
    [[nodiscard]] std::string status() const;
    [[nodiscard]] const std::string& retryingCopy() const noexcept { return retryingCopy_; }
    [[nodiscard]] bool connected() const noexcept { return linkUp_; }
    [[nodiscard]] std::optional<protocol::VelvaneChannel> channel() const noexcept { return channel_; }
    [[nodiscard]] bool seated() const noexcept { return stage_ == Stage::seated; }

    // Writes phase, status, retryingCopy, connected and channel into state; true when any of
    // them differed.
    bool publish(DJEngineState& state) const;

private:
    enum class Stage : std::uint8_t { initial, browse, connecting, acknowledged, seated, lost, denied, kicked };
    enum class CaptureFault : std::uint8_t { none, couldNotStart };

    [[nodiscard]] std::string baseStatus() const;
    [[nodiscard]] DJPhase seatedPhase() const noexcept;
    // A note shown in place of the derived text until that text changes.
    void note(std::string text);
    void clearNote() { note_.reset(); }

    Stage stage_ = Stage::initial;
    bool linkUp_ = false;
    std::string retryingCopy_;
    bool gaveUp_ = false;
    std::optional<protocol::VelvaneChannel> channel_;
    std::optional<protocol::DJDecisionReason> endReason_;
    bool paused_ = false;
    bool captureRunning_ = false;
    bool captureRetrying_ = false;
    CaptureFault captureFault_ = CaptureFault::none;
    // The seat went on the air: capture started on a channel, or a frame of it was sent.
    bool onAir_ = false;
    // The host reported the channel not live after the seat went on the air; until it reports
    // it live again (or grants or moves the seat), whatever this DJ sends.
    bool hostReportsIdle_ = false;
    std::optional<std::string> note_;
    std::string noteOver_;  // the derived text the note was set over
};

}  // namespace velvane::dj
