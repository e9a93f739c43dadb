#pragma once
// What the DJ page's model needs of the DJ engine: its published state with the observer
// list, and the operations the page calls. The engine port serves both from a live DJEngine;
// tests serve them from fixtures without one.
//
// Owning queue: the DJ engine's main queue (the GUI thread). Every call runs there.

#include "dj/role/dj_model.h"
#include "platform/clock.h"

#include <memory>
#include <optional>
#include <string>

namespace velvane::audio {
class PlaybackSpectrum;
}  // namespace velvane::audio

namespace velvane::dj {
class DJEngine;
}  // namespace velvane::dj

namespace velvane::app {


class DJStateSource {
public:
    virtual ~DJStateSource() = default;
    [[nodiscard]] virtual const dj::DJEngineState& state() const = 0;
    // The observer must stay alive until removed.
    virtual void addObserver(dj::DJEngineObserver* observer) = 0;
    virtual void removeObserver(dj::DJEngineObserver* observer) = 0;
    // Host time now, on the engine's clock, and when the pause after the last resync-everyone
    // ends on it (none: no pause).
    [[nodiscard]] virtual platform::HostNanos nowNs() const = 0;
    [[nodiscard]] virtual std::optional<platform::HostNanos> everyoneResyncPauseEndsNs() const = 0;
    // The meter of the sent audio, the same object for the source's whole life (may be null).
    [[nodiscard]] virtual std::shared_ptr<audio::PlaybackSpectrum> spectrum() const = 0;
};

class DJCommands {
public:
    virtual ~DJCommands() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    // --- the DJ page ---
    virtual void connect(const dj::DJDiscoveredParty& party, std::int64_t attempt, const std::string& reason) = 0;
    virtual void retry() = 0;
    virtual void leave(bool notifyHost) = 0;
    virtual void setDisplayName(std::string name) = 0;
    virtual void setGainDb(double gainDb) = 0;
    virtual void setConfirmLeave(bool showing) = 0;
    virtual void setNowPlayingText(std::string text) = 0;
    virtual void commitNowPlaying() = 0;
    virtual void togglePause() = 0;
    virtual void requestChannel(protocol::VelvaneChannel channel) = 0;
    virtual void setAcceptingRequests(bool accepting) = 0;
    virtual void approveSongRequest(const extras::SongRequestItem& item) = 0;
    virtual void skipSongRequest(const extras::SongRequestItem& item) = 0;
    virtual void clearSongRequests() = 0;
    virtual void toggleGuestMute(const protocol::DJGuestWire& row) = 0;
    virtual void kickGuest(const protocol::Uuid& guestID) = 0;
    virtual void hardResyncGuest(const protocol::Uuid& guestID) = 0;
    virtual void resyncEveryone() = 0;
    virtual void pruneReactionBubbles() = 0;
    virtual void restartAudio() = 0;
    virtual void switchToSafeSource() = 0;
    virtual void recheckPermission() = 0;
    virtual void setDidSendUserToSettings() = 0;
    virtual void copyDiagnostics() = 0;
};

class DJEnginePort final : public DJStateSource, public DJCommands {
public:
    explicit DJEnginePort(dj::DJEngine& engine) : engine_(engine) {}

    [[nodiscard]] const dj::DJEngineState& state() const override;
    void addObserver(dj::DJEngineObserver* observer) override;
    void removeObserver(dj::DJEngineObserver* observer) override;
    [[nodiscard]] platform::HostNanos nowNs() const override;
    [[nodiscard]] std::optional<platform::HostNanos> everyoneResyncPauseEndsNs() const override;
    [[nodiscard]] std::shared_ptr<audio::PlaybackSpectrum> spectrum() const override;

    void start() override;
    void stop() override;
    void connect(const dj::DJDiscoveredParty& party, std::int64_t attempt, const std::string& reason) override;
    void retry() override;
    void leave(bool notifyHost) override;
    void setDisplayName(std::string name) override;
    void setGainDb(double gainDb) override;
    void setConfirmLeave(bool showing) override;
    void setNowPlayingText(std::string text) override;
    void commitNowPlaying() override;
    void togglePause() override;
    void requestChannel(protocol::VelvaneChannel channel) override;
    void setAcceptingRequests(bool accepting) override;
    void approveSongRequest(const extras::SongRequestItem& item) override;
    void skipSongRequest(const extras::SongRequestItem& item) override;
    void clearSongRequests() override;
    void toggleGuestMute(const protocol::DJGuestWire& row) override;
    void kickGuest(const protocol::Uuid& guestID) override;
    void hardResyncGuest(const protocol::Uuid& guestID) override;
    void resyncEveryone() override;
    void pruneReactionBubbles() override;
    void restartAudio() override;
    void switchToSafeSource() override;
    void recheckPermission() override;
    void setDidSendUserToSettings() override;
    void copyDiagnostics() override;

private:
    dj::DJEngine& engine_;
};

}  // namespace velvane::app
