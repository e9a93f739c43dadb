#pragma once
// HostTools: the sync tools panel (resync this computer, recalculate the headphone delay,
// reconnect, restart audio, resync everyone, switch to a safe source, copy diagnostics),
// click mode, the network status line and the party log's export. Click mode's schedule and
// player are ClickMode's (click_mode.h).
//
// Owning queue: main. Opening a file for the safe source runs on the sources queue and posts
// its outcome back while the engine lives. It answers in private the party's turns (the
// network status when a party starts; the click stops with every sound and for live audio)
// and the metrics timer (the network status and discovery).

#include "engine/engine_timers.h"
#include "engine/party_session.h"
#include "engine/support_values.h"
#include "engine/sync_tools_model.h"
#include "network/host_network_callbacks.h"
#include "platform/sequence_checker.h"
#include "protocol/audio_source.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velvane::engine {

class ClickMode;
class EngineCore;
class EngineTestAccess;
class HeadphoneMonitor;
class HostChannels;
class HostGuests;
class HostMonitor;

class HostTools final : public PartyHooks, public EngineTimers::Work {
public:
    struct Parts {
        PartySession& session;
        EngineTimers& timers;
        ClickMode& click;
        HeadphoneMonitor& headphones;
        HostMonitor& monitor;
        HostChannels& channels;
        HostGuests& guests;
    };
    // Registers its hooks and timer work.
    HostTools(EngineCore& core, Parts parts);
    HostTools(const HostTools&) = delete;
    HostTools& operator=(const HostTools&) = delete;

    // --- Sync tools ---
    // Returns true only for copyDiagnostics (the panel then shows "Copied"). None of them sets
    // an error text itself.
    bool performSyncTool(SyncToolsAction action, std::optional<VelvaneChannel> channel = std::nullopt);
    void resyncMyself();
    // Only while live.
    void republishBonjour();
    // One capture restart at a time, however often it is asked for.
    void restartAudio();
    // The safe source to the focused channel, else every streaming channel, else the monitored
    // one. Its file is opened first (sources queue): a file that cannot be read switches
    // nothing and is reported on those channels in the status and lastError.
    void switchToSafeSource();
    // The first test track whose file exists, else the chosen file when it exists.
    [[nodiscard]] std::optional<protocol::VelvaneAudioSource> safeSource() const;
    // The seven-part report to the clipboard (none in the environment: nothing is copied).
    void copyDiagnostics();
    [[nodiscard]] std::string diagnosticsText() const;
    // The party log as the export writes it, dated now.
    [[nodiscard]] std::string partyLogExportText() const;

    // --- Click mode ---
    // One metronome schedule (60 BPM, 240 beats, first beat 2 s ahead) announced to every
    // guest (play state, 5 copies) and played on the local click player. Switches a live
    // engine to click mode first. Local playback runs on the sources queue; its failure shows
    // as "Schedule: …" in lastError while the guests still click.
    void startClick();
    void stopClick();
    [[nodiscard]] std::uint32_t playEpoch() const;
    [[nodiscard]] std::optional<network::HostPlayState> lastPlay() const;

private:
    friend class EngineTestAccess;

    // --- The party's turns and the timers ---
    void partyStarted() override { refreshNetworkStatus(); }
    // A click that plays stops.
    void soundStopping(SoundStop why) override;
    void liveModeStarting() override { stopClick(); }
    // The network status, then discovery.
    void metricsTick() override;

    // The Wi-Fi network, its grade and this computer's IPv4 address in the status.
    void refreshNetworkStatus();
    void finishSafeSourceSwitch(const protocol::VelvaneAudioSource& safe, const std::vector<VelvaneChannel>& targets,
                                const std::optional<std::string>& failure);

    EngineCore& core_;
    platform::TaskQueue& main_;
    PartySession& session_;
    ClickMode& click_;
    HeadphoneMonitor& headphones_;
    HostMonitor& monitor_;
    HostChannels& channels_;
    HostGuests& guests_;
};

}  // namespace velvane::engine
