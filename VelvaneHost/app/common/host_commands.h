#pragma once
// The operations the host window's models call on the host engine, one small interface per
// area the window drives. Every operation is pure virtual: whatever serves an area serves all
// of it, so no button can be left quietly doing nothing. HostEnginePort (host_model_ports.h)
// serves every area from the live engine; tests serve them from one recorder
// (tests/app/helpers/model_fixtures.h). Each model takes only the areas it calls; HostModel
// takes them all (HostCommands) and hands each of its page models its own.
//
// A channel's source menu, start chooser and open panels are HostChannelControlsPort's.
//
// Owning queue: main, like the engine's published state. Every call runs there. A guest, DJ
// or song that has gone meanwhile is harmless.

#include "engine/published_state.h"
#include "engine/sync_tools_model.h"
#include "extras/party_superlatives.h"
#include "extras/song_request_item.h"
#include "platform/clock.h"
#include "protocol/channel.h"
#include "protocol/uuid.h"

#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace velvane::app {

// The party's life and what the window shows of it.
class PartyCommands {
public:
    virtual ~PartyCommands() = default;
    virtual void prepare() = 0;
    virtual void newParty() = 0;
    virtual void setDraftPartyName(std::string name) = 0;
    virtual void startParty() = 0;
    virtual void setFocusedChannel(std::optional<protocol::VelvaneChannel> channel) = 0;
    virtual void setShowSuperlatives(bool show) = 0;
    virtual void setMode(engine::HostMode mode) = 0;
    // Announces the party on the network again.
    virtual void republishBonjour() = 0;
};

// The saved default party name ("velvane.partyName") and this computer's name.
class PartyNameDefaults {
public:
    virtual ~PartyNameDefaults() = default;
    [[nodiscard]] virtual std::optional<std::string> savedPartyName() = 0;
    virtual void savePartyName(const std::string& name) = 0;
    [[nodiscard]] virtual std::string thisComputerName() = 0;
};

// The channels' captions and what every channel's stream shares.
class ChannelCommands {
public:
    virtual ~ChannelCommands() = default;
    // An empty caption removes the channel's caption.
    virtual void setChannelCaption(const std::string& caption, protocol::VelvaneChannel channel) = 0;
    virtual void setBufferDelay(double ms) = 0;
    virtual void setCodec(protocol::VelvaneCodec codec) = 0;
    virtual void setOpusBitrate(double bitsPerSecond) = 0;
    virtual void recheckScreenCapturePermission() = 0;
};

// The guests: one listener's controls, "Resync everyone" with its pause, the superlatives.
class GuestCommands {
public:
    virtual ~GuestCommands() = default;
    virtual void toggleGuestMute(const protocol::Uuid& guest, protocol::VelvaneChannel channel) = 0;
    virtual void kickGuest(const protocol::Uuid& guest) = 0;
    virtual void resyncGuest(const protocol::Uuid& guest, protocol::VelvaneChannel channel) = 0;
    // False, and nothing sent, while the channel's resync pause runs.
    virtual bool resyncEveryone(protocol::VelvaneChannel channel) = 0;
    // The host time (the engine's monotonic clock) at which the channel's resync pause ends;
    // none when everyone may be resynced now.
    [[nodiscard]] virtual std::optional<platform::HostNanos> resyncEveryonePausedUntil(
        protocol::VelvaneChannel channel) const = 0;
    // The engine's host time now, the clock of the pause above.
    [[nodiscard]] virtual platform::HostNanos hostNow() const = 0;
    // Computed from the published guests at the call.
    [[nodiscard]] virtual extras::MiniGamePartySuperlatives partySuperlatives() = 0;
};

// The DJs: their requests, the channels they hold and the swap dialog.
class DJSeatCommands {
public:
    virtual ~DJSeatCommands() = default;
    virtual void approveDJ(const protocol::Uuid& dj, protocol::VelvaneChannel channel) = 0;
    virtual void denyDJ(const protocol::Uuid& dj) = 0;
    virtual void approveChannelRequest(const protocol::Uuid& dj) = 0;
    // Forgets the DJ's request without telling it; the lists are republished.
    virtual void dismissChannelRequest(const protocol::Uuid& dj) = 0;
    // Takes the channel from its DJ and restarts the host's own source there.
    virtual void takeChannelBack(protocol::VelvaneChannel channel) = 0;
    // Removes the DJ holding the channel, telling it the host refused it; nothing without one.
    virtual void kickDJOnChannel(protocol::VelvaneChannel channel) = 0;
    virtual void confirmDJSwap() = 0;
    virtual void cancelDJSwap() = 0;
};

