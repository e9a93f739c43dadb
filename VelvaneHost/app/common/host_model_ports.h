#pragma once
// What the host window's models need of the host engine: its published state with the
// observer list, the operations the window calls per area (host_commands.h), and a channel's
// controls. The engine port below serves them all from a live HostEngine; tests serve them
// from fixtures without one.
//
// Owning queue: main, like the engine's published state. Every call runs there.

#include "app/common/host_commands.h"
#include "dj/host/start_channel_chooser.h"
#include "engine/published_state.h"
#include "engine/sync_tools_model.h"
#include "extras/party_superlatives.h"
#include "extras/song_request_item.h"
#include "platform/clock.h"
#include "protocol/channel.h"
#include "protocol/uuid.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velvane::audio {
class PlaybackSpectrum;
}

namespace velvane::engine {
class HostEngine;
}

namespace velvane::app {

class HostStateSource {
public:
    virtual ~HostStateSource() = default;
    [[nodiscard]] virtual const engine::HostPublishedState& state() const = 0;
    // The observer is told on the main queue, after each edit, which group changed; it must
    // stay alive until removed.
    virtual void addObserver(engine::EngineStateObserver* observer) = 0;
    virtual void removeObserver(engine::EngineStateObserver* observer) = 0;
    // --- host window: the end card ---
    // Seconds since the published start of the party (its start time and the wall clock); 0
    // before the party starts.
    [[nodiscard]] virtual double partyElapsed() const = 0;
};

// What a channel's controls (source menu, start chooser, open panels, level bars) read and
// ask of the engine. Reads answer at once from published state and from values the engine
// keeps for any queue: none waits on engine work.
class HostChannelControlsPort {
public:
    virtual ~HostChannelControlsPort() = default;
    virtual void chooseSource(const protocol::VelvaneAudioSource& source, protocol::VelvaneChannel channel) = 0;
    virtual void setSource(const protocol::VelvaneAudioSource& source, protocol::VelvaneChannel channel) = 0;
    virtual void startChannel(protocol::VelvaneChannel channel) = 0;
    virtual void stopChannel(protocol::VelvaneChannel channel) = 0;
    virtual void assignDJ(const protocol::Uuid& dj, protocol::VelvaneChannel channel) = 0;
    // Whether the engine took the choice (a refusal is in lastError).
    virtual bool chooseFile(const std::filesystem::path& file, std::optional<protocol::VelvaneChannel> channel) = 0;
    virtual bool setCrowdQueueFolder(const std::filesystem::path& folder) = 0;
    virtual void addTestTracks(const std::vector<std::filesystem::path>& files) = 0;
    [[nodiscard]] virtual std::optional<std::filesystem::path> crowdQueueFolder() const = 0;
    [[nodiscard]] virtual std::optional<std::filesystem::path> filePanelStartURL() const = 0;
    [[nodiscard]] virtual std::vector<dj::TestTrackChoice> testTrackChoices() const = 0;
    [[nodiscard]] virtual std::vector<dj::RemoteDJInfo> assignableDJs(protocol::VelvaneChannel channel) const = 0;
    [[nodiscard]] virtual std::optional<std::string> djOnChannelName(protocol::VelvaneChannel channel) const = 0;
    [[nodiscard]] virtual std::string sourceTitle(const engine::ChannelState& channel) const = 0;
    [[nodiscard]] virtual std::string shortSourceTitle(const engine::ChannelState& channel) const = 0;
    // The meter a channel's level bars draw (the monitor's while the channel is heard).
    [[nodiscard]] virtual std::shared_ptr<audio::PlaybackSpectrum> spectrum(protocol::VelvaneChannel channel) const = 0;
};

// Everything above, over the one host engine of the process.
class HostEnginePort final : public HostStateSource,
                             public PartyCommands,
                             public PartyNameDefaults,
                             public ChannelCommands,
                             public GuestCommands,
                             public DJSeatCommands,
                             public CrowdCommands,
                             public MonitorCommands,
                             public TrackCommands,
                             public LogCommands,
                             public HostChannelControlsPort {
public:
    explicit HostEnginePort(std::shared_ptr<engine::HostEngine> engine);

    [[nodiscard]] const engine::HostPublishedState& state() const override;
    void addObserver(engine::EngineStateObserver* observer) override;
    void removeObserver(engine::EngineStateObserver* observer) override;
    [[nodiscard]] double partyElapsed() const override;

    // --- party ---
    void prepare() override;
    void newParty() override;
    void setDraftPartyName(std::string name) override;
    void startParty() override;
    void setFocusedChannel(std::optional<protocol::VelvaneChannel> channel) override;
    void setShowSuperlatives(bool show) override;
    void setMode(engine::HostMode mode) override;
    void republishBonjour() override;
    // --- party name defaults ---
    [[nodiscard]] std::optional<std::string> savedPartyName() override;
    void savePartyName(const std::string& name) override;
    [[nodiscard]] std::string thisComputerName() override;
    // --- channels ---
    void setChannelCaption(const std::string& caption, protocol::VelvaneChannel channel) override;
    void setBufferDelay(double ms) override;
    void setCodec(protocol::VelvaneCodec codec) override;
    void setOpusBitrate(double bitsPerSecond) override;
    void recheckScreenCapturePermission() override;
    // --- guests ---
    void toggleGuestMute(const protocol::Uuid& guest, protocol::VelvaneChannel channel) override;
    void kickGuest(const protocol::Uuid& guest) override;
    void resyncGuest(const protocol::Uuid& guest, protocol::VelvaneChannel channel) override;
    bool resyncEveryone(protocol::VelvaneChannel channel) override;
    [[nodiscard]] std::optional<platform::HostNanos> resyncEveryonePausedUntil(
        protocol::VelvaneChannel channel) const override;
    [[nodiscard]] platform::HostNanos hostNow() const override;
    [[nodiscard]] extras::MiniGamePartySuperlatives partySuperlatives() override;
    // --- DJ seats ---
    void approveDJ(const protocol::Uuid& dj, protocol::VelvaneChannel channel) override;
    void denyDJ(const protocol::Uuid& dj) override;
    void approveChannelRequest(const protocol::Uuid& dj) override;
    void dismissChannelRequest(const protocol::Uuid& dj) override;
    void takeChannelBack(protocol::VelvaneChannel channel) override;
    void kickDJOnChannel(protocol::VelvaneChannel channel) override;
    void confirmDJSwap() override;
    void cancelDJSwap() override;
    // --- crowd ---
    void setAcceptingRequests(bool accepting, protocol::VelvaneChannel channel) override;
    void approveSongRequest(const extras::SongRequestItem& item) override;
    void skipSongRequest(const extras::SongRequestItem& item) override;
    void clearSongRequests(protocol::VelvaneChannel channel) override;
    void skipCrowdQueueSong() override;
    void removeCrowdQueueSong(const protocol::Uuid& song) override;
    // --- monitor and sync tools ---
    void toggleMonitor(protocol::VelvaneChannel channel) override;
    void toggleMonitorMute(protocol::VelvaneChannel channel) override;
    void toggleMonitorSolo(protocol::VelvaneChannel channel) override;
    void recalculateHeadphoneDelay() override;
    void startClick() override;
    void stopClick() override;
    bool performSyncTool(const std::string& action, protocol::VelvaneChannel channel) override;
    bool performSyncToolWithoutChannel(engine::SyncToolsAction action) override;
    // --- tracks ---
    [[nodiscard]] std::string crowdQueueLibraryLabel() override;
    void renameTestTrack(const protocol::Uuid& id, const std::string& name) override;
    void removeTestTrack(const protocol::Uuid& id) override;
    void moveTestTracks(const std::vector<std::size_t>& offsets, std::size_t destination) override;
    // --- logs ---
    void dayLog(const std::string& line) override;
    [[nodiscard]] std::string partyLogExportText() override;
    [[nodiscard]] std::string partyLogFileName() override;

    // --- channel controls ---
    void chooseSource(const protocol::VelvaneAudioSource& source, protocol::VelvaneChannel channel) override;
    void setSource(const protocol::VelvaneAudioSource& source, protocol::VelvaneChannel channel) override;
    void startChannel(protocol::VelvaneChannel channel) override;
    void stopChannel(protocol::VelvaneChannel channel) override;
    void assignDJ(const protocol::Uuid& dj, protocol::VelvaneChannel channel) override;
    bool chooseFile(const std::filesystem::path& file, std::optional<protocol::VelvaneChannel> channel) override;
    bool setCrowdQueueFolder(const std::filesystem::path& folder) override;
    void addTestTracks(const std::vector<std::filesystem::path>& files) override;
    [[nodiscard]] std::optional<std::filesystem::path> crowdQueueFolder() const override;
    [[nodiscard]] std::optional<std::filesystem::path> filePanelStartURL() const override;
    [[nodiscard]] std::vector<dj::TestTrackChoice> testTrackChoices() const override;
    [[nodiscard]] std::vector<dj::RemoteDJInfo> assignableDJs(protocol::VelvaneChannel channel) const override;
    [[nodiscard]] std::optional<std::string> djOnChannelName(protocol::VelvaneChannel channel) const override;
    [[nodiscard]] std::string sourceTitle(const engine::ChannelState& channel) const override;
    [[nodiscard]] std::string shortSourceTitle(const engine::ChannelState& channel) const override;
    [[nodiscard]] std::shared_ptr<audio::PlaybackSpectrum> spectrum(protocol::VelvaneChannel channel) const override;

private:
    const std::shared_ptr<engine::HostEngine> engine_;
};

}  // namespace velvane::app
