#pragma once
// HostMonitor: the headphone monitor's controls: which channel this computer hears, its mute
// and solo toggles, the spectrum a channel page draws, and the monitor player's start, stop
// and delay measurement (the player itself is HeadphoneMonitor's, headphone_monitor.h). The
// toggles never monitor or solo a channel that plays this computer's audio
// (monitorBlockedReason gives the text the control shows instead).
//
// Owning queue: main, unless a method says otherwise. It answers in private what the channels
// ask of the monitor (ChannelMonitorPort), the monitor player's device changes (its
// recalculation is public: the window asks for it too) and the party's turns (the player stops
// with every sound).

#include "engine/headphone_monitor.h"
#include "engine/host_channels.h"
#include "engine/party_session.h"
#include "engine/published_state.h"
#include "engine/support_values.h"
#include "platform/sequence_checker.h"

#include <memory>
#include <optional>
#include <string_view>

namespace velvane::audio {
class HostMonitorPlayer;
class PlaybackSpectrum;
}  // namespace velvane::audio

namespace velvane::engine {

class EngineCore;
class EngineTestAccess;
class SendPath;

class HostMonitor final : public ChannelMonitorPort, public HeadphoneMonitor::Host, public PartyHooks {
public:
    // Registers its hooks.
    HostMonitor(EngineCore& core, PartySession& session, HeadphoneMonitor& monitor, HostChannels& channels,
                std::shared_ptr<SendPath> sendPath);
    HostMonitor(const HostMonitor&) = delete;
    HostMonitor& operator=(const HostMonitor&) = delete;

    void selectMonitorChannel(VelvaneChannel channel);
    [[nodiscard]] std::optional<std::string_view> monitorBlockedReason(VelvaneChannel channel) const;
    [[nodiscard]] std::optional<VelvaneChannel> monitoredChannel() const;
    [[nodiscard]] bool isMonitoringOtherChannel(VelvaneChannel channel) const;
    void toggleMonitor(VelvaneChannel channel);
    [[nodiscard]] bool isMonitorMuted(VelvaneChannel channel) const;
    void toggleMonitorMute(VelvaneChannel channel);
    [[nodiscard]] bool isMonitorSoloed(VelvaneChannel channel) const;
    void toggleMonitorSolo(VelvaneChannel channel);
    [[nodiscard]] bool monitorInUse() const;
    // What a channel page draws: the monitor's own spectrum (what this computer plays) while
    // the channel is heard, else the channel's (a new empty one when there is none).
    [[nodiscard]] std::shared_ptr<audio::PlaybackSpectrum> spectrum(VelvaneChannel channel) const;
    // While the monitor is on: starts the player on the sources queue; "Monitor: …" in
    // lastError when it cannot; measures the listener delay the first time and whenever the
    // output's latency moved by more than 0.05 ms.
    void startMonitor() override;
    // Measures the output's latency and device name on the sources queue (monitor on or off);
    // also when the output device changed.
    void recalculateHeadphoneDelay() override;
    // Any queue: the headphone monitor's player; none before preparation or without an output.
    [[nodiscard]] std::shared_ptr<audio::HostMonitorPlayer> monitorPlayer() const override;
    // Audio queue: the monitor plays this channel now.
    [[nodiscard]] bool monitorHears(VelvaneChannel channel) const;

private:
    friend class EngineTestAccess;

    // The heard channel switched to this computer's audio: the monitor goes off, silently.
    void monitorAutoOff(VelvaneChannel channel) override;
    // Stops the player (not the monitor setting): every sound stops (party end, new party,
    // click mode).
    void soundStopping(SoundStop) override { stopMonitorPlayer(); }
    void stopMonitorPlayer();

    EngineCore& core_;
    platform::TaskQueue& main_;
    HeadphoneMonitor& monitor_;
    HostChannels& channels_;
    const std::shared_ptr<SendPath> sendPath_;
};

}  // namespace velvane::engine