// The crowd's song requests and the Crowd Queue.
class CrowdCommands {
public:
    virtual ~CrowdCommands() = default;
    virtual void setAcceptingRequests(bool accepting, protocol::VelvaneChannel channel) = 0;
    virtual void approveSongRequest(const extras::SongRequestItem& item) = 0;
    // Logged in the party log.
    virtual void skipSongRequest(const extras::SongRequestItem& item) = 0;
    // Empties the channel's requests and tells the phones, also when it had none.
    virtual void clearSongRequests(protocol::VelvaneChannel channel) = 0;
    // The host skips the Crowd Queue's song ("host-skip").
    virtual void skipCrowdQueueSong() = 0;
    virtual void removeCrowdQueueSong(const protocol::Uuid& song) = 0;
};

// The host's monitor, the click track and the sync tools.
class MonitorCommands {
public:
    virtual ~MonitorCommands() = default;
    virtual void toggleMonitor(protocol::VelvaneChannel channel) = 0;
    virtual void toggleMonitorMute(protocol::VelvaneChannel channel) = 0;
    virtual void toggleMonitorSolo(protocol::VelvaneChannel channel) = 0;
    virtual void recalculateHeadphoneDelay() = 0;
    virtual void startClick() = 0;
    virtual void stopClick() = 0;
    // A sync tool's raw action value ("Resync everyone" acts on `channel`); an unknown value does
    // nothing. True only once diagnostics were copied.
    virtual bool performSyncTool(const std::string& action, protocol::VelvaneChannel channel) = 0;
    // The host's tool with no channel (the Settings window's); true when it copied a report.
    virtual bool performSyncToolWithoutChannel(engine::SyncToolsAction action) = 0;
};

// The test tracks and the Crowd Queue's music folder.
class TrackCommands {
public:
    virtual ~TrackCommands() = default;
    // "Choose a music folder", or the folder's name with its song count.
    [[nodiscard]] virtual std::string crowdQueueLibraryLabel() = 0;
    virtual void renameTestTrack(const protocol::Uuid& id, const std::string& name) = 0;
    virtual void removeTestTrack(const protocol::Uuid& id) = 0;
    virtual void moveTestTracks(const std::vector<std::size_t>& offsets, std::size_t destination) = 0;
};

// The day log and the party log's export.
class LogCommands {
public:
    virtual ~LogCommands() = default;
    virtual void dayLog(const std::string& line) = 0;
    // The export's text and file name, read at the call (dated now).
    [[nodiscard]] virtual std::string partyLogExportText() = 0;
    [[nodiscard]] virtual std::string partyLogFileName() = 0;
};

// Every area, for HostModel. Each reference must outlive the models given it.
struct HostCommands {
    // Every area from one object that serves them all (the engine port, a test's recorder).
    template <class AllAreas>
        requires std::derived_from<AllAreas, PartyCommands> && std::derived_from<AllAreas, PartyNameDefaults> &&
                 std::derived_from<AllAreas, ChannelCommands> && std::derived_from<AllAreas, GuestCommands> &&
                 std::derived_from<AllAreas, DJSeatCommands> && std::derived_from<AllAreas, CrowdCommands> &&
                 std::derived_from<AllAreas, MonitorCommands> && std::derived_from<AllAreas, TrackCommands> &&
                 std::derived_from<AllAreas, LogCommands>
    HostCommands(AllAreas& all)  // NOLINT(google-explicit-constructor): HostModel(main, port, port)
        : party(all),
          partyName(all),
          channels(all),
          guests(all),
          djs(all),
          crowd(all),
          monitor(all),
          tracks(all),
          logs(all) {}

    PartyCommands& party;
    PartyNameDefaults& partyName;
    ChannelCommands& channels;
    GuestCommands& guests;
    DJSeatCommands& djs;
    CrowdCommands& crowd;
    MonitorCommands& monitor;
    TrackCommands& tracks;
    LogCommands& logs;
};

}  // namespace velvane::app
