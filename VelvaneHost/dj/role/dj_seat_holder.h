#pragma once
// DJSeatHolder: the seat this DJ asks for and holds: the host's decisions (approved, reassigned,
// denied, ended), whether its channel carries audio, the stream format it asks for, the
// person's channel controls (pause, now playing, another channel, song requests accepted), and
// the capture that feeds the seat (DJCaptureControl), whose outcomes become the role's facts.
// Every request to the host is one datagram sent once.
//
// Owning queue: main.

#include <cstdint>
#include <optional>
#include <string>

#include "dj/role/dj_capture_control.h"
#include "dj/role/dj_engine_core.h"
#include "dj/role/dj_intake.h"
#include "dj/role/dj_link.h"
#include "dj/role/dj_sending.h"
#include "protocol/dj_decision.h"
#include "protocol/dj_wire.h"

namespace velvane::dj {

class DJSeatHolder final : public DJSeatMessages, private DJCaptureObserver {
public:
    DJSeatHolder(DJEngineCore& core, DJLink& link, DJSending& sending);
    DJSeatHolder(const DJSeatHolder&) = delete;
    DJSeatHolder& operator=(const DJSeatHolder&) = delete;

    // Once, at the engine's first start.
    void wire();
    [[nodiscard]] const DJCaptureControl& capture() const { return capture_; }

    // --- Channel controls ---
    void togglePause();
    void commitNowPlaying();
    void requestChannel(protocol::VelvaneChannel channel);
    void setAcceptingRequests(bool accepting);

    // --- Capture ---
    void startCapture();
    void stopCapture();
    void restartAudio();
    void switchToSafeSource();
    void recheckPermission();  // the application became active
    void setDidSendUserToSettings();
    // Stops every capture for good without publishing (the caller publishes the new role).
    void halt();
    // The seat was left: the controls start afresh (the caller publishes).
    void left();
    // The engine's teardown: the capture's devices stop behind the work already running on the
    // capture queue (see DJCaptureControl::close).
    void close() { capture_.close(); }

    // DJSeatMessages.
    void decision(protocol::DJDecisionStatus status, std::optional<protocol::VelvaneChannel> channel,
                  std::optional<protocol::DJDecisionReason> reason,
                  std::optional<protocol::VelvaneStreamConfig> config) override;
    void channelsLive(std::uint8_t liveMask, std::uint8_t acceptingMask) override;
    void channelReported(std::uint8_t channel, bool live) override;
    void streamConfig(const protocol::VelvaneStreamConfig& config) override;

private:
    // A seat granted ("approved" or "reassigned" in the log) whose capture starts now.
    void beginSeat(std::optional<protocol::VelvaneChannel> channel,
                   const std::optional<protocol::VelvaneStreamConfig>& config, const char* verb);
    void endSeat(bool kicked, std::optional<protocol::DJDecisionReason> reason);
    void sendControl(protocol::DJControlKind kind, std::uint8_t channel, std::uint8_t flag, std::string text);

    // DJCaptureObserver.
    void captureOutcome(DJCaptureOutcome outcome, const std::optional<std::string>& error) override;
    void captureAccessChanged() override;
    void captureLog(network::ConnectionLogStage stage, std::string detail) override;
    void captureRunReset() override;

    DJEngineCore& core_;
    platform::TaskQueue& main_;
    DJLink& link_;
    DJSending& sending_;
    DJCaptureControl capture_;
};

}  // namespace velvane::dj
