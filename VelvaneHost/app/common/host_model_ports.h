#pragma once
// What the host window's model needs of the host engine, as two small interfaces: its
// published state with the observer list, and the operations the window calls. The engine
// port below serves both from a live HostEngine; tests serve them from fixtures without one.
//
// Owning queue: main, like the engine's published state. Every call runs there.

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

class HostCommands {
public:
    virtual ~HostCommands() = default;
    virtual void prepare() = 0;
    virtual void newParty() = 0;
    virtual void setFocusedChannel(std::optional<protocol::VelvaneChannel> channel) = 0;
    virtual void setShowSuperlatives(bool show) = 0;
    virtual void republishBonjour() = 0;
    virtual void recheckScreenCapturePermission() = 0;
    // --- host window: setup and the DJ swap dialog ---
    virtual void setDraftPartyName(std::string name) = 0;
    virtual void startParty() = 0;
    virtual void confirmDJSwap() = 0;
    virtual void cancelDJSwap() = 0;
    // --- details pane, click-track row, Settings window, superlatives. A port that does not
    // serve them (a fixture of another window) leaves these as they are: nothing happens, the
    // reads answer empty. ---
    virtual void setMode(engine::HostMode /*mode*/) {}
    virtual void setBufferDelay(double /*ms*/) {}
    virtual void startClick() {}
    virtual void stopClick() {}
    // The export's text and file name, read at the call (dated now).
    [[nodiscard]] virtual std::string partyLogExportText() { return {}; }
    [[nodiscard]] virtual std::string partyLogFileName() { return {}; }
    // "Choose a music folder", or the folder's name with its song count.
    [[nodiscard]] virtual std::string crowdQueueLibraryLabel() { return {}; }
    virtual void dayLog(const std::string& /*line*/) {}
    virtual void setCodec(protocol::VelvaneCodec /*codec*/) {}
    virtual void setOpusBitrate(double /*bitsPerSecond*/) {}
    virtual void renameTestTrack(const protocol::Uuid& /*id*/, const std::string& /*name*/) {}
    virtual void removeTestTrack(const protocol::Uuid& /*id*/) {}
    virtual void moveTestTracks(const std::vector<std::size_t>& /*offsets*/, std::size_t /*destination*/) {}
    virtual void recalculateHeadphoneDelay() {}
    // The host's tool with no channel (the Settings window's); true when it copied a report.
    virtual bool performSyncToolWithoutChannel(engine::SyncToolsAction /*action*/) { return false; }
    // The saved default party name ("velvane.partyName") and this computer's name.
    [[nodiscard]] virtual std::optional<std::string> savedPartyName() { return std::nullopt; }
    virtual void savePartyName(const std::string& /*name*/) {}
    [[nodiscard]] virtual std::string thisComputerName() { return {}; }
    // Computed from the published guests at the call.
    [[nodiscard]] virtual extras::MiniGamePartySuperlatives partySuperlatives() { return {}; }
    // --- the host's channel page: its caption, listeners, requests, Crowd Queue, DJ, monitor
    // and sync tools. A guest, DJ or song that has gone meanwhile is harmless. A port that does
    // not serve the page (a fixture of another window) leaves these as they are: nothing
    // happens, nothing is paused.
    // An empty caption removes the channel's caption.
    virtual void setChannelCaption(const std::string& /*caption*/, protocol::VelvaneChannel /*channel*/) {}
    virtual void toggleGuestMute(const protocol::Uuid& /*guest*/, protocol::VelvaneChannel /*channel*/) {}
    virtual void kickGuest(const protocol::Uuid& /*guest*/) {}
    virtual void resyncGuest(const protocol::Uuid& /*guest*/, protocol::VelvaneChannel /*channel*/) {}
    // False, and nothing sent, while the channel's resync pause runs.
    virtual bool resyncEveryone(protocol::VelvaneChannel /*channel*/) { return false; }
    // The host time (the engine's monotonic clock) at which the channel's resync pause ends;
    // none when everyone may be resynced now.
    [[nodiscard]] virtual std::optional<platform::HostNanos> resyncEveryonePausedUntil(
        protocol::VelvaneChannel /*channel*/) const {
        return std::nullopt;
    }
    // The engine's host time now, the clock of the pause above.
    [[nodiscard]] virtual platform::HostNanos hostNow() const { return platform::monotonicNowNs(); }
    virtual void setAcceptingRequests(bool /*accepting*/, protocol::VelvaneChannel /*channel*/) {}
    virtual void approveSongRequest(const extras::SongRequestItem& /*item*/) {}
    // Logged in the party log.
    virtual void skipSongRequest(const extras::SongRequestItem& /*item*/) {}
    // Empties the channel's requests and tells the phones, also when it had none.
    virtual void clearSongRequests(protocol::VelvaneChannel /*channel*/) {}
    // The host skips the Crowd Queue's song ("host-skip").
    virtual void skipCrowdQueueSong() {}
    virtual void removeCrowdQueueSong(const protocol::Uuid& /*song*/) {}
    // Takes the channel from its DJ and restarts the host's own source there.
    virtual void takeChannelBack(protocol::VelvaneChannel /*channel*/) {}
    // Removes the DJ holding the channel, telling it the host refused it; nothing without one.
    virtual void kickDJOnChannel(protocol::VelvaneChannel /*channel*/) {}
    virtual void toggleMonitor(protocol::VelvaneChannel /*channel*/) {}
    virtual void toggleMonitorMute(protocol::VelvaneChannel /*channel*/) {}
    virtual void toggleMonitorSolo(protocol::VelvaneChannel /*channel*/) {}
    // A sync tool's raw action value ("Resync everyone" acts on `channel`); an unknown value does
    // nothing. True only once diagnostics were copied.
    virtual bool performSyncTool(const std::string& /*action*/, protocol::VelvaneChannel /*channel*/) { return false; }
    // --- live dashboard: DJ requests and channel requests (the sync tools, the monitor's
    // buttons and the DJ lanes use the operations above) ---
    virtual void approveDJ(const protocol::Uuid& /*dj*/, protocol::VelvaneChannel /*channel*/) {}
    virtual void denyDJ(const protocol::Uuid& /*dj*/) {}
    virtual void approveChannelRequest(const protocol::Uuid& /*dj*/) {}
    // Forgets the DJ's request without telling it; the lists are republished.
    virtual void dismissChannelRequest(const protocol::Uuid& /*dj*/) {}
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

// All three, over the one host engine of the process.
class HostEnginePort final : public HostStateSource, public HostCommands, public HostChannelControlsPort {
public:
    explicit HostEnginePort(std::shared_ptr<engine::HostEngine> engine);

