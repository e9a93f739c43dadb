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
#include "protocol/channel.h"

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
    // --- details pane, click-track row, Settings window, superlatives ---
    virtual void setMode(engine::HostMode mode) = 0;
    virtual void setBufferDelay(double ms) = 0;
    virtual void startClick() = 0;
    virtual void stopClick() = 0;
    // The export's text and file name, read at the call (dated now).
    [[nodiscard]] virtual std::string partyLogExportText() = 0;
    [[nodiscard]] virtual std::string partyLogFileName() = 0;
    // "Choose a music folder", or the folder's name with its song count.
    [[nodiscard]] virtual std::string crowdQueueLibraryLabel() = 0;
    virtual void dayLog(const std::string& line) = 0;
    virtual void setCodec(protocol::VelvaneCodec codec) = 0;
    virtual void setOpusBitrate(double bitsPerSecond) = 0;
    virtual void renameTestTrack(const protocol::Uuid& id, const std::string& name) = 0;
    virtual void removeTestTrack(const protocol::Uuid& id) = 0;
    virtual void moveTestTracks(const std::vector<std::size_t>& offsets, std::size_t destination) = 0;
    virtual void recalculateHeadphoneDelay() = 0;
    // The host's tool with no channel; true when it copied a report.
    virtual bool performSyncTool(engine::SyncToolsAction action) = 0;
    // The saved default party name ("velvane.partyName") and this computer's name.
    [[nodiscard]] virtual std::optional<std::string> savedPartyName() = 0;
    virtual void savePartyName(const std::string& name) = 0;
    [[nodiscard]] virtual std::string thisComputerName() = 0;
    // Computed from the published guests at the call.
    [[nodiscard]] virtual extras::MiniGamePartySuperlatives partySuperlatives() = 0;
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
    bool performSyncTool(engine::SyncToolsAction action) override;
    [[nodiscard]] std::optional<std::string> savedPartyName() override;
    void savePartyName(const std::string& name) override;
    [[nodiscard]] std::string thisComputerName() override;
    [[nodiscard]] extras::MiniGamePartySuperlatives partySuperlatives() override;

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
