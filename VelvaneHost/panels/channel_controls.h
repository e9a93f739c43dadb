#pragma once
// What a channel's source menu and start chooser ask of the host and of the open panels, as
// two small interfaces, and the two routines that carry out a pick: the menu's item and the
// chooser's option. No toolkit: the window's model implements the host side, the panels'
// dialog bridge the panel side, and tests fakes of both.
//
// Owning queue: main (the GUI thread). The open panels are asynchronous: what follows a
// panel runs in its continuation, on the main thread, after it closes; the window never
// blocks.

#include "dj/host/start_channel_chooser.h"
#include "protocol/audio_source.h"
#include "protocol/channel.h"
#include "protocol/uuid.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velvane::panels {

using protocol::VelvaneChannel;

// The host's side: one engine operation or published read each.
class ChannelControlsHost {
public:
    virtual ~ChannelControlsHost() = default;
    // The source menu's pick: a stopped channel is started with it (the engine's rule).
    virtual void chooseSource(const protocol::VelvaneAudioSource& source, VelvaneChannel channel) = 0;
    virtual void setSource(const protocol::VelvaneAudioSource& source, VelvaneChannel channel) = 0;
    virtual void startChannel(VelvaneChannel channel) = 0;
    virtual void stopChannel(VelvaneChannel channel) = 0;
    virtual void assignDJ(const protocol::Uuid& dj, VelvaneChannel channel) = 0;
    // A music folder whose last path component is not empty is chosen.
    [[nodiscard]] virtual bool hasCrowdQueueFolder() const = 0;
    // The test tracks whose files exist, in list order, and the DJs that could take the
    // channel, in name order.
    [[nodiscard]] virtual std::vector<dj::TestTrackChoice> testTrackChoices() const = 0;
    [[nodiscard]] virtual std::vector<dj::RemoteDJInfo> assignableDJs(VelvaneChannel channel) const = 0;
    // Whether the party's list holds the test track, whether or not its file is there.
    [[nodiscard]] virtual bool listsTestTrack(const protocol::Uuid& track) const = 0;
    // What the open panels hand over; whether the host took it (its refusal is in lastError
    // and what was chosen before stays).
    virtual bool chooseFile(const std::filesystem::path& file, std::optional<VelvaneChannel> channel) = 0;
    virtual bool setCrowdQueueFolder(const std::filesystem::path& folder) = 0;
    virtual void addTestTracks(const std::vector<std::filesystem::path>& files) = 0;
    // Where the file panel opens: the chosen file, else the first test track's file.
    [[nodiscard]] virtual std::optional<std::filesystem::path> chosenFile() const = 0;
    [[nodiscard]] virtual std::optional<std::filesystem::path> filePanelStartFile() const = 0;
};

// The open panels. Each shows its panel and later calls `done` once, on the main thread, with
// whether a choice was handed to the host and taken by it (a cancel, an OK without a URL and
// a choice the host refused all give false; the host's refusal is in its lastError).
class FilePanels {
public:
    virtual ~FilePanels() = default;
    // "Choose a track"; the file goes to the host with the channel (none: no channel).
    virtual void chooseTrackFile(std::optional<VelvaneChannel> channel, std::function<void(bool)> done) = 0;
    // "Choose a music folder for Crowd Queue".
    virtual void chooseCrowdQueueFolder(std::function<void(bool)> done) = 0;
};

// The chooser's routine for a chosen action (the host and the panels must outlive the
// panel's continuation):
//   start with the Crowd Queue: with a folder at once, else after a folder was chosen, set the
//     source and start the channel; then dismiss (also after a cancel);
//   start with any other source: set the source, start, dismiss;
//   pick a file: after a file was chosen, start; then dismiss (also after a cancel);
//   assign a DJ: assign, dismiss.
// The chooser stays open while a panel runs: dismiss comes after it closes.
void performStartChannelAction(const dj::StartChannelAction& action, ChannelControlsHost& host, FilePanels& panels,
                               std::function<void()> dismiss);

// The chooser's request, built afresh from the host (test tracks, then the DJs).
[[nodiscard]] dj::StartChannelRequest makeStartChannelRequest(const ChannelControlsHost& host,
                                                              VelvaneChannel channel, dj::StartChannelEntry entry);

// An option of the chooser was picked by its id: the request is built afresh and the
// option's action performed; an id no longer offered (a DJ who left) only dismisses, except a
// test track still in the list whose file went after the chooser was drawn: it is started as
// picked, so that the engine's refusal says why it cannot play.
void chooseStartOption(const std::string& optionId, VelvaneChannel channel, dj::StartChannelEntry entry,
                       ChannelControlsHost& host, FilePanels& panels, std::function<void()> dismiss);

// A source-menu item was picked by its action text (source_menu_rules.h):
//   "off", "system", "syncCheck", "testTrack:<id>": chooseSource;
//   "crowdQueue": without a folder first the folder panel (a cancel changes nothing), then
//     chooseSource;
//   "chooseFile": the file panel, then chooseSource with the chosen file (a cancel: nothing);
//   "assignDJ:<id>": assignDJ; "showAssignDJ": showAssignDJ(); anything else: nothing.
void chooseSourceMenuItem(const std::string& action, VelvaneChannel channel, ChannelControlsHost& host,
                          FilePanels& panels, const std::function<void()>& showAssignDJ);

}  // namespace velvane::panels