    [[nodiscard]] const engine::HostPublishedState& state() const override;
    void addObserver(engine::EngineStateObserver* observer) override;
    void removeObserver(engine::EngineStateObserver* observer) override;
    [[nodiscard]] double partyElapsed() const override;

    void prepare() override;
    void newParty() override;
    void setFocusedChannel(std::optional<protocol::VelvaneChannel> channel) override;
    void setShowSuperlatives(bool show) override;
    void republishBonjour() override;
    void recheckScreenCapturePermission() override;
    void setDraftPartyName(std::string name) override;
    void startParty() override;
    void confirmDJSwap() override;
    void cancelDJSwap() override;
    // --- details pane, click-track row, Settings window, superlatives ---
    void setMode(engine::HostMode mode) override;
    void setBufferDelay(double ms) override;
    void startClick() override;
    void stopClick() override;
    [[nodiscard]] std::string partyLogExportText() override;
    [[nodiscard]] std::string partyLogFileName() override;
    [[nodiscard]] std::string crowdQueueLibraryLabel() override;
    void dayLog(const std::string& line) override;
    void setCodec(protocol::VelvaneCodec codec) override;
    void setOpusBitrate(double bitsPerSecond) override;
    void renameTestTrack(const protocol::Uuid& id, const std::string& name) override;
    void removeTestTrack(const protocol::Uuid& id) override;
    void moveTestTracks(const std::vector<std::size_t>& offsets, std::size_t destination) override;
    void recalculateHeadphoneDelay() override;
    bool performSyncToolWithoutChannel(engine::SyncToolsAction action) override;
    [[nodiscard]] std::optional<std::string> savedPartyName() override;
    void savePartyName(const std::string& name) override;
    [[nodiscard]] std::string thisComputerName() override;
    [[nodiscard]] extras::MiniGamePartySuperlatives partySuperlatives() override;
    // --- the host's channel page ---
    void setChannelCaption(const std::string& caption, protocol::VelvaneChannel channel) override;
    void toggleGuestMute(const protocol::Uuid& guest, protocol::VelvaneChannel channel) override;
    void kickGuest(const protocol::Uuid& guest) override;
    void resyncGuest(const protocol::Uuid& guest, protocol::VelvaneChannel channel) override;
    bool resyncEveryone(protocol::VelvaneChannel channel) override;
    [[nodiscard]] std::optional<platform::HostNanos> resyncEveryonePausedUntil(
        protocol::VelvaneChannel channel) const override;
    [[nodiscard]] platform::HostNanos hostNow() const override;
    void setAcceptingRequests(bool accepting, protocol::VelvaneChannel channel) override;
    void approveSongRequest(const extras::SongRequestItem& item) override;
    void skipSongRequest(const extras::SongRequestItem& item) override;
    void clearSongRequests(protocol::VelvaneChannel channel) override;
    void skipCrowdQueueSong() override;
    void removeCrowdQueueSong(const protocol::Uuid& song) override;
    void takeChannelBack(protocol::VelvaneChannel channel) override;
    void kickDJOnChannel(protocol::VelvaneChannel channel) override;
    void toggleMonitor(protocol::VelvaneChannel channel) override;
    void toggleMonitorMute(protocol::VelvaneChannel channel) override;
    void toggleMonitorSolo(protocol::VelvaneChannel channel) override;
    bool performSyncTool(const std::string& action, protocol::VelvaneChannel channel) override;
    // --- live dashboard: DJ requests and channel requests ---
    void approveDJ(const protocol::Uuid& dj, protocol::VelvaneChannel channel) override;
    void denyDJ(const protocol::Uuid& dj) override;
    void approveChannelRequest(const protocol::Uuid& dj) override;
    void dismissChannelRequest(const protocol::Uuid& dj) override;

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
