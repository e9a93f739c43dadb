#pragma once
// HostModel: the host window's view of the host engine, a QObject on the GUI thread. One
// property per published value the window shows, grouped as the engine publishes them (party,
// channels, guests, DJs, logs, status texts), the channels, guests and DJs as keyed list models,
// and one invokable per operation the window calls.
//
// Updates: the engine tells the model which group changed after each edit; the notices of one
// turn of the event loop fold into one update after it (viewmodel/turn_coalescer.h), which
// recomputes only the changed groups' properties (and the values computed from them: lobby,
// drifting and weak-connection counts, the room's sync quality, the heard channel, whether the
// monitor is in use, the join code and QR text) and emits the NOTIFY of each property whose
// value differs, once.
//
// Texts that come from the engine or from other devices are made safe here
// (viewmodel/display_text.h); the window draws them as plain text.
//
// Owning queue: main (the GUI thread). Every entry, property read and operation asserts it; an
// operation called from another thread stops the program. Construct and destroy on the GUI
// thread; the state source and the commands must outlive the model.

#include "app/dashboard/dashboard_rows.h"
#include "app/details_pane/host_details_pane_model.h"
#include "app/details_row/host_details_row_model.h"
#include "app/channel_page/host_channel_page_model.h"
#include "app/common/host_model_ports.h"
#include "app/settings/host_settings_model.h"
#include "app/superlatives/host_superlatives_model.h"
#include "app/host_window/host_rows.h"
#include "panels/channel_controls.h"
#include "platform/sequence_checker.h"
#include "viewmodel/connection_log_rows.h"
#include "viewmodel/keyed_list_model.h"
#include "viewmodel/turn_coalescer.h"
#include "viewmodel/window_values.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velvane::app {

class HostModel final : public QObject, private engine::EngineStateObserver, public panels::ChannelControlsHost {
    Q_OBJECT
    Q_PROPERTY(velvane::viewmodel::KeyedListModelBase* channels READ channels CONSTANT)
    Q_PROPERTY(velvane::viewmodel::KeyedListModelBase* guests READ guests CONSTANT)
    Q_PROPERTY(velvane::viewmodel::KeyedListModelBase* pendingDJs READ pendingDJs CONSTANT)
    Q_PROPERTY(velvane::viewmodel::KeyedListModelBase* remoteDJs READ remoteDJs CONSTANT)
    // Channels are numbers: 0 red, 1 green, 2 blue, -1 none (viewmodel::kNoChannel).
    // --- party ---
    Q_PROPERTY(QString partyPhase READ partyPhase NOTIFY partyPhaseChanged)
    Q_PROPERTY(QString draftPartyName READ draftPartyName NOTIFY draftPartyNameChanged)
    Q_PROPERTY(QString partyName READ partyName NOTIFY partyNameChanged)
    Q_PROPERTY(QString advertisedName READ advertisedName NOTIFY advertisedNameChanged)
    Q_PROPERTY(bool isAdvertising READ isAdvertising NOTIFY isAdvertisingChanged)
    Q_PROPERTY(int port READ port NOTIFY portChanged)
    Q_PROPERTY(qint64 peakListeners READ peakListeners NOTIFY peakListenersChanged)
    Q_PROPERTY(int mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(bool showSuperlatives READ showSuperlatives NOTIFY showSuperlativesChanged)
    Q_PROPERTY(QString chosenFileTitle READ chosenFileTitle NOTIFY chosenFileTitleChanged)
    Q_PROPERTY(bool fileChosenRunning READ fileChosenRunning NOTIFY fileChosenRunningChanged)
    Q_PROPERTY(qint64 queueLibraryCount READ queueLibraryCount NOTIFY queueLibraryCountChanged)
    Q_PROPERTY(bool crowdQueueRunning READ crowdQueueRunning NOTIFY crowdQueueRunningChanged)
    Q_PROPERTY(int requestAcceptMask READ requestAcceptMask NOTIFY requestAcceptMaskChanged)
    Q_PROPERTY(int focusedChannel READ focusedChannel NOTIFY focusedChannelChanged)
    Q_PROPERTY(double listenerDelayMs READ listenerDelayMs NOTIFY listenerDelayMsChanged)
    Q_PROPERTY(QString listenerDelayRoute READ listenerDelayRoute NOTIFY listenerDelayRouteChanged)
    Q_PROPERTY(QString joinCode READ joinCode NOTIFY joinCodeChanged)
    Q_PROPERTY(QString joinPayload READ joinPayload NOTIFY joinPayloadChanged)
    // --- channels ---
    Q_PROPERTY(double bufferDelayMs READ bufferDelayMs NOTIFY bufferDelayMsChanged)
    Q_PROPERTY(bool hearWhatCrowdHears READ hearWhatCrowdHears NOTIFY hearWhatCrowdHearsChanged)
    Q_PROPERTY(int monitorChannel READ monitorChannel NOTIFY monitorChannelChanged)
    Q_PROPERTY(int monitorMuteMask READ monitorMuteMask NOTIFY monitorMuteMaskChanged)
    Q_PROPERTY(int monitorSoloMask READ monitorSoloMask NOTIFY monitorSoloMaskChanged)
    Q_PROPERTY(int codec READ codec NOTIFY codecChanged)
    Q_PROPERTY(double opusBitrate READ opusBitrate NOTIFY opusBitrateChanged)
    Q_PROPERTY(bool syncCheckRunning READ syncCheckRunning NOTIFY syncCheckRunningChanged)
    Q_PROPERTY(bool systemCaptureRunning READ systemCaptureRunning NOTIFY systemCaptureRunningChanged)
    Q_PROPERTY(bool permissionMissing READ permissionMissing NOTIFY permissionMissingChanged)
    Q_PROPERTY(bool permissionNeedsRelaunch READ permissionNeedsRelaunch NOTIFY permissionNeedsRelaunchChanged)
    Q_PROPERTY(QString recordingAdvice READ recordingAdvice NOTIFY recordingAdviceChanged)
    Q_PROPERTY(bool isRecordingSent READ isRecordingSent NOTIFY isRecordingSentChanged)
    Q_PROPERTY(QString sentRecordingStatus READ sentRecordingStatus NOTIFY sentRecordingStatusChanged)
    Q_PROPERTY(int monitoredChannel READ monitoredChannel NOTIFY monitoredChannelChanged)
    Q_PROPERTY(bool monitorInUse READ monitorInUse NOTIFY monitorInUseChanged)
    // --- guests (computed from the roster) ---
    Q_PROPERTY(int lobbyGuestCount READ lobbyGuestCount NOTIFY lobbyGuestCountChanged)
    Q_PROPERTY(int driftingGuestCount READ driftingGuestCount NOTIFY driftingGuestCountChanged)
    Q_PROPERTY(int weakConnectionGuestCount READ weakConnectionGuestCount NOTIFY weakConnectionGuestCountChanged)
    Q_PROPERTY(QString overallSyncQuality READ overallSyncQuality NOTIFY overallSyncQualityChanged)
    // --- DJs ---
    Q_PROPERTY(QString pendingDJSwapPrompt READ pendingDJSwapPrompt NOTIFY pendingDJSwapPromptChanged)
    // --- logs ---
    Q_PROPERTY(int partyEventCount READ partyEventCount NOTIFY partyEventCountChanged)
    Q_PROPERTY(QString connectionLogText READ connectionLogText NOTIFY connectionLogTextChanged)
    // The same log line by line (roles lineId, line), for the panel's list.
    Q_PROPERTY(velvane::viewmodel::KeyedListModelBase* connectionLogLines READ connectionLogLines CONSTANT)
    // --- status texts ---
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)
    Q_PROPERTY(QString captureAlert READ captureAlert NOTIFY captureAlertChanged)
    Q_PROPERTY(QString networkLinkText READ networkLinkText NOTIFY networkLinkTextChanged)
    Q_PROPERTY(QString localIPv4 READ localIPv4 NOTIFY localIPv4Changed)
    Q_PROPERTY(QString connectionHint READ connectionHint NOTIFY connectionHintChanged)
    // What the setup page and the dashboard's stats row say of discovery (dashboard_rules.h),
    // and whether it is a warning.
    Q_PROPERTY(QString setupDiscoveryText READ setupDiscoveryText NOTIFY discoveryChanged)
    Q_PROPERTY(QString statsDiscoveryText READ statsDiscoveryText NOTIFY discoveryChanged)
    Q_PROPERTY(bool discoveryWarning READ discoveryWarning NOTIFY discoveryChanged)
    // The capture alert and the last error as the pages under the capture banner draw them: a
    // line that repeats the banner's sentence is empty (lineBesideBanner).
    Q_PROPERTY(QString captureAlertLine READ captureAlertLine NOTIFY captureAlertLineChanged)
    Q_PROPERTY(QString lastErrorLine READ lastErrorLine NOTIFY lastErrorLineChanged)
    // --- channel controls ---
    // Changes when what the source menu, the popover and the chooser read has changed (the
    // channels' sources and streaming flags, the test tracks, the chosen file, the DJs): bind
    // through it to re-read the invokables below.
    Q_PROPERTY(int controlsRevision READ controlsRevision NOTIFY controlsRevisionChanged)
    // The level meters the channels' level bars draw, red, green, blue (viewmodel::
    // SpectrumHandle each; empty without a controls port). Re-read at every channels change,
    // as the monitor swaps the heard channel's; notified when one is another meter.
    Q_PROPERTY(QVariantList spectra READ spectra NOTIFY spectraChanged)
    // --- live dashboard: the header's texts and warnings, the channel columns and their
    // reaction bubbles, recomputed with the groups they read ---
    Q_PROPERTY(velvane::viewmodel::KeyedListModelBase* channelColumns READ channelColumns CONSTANT)
    // Red's, green's and blue's bubble lists (bubblesOn), by channel number.
    Q_PROPERTY(QVariantList channelBubbles READ channelBubbles CONSTANT)
    Q_PROPERTY(int guestCount READ guestCount NOTIFY guestCountChanged)
    Q_PROPERTY(QString partyTitle READ partyTitle NOTIFY partyTitleChanged)
    Q_PROPERTY(QString shownPartyName READ shownPartyName NOTIFY shownPartyNameChanged)
    Q_PROPERTY(bool showsNameClash READ showsNameClash NOTIFY showsNameClashChanged)
    Q_PROPERTY(QString lobbyText READ lobbyText NOTIFY lobbyTextChanged)
    Q_PROPERTY(bool hasOutdatedGuests READ hasOutdatedGuests NOTIFY hasOutdatedGuestsChanged)
    Q_PROPERTY(bool hasChannelRequests READ hasChannelRequests NOTIFY hasChannelRequestsChanged)
    // --- network chip, connection log panel and capture banner ---
    // "good", "ok" or "weak"; whether the far side is on another subnet (never on the host);
    // the retrying line (the host never retries: always empty).
    Q_PROPERTY(QString networkQuality READ networkQuality NOTIFY networkQualityChanged)
    Q_PROPERTY(bool differentSubnet READ differentSubnet NOTIFY differentSubnetChanged)
    Q_PROPERTY(QString retryingCopy READ retryingCopy CONSTANT)
    // --- host window: the DJ swap dialog (the end card reads guestCount above) ---
    Q_PROPERTY(bool djSwapPending READ djSwapPending NOTIFY djSwapPendingChanged)
    Q_PROPERTY(QString djSwapTitle READ djSwapTitle NOTIFY djSwapTitleChanged)
    // --- the details pane with the guest table and the click-track row, the Settings window
    // and the superlatives sheet: one sub-model each ---
    Q_PROPERTY(velvane::app::HostDetailsPaneModel* detailsPane READ detailsPane CONSTANT)
    Q_PROPERTY(velvane::app::HostSettingsModel* settings READ settings CONSTANT)
    Q_PROPERTY(velvane::app::HostSuperlativesModel* superlatives READ superlatives CONSTANT)
    // --- live dashboard: details row, sync tools, monitor strip, DJ requests and lanes ---
    Q_PROPERTY(velvane::app::HostDetailsRowModel* detailsRow READ detailsRow CONSTANT)
    // --- the host's channel page (the focused channel) ---
    Q_PROPERTY(velvane::app::HostChannelPageModel* channelPage READ channelPage CONSTANT)

public:
    // Each page model is given the areas of `commands` it calls.
    HostModel(platform::TaskQueue& main, HostStateSource& source, HostCommands commands, QObject* parent = nullptr);
    ~HostModel() override;
    HostModel(const HostModel&) = delete;
    HostModel& operator=(const HostModel&) = delete;

    // One line per property, in the order of the declarations above.
    // clang-format off
    [[nodiscard]] viewmodel::KeyedListModel<ChannelRows>* channels() const { RUN_ON(main_); return channels_.get(); }
    [[nodiscard]] viewmodel::KeyedListModel<GuestRows>* guests() const { RUN_ON(main_); return guests_.get(); }
    [[nodiscard]] viewmodel::KeyedListModel<DJRows>* pendingDJs() const { RUN_ON(main_); return pendingDJs_.get(); }
    [[nodiscard]] viewmodel::KeyedListModel<DJRows>* remoteDJs() const { RUN_ON(main_); return remoteDJs_.get(); }
    // --- party ---
    [[nodiscard]] QString partyPhase() const { RUN_ON(main_); return partyPhase_; }
    [[nodiscard]] QString draftPartyName() const { RUN_ON(main_); return draftPartyName_; }
    [[nodiscard]] QString partyName() const { RUN_ON(main_); return partyName_; }
    [[nodiscard]] QString advertisedName() const { RUN_ON(main_); return advertisedName_; }
    [[nodiscard]] bool isAdvertising() const { RUN_ON(main_); return isAdvertising_; }
    [[nodiscard]] int port() const { RUN_ON(main_); return port_; }
    [[nodiscard]] qint64 peakListeners() const { RUN_ON(main_); return peakListeners_; }
    [[nodiscard]] int mode() const { RUN_ON(main_); return mode_; }
    [[nodiscard]] bool isPlaying() const { RUN_ON(main_); return isPlaying_; }
    [[nodiscard]] bool showSuperlatives() const { RUN_ON(main_); return showSuperlatives_; }
    [[nodiscard]] QString chosenFileTitle() const { RUN_ON(main_); return chosenFileTitle_; }
    [[nodiscard]] bool fileChosenRunning() const { RUN_ON(main_); return fileChosenRunning_; }
    [[nodiscard]] qint64 queueLibraryCount() const { RUN_ON(main_); return queueLibraryCount_; }
    [[nodiscard]] bool crowdQueueRunning() const { RUN_ON(main_); return crowdQueueRunning_; }
    [[nodiscard]] int requestAcceptMask() const { RUN_ON(main_); return requestAcceptMask_; }
    [[nodiscard]] int focusedChannel() const { RUN_ON(main_); return focusedChannel_; }
    [[nodiscard]] double listenerDelayMs() const { RUN_ON(main_); return listenerDelayMs_; }
    [[nodiscard]] QString listenerDelayRoute() const { RUN_ON(main_); return listenerDelayRoute_; }
    [[nodiscard]] QString joinCode() const { RUN_ON(main_); return joinCode_; }
    [[nodiscard]] QString joinPayload() const { RUN_ON(main_); return joinPayload_; }
    // --- channels ---
    [[nodiscard]] double bufferDelayMs() const { RUN_ON(main_); return bufferDelayMs_; }
    [[nodiscard]] bool hearWhatCrowdHears() const { RUN_ON(main_); return hearWhatCrowdHears_; }
    [[nodiscard]] int monitorChannel() const { RUN_ON(main_); return monitorChannel_; }
    [[nodiscard]] int monitorMuteMask() const { RUN_ON(main_); return monitorMuteMask_; }
    [[nodiscard]] int monitorSoloMask() const { RUN_ON(main_); return monitorSoloMask_; }
    [[nodiscard]] int codec() const { RUN_ON(main_); return codec_; }
    [[nodiscard]] double opusBitrate() const { RUN_ON(main_); return opusBitrate_; }
    [[nodiscard]] bool syncCheckRunning() const { RUN_ON(main_); return syncCheckRunning_; }
    [[nodiscard]] bool systemCaptureRunning() const { RUN_ON(main_); return systemCaptureRunning_; }
    [[nodiscard]] bool permissionMissing() const { RUN_ON(main_); return permissionMissing_; }
    [[nodiscard]] bool permissionNeedsRelaunch() const { RUN_ON(main_); return permissionNeedsRelaunch_; }
    [[nodiscard]] QString recordingAdvice() const { RUN_ON(main_); return recordingAdvice_; }
    [[nodiscard]] bool isRecordingSent() const { RUN_ON(main_); return isRecordingSent_; }
    [[nodiscard]] QString sentRecordingStatus() const { RUN_ON(main_); return sentRecordingStatus_; }
    [[nodiscard]] int monitoredChannel() const { RUN_ON(main_); return monitoredChannel_; }
    [[nodiscard]] bool monitorInUse() const { RUN_ON(main_); return monitorInUse_; }
    // --- guests (computed from the roster) ---
    [[nodiscard]] int lobbyGuestCount() const { RUN_ON(main_); return lobbyGuestCount_; }
    [[nodiscard]] int driftingGuestCount() const { RUN_ON(main_); return driftingGuestCount_; }
    [[nodiscard]] int weakConnectionGuestCount() const { RUN_ON(main_); return weakConnectionGuestCount_; }
    [[nodiscard]] QString overallSyncQuality() const { RUN_ON(main_); return overallSyncQuality_; }
    // --- DJs ---
    [[nodiscard]] QString pendingDJSwapPrompt() const { RUN_ON(main_); return pendingDJSwapPrompt_; }
    // --- logs ---
    [[nodiscard]] int partyEventCount() const { RUN_ON(main_); return partyEventCount_; }
    [[nodiscard]] QString connectionLogText() const { RUN_ON(main_); return connectionLogText_; }
    [[nodiscard]] viewmodel::KeyedListModel<viewmodel::ConnectionLogRows>* connectionLogLines() const {
        RUN_ON(main_);
        return connectionLogLines_.get();
    }
    // --- status texts ---
    [[nodiscard]] QString status() const { RUN_ON(main_); return status_; }
    [[nodiscard]] QString lastError() const { RUN_ON(main_); return lastError_; }
    [[nodiscard]] QString captureAlert() const { RUN_ON(main_); return captureAlert_; }
    [[nodiscard]] QString networkLinkText() const { RUN_ON(main_); return networkLinkText_; }
    [[nodiscard]] QString localIPv4() const { RUN_ON(main_); return localIPv4_; }
    [[nodiscard]] QString connectionHint() const { RUN_ON(main_); return connectionHint_; }
    [[nodiscard]] QString setupDiscoveryText() const { RUN_ON(main_); return setupDiscoveryText_; }
    [[nodiscard]] QString statsDiscoveryText() const { RUN_ON(main_); return statsDiscoveryText_; }
    [[nodiscard]] bool discoveryWarning() const { RUN_ON(main_); return discoveryWarning_; }
    [[nodiscard]] QString captureAlertLine() const { RUN_ON(main_); return captureAlertLine_; }
    [[nodiscard]] QString lastErrorLine() const { RUN_ON(main_); return lastErrorLine_; }
    // --- live dashboard ---
    [[nodiscard]] viewmodel::KeyedListModel<ChannelColumnRows>* channelColumns() const { RUN_ON(main_); return channelColumns_.get(); }
    [[nodiscard]] int guestCount() const { RUN_ON(main_); return guestCount_; }
    [[nodiscard]] QString partyTitle() const { RUN_ON(main_); return partyTitle_; }
    [[nodiscard]] QString shownPartyName() const { RUN_ON(main_); return shownPartyName_; }
    [[nodiscard]] bool showsNameClash() const { RUN_ON(main_); return showsNameClash_; }
    [[nodiscard]] QString lobbyText() const { RUN_ON(main_); return lobbyText_; }
    [[nodiscard]] bool hasOutdatedGuests() const { RUN_ON(main_); return hasOutdatedGuests_; }
    [[nodiscard]] bool hasChannelRequests() const { RUN_ON(main_); return hasChannelRequests_; }
    [[nodiscard]] QVariantList channelBubbles() const;
    // --- network chip, connection log panel and capture banner ---
    [[nodiscard]] QString networkQuality() const { RUN_ON(main_); return networkQuality_; }
    [[nodiscard]] bool differentSubnet() const { RUN_ON(main_); return differentSubnet_; }
    [[nodiscard]] QString retryingCopy() const { RUN_ON(main_); return {}; }
    // --- host window ---
    [[nodiscard]] bool djSwapPending() const { RUN_ON(main_); return djSwapPending_; }
    [[nodiscard]] QString djSwapTitle() const { RUN_ON(main_); return djSwapTitle_; }
    // --- details pane, Settings window, superlatives ---
    [[nodiscard]] HostDetailsPaneModel* detailsPane() const { RUN_ON(main_); return detailsPane_.get(); }
    [[nodiscard]] HostSettingsModel* settings() const { RUN_ON(main_); return settings_.get(); }
    [[nodiscard]] HostSuperlativesModel* superlatives() const { RUN_ON(main_); return superlatives_.get(); }
    [[nodiscard]] HostDetailsRowModel* detailsRow() const { RUN_ON(main_); return detailsRow_.get(); }
    // --- the host's channel page ---
    [[nodiscard]] HostChannelPageModel* channelPage() const { RUN_ON(main_); return channelPage_.get(); }
    // clang-format on
    // The reaction bubbles of a channel number, oldest first, as published (expired ones
    // included until the engine prunes them); an empty list for a number that names no channel.
    [[nodiscard]] viewmodel::KeyedListModel<BubbleRows>* bubblesOn(int channel) const;

    // The engine's operations, one each. setFocusedChannel takes a channel number; any other
    // number closes the channel page.
    Q_INVOKABLE void prepare();
    Q_INVOKABLE void newParty();
    Q_INVOKABLE void setFocusedChannel(int channel);
    Q_INVOKABLE void setShowSuperlatives(bool show);
    // --- network chip, connection log panel and capture banner ---
    // The log panel's Retry: publishes the party's name again (live only).
    Q_INVOKABLE void republishBonjour();
    // The application became active: whether system audio can be recorded now.
    Q_INVOKABLE void recheckScreenCapturePermission();

    // --- channel controls (without a port set: empty answers, operations do nothing) ---
    void setChannelControls(HostChannelControlsPort* port);
    [[nodiscard]] int controlsRevision() const { RUN_ON(main_); return controlsRevision_; }
    [[nodiscard]] QVariantList spectra() const { RUN_ON(main_); return spectra_; }
    // The source menu of a channel, read when it opens: shortTitle, fullTitle, accessibleName
    // ("Channel source, …"), live, and items [{kind: "heldBy"|"divider"|"section"|"item",
    // title, action}].
    Q_INVOKABLE QVariantMap sourceMenu(int channel) const;
    // The assign-DJ popover's rows: [{id, title}] (the DJ's picker label).
    Q_INVOKABLE QVariantList assignDJChoices(int channel) const;
    // The start chooser: title, rows [{id, title}], showsAssignDJEmpty.
    Q_INVOKABLE QVariantMap startChooser(int channel) const;
    Q_INVOKABLE void stopChannel(int channel);

    // panels::ChannelControlsHost (main queue)
    void chooseSource(const protocol::VelvaneAudioSource& source, protocol::VelvaneChannel channel) override;
    void setSource(const protocol::VelvaneAudioSource& source, protocol::VelvaneChannel channel) override;
    void startChannel(protocol::VelvaneChannel channel) override;
    void stopChannel(protocol::VelvaneChannel channel) override;
    void assignDJ(const protocol::Uuid& dj, protocol::VelvaneChannel channel) override;
    [[nodiscard]] bool hasCrowdQueueFolder() const override;
    [[nodiscard]] std::vector<dj::TestTrackChoice> testTrackChoices() const override;
    [[nodiscard]] std::vector<dj::RemoteDJInfo> assignableDJs(protocol::VelvaneChannel channel) const override;
    bool chooseFile(const std::filesystem::path& file, std::optional<protocol::VelvaneChannel> channel) override;
    bool setCrowdQueueFolder(const std::filesystem::path& folder) override;
    void addTestTracks(const std::vector<std::filesystem::path>& files) override;
    [[nodiscard]] std::optional<std::filesystem::path> chosenFile() const override;
    [[nodiscard]] std::optional<std::filesystem::path> filePanelStartFile() const override;
    // --- host window: the setup page, the end card and the DJ swap dialog ---
    // The name field's text as typed; Return and "START PARTY" start the party, whatever the
    // name (the engine picks a default for an empty one).
    Q_INVOKABLE void setDraftPartyName(const QString& name);
    Q_INVOKABLE void startParty();
    // The swap dialog's "Swap", and its "Cancel" or dismissal.
    Q_INVOKABLE void confirmDJSwap();
    Q_INVOKABLE void cancelDJSwap();
    // Seconds since the party started (0 before), read at the call: it moves with the clock,
    // so it has no NOTIFY; the end card reads it each second while shown.
    Q_INVOKABLE double partyElapsed() const;
    // "<guests> in now · peak <peak> · <duration>" at the call (host_view_text.h).
    Q_INVOKABLE QString endPartyLine() const;

signals:
    // --- party ---
    void partyPhaseChanged();
    void draftPartyNameChanged();
    void partyNameChanged();
    void advertisedNameChanged();
    void isAdvertisingChanged();
    void portChanged();
    void peakListenersChanged();
    void modeChanged();
    void isPlayingChanged();
    void showSuperlativesChanged();
    void chosenFileTitleChanged();
    void fileChosenRunningChanged();
    void queueLibraryCountChanged();
    void crowdQueueRunningChanged();
    void requestAcceptMaskChanged();
    void focusedChannelChanged();
    void listenerDelayMsChanged();
    void listenerDelayRouteChanged();
    void joinCodeChanged();
    void joinPayloadChanged();
    // --- channels ---
    void bufferDelayMsChanged();
    void hearWhatCrowdHearsChanged();
    void monitorChannelChanged();
    void monitorMuteMaskChanged();
    void monitorSoloMaskChanged();
    void codecChanged();
    void opusBitrateChanged();
    void syncCheckRunningChanged();
    void systemCaptureRunningChanged();
    void permissionMissingChanged();
    void permissionNeedsRelaunchChanged();
    void recordingAdviceChanged();
    void isRecordingSentChanged();
    void sentRecordingStatusChanged();
    void monitoredChannelChanged();
    void monitorInUseChanged();
    // --- guests (computed from the roster) ---
    void lobbyGuestCountChanged();
    void driftingGuestCountChanged();
    void weakConnectionGuestCountChanged();
    void overallSyncQualityChanged();
    // --- DJs ---
    void pendingDJSwapPromptChanged();
    // --- logs ---
    void partyEventCountChanged();
    void connectionLogTextChanged();
    // --- status texts ---
    void statusChanged();
    void lastErrorChanged();
    void captureAlertChanged();
    void networkLinkTextChanged();
    void localIPv4Changed();
    void connectionHintChanged();
    void discoveryChanged();
    void captureAlertLineChanged();
    void lastErrorLineChanged();
    // --- channel controls ---
    void controlsRevisionChanged();
    void spectraChanged();
    // --- live dashboard ---
    void guestCountChanged();
    void partyTitleChanged();
    void shownPartyNameChanged();
    void showsNameClashChanged();
    void lobbyTextChanged();
    void hasOutdatedGuestsChanged();
    void hasChannelRequestsChanged();
    // --- network chip, connection log panel and capture banner ---
    void networkQualityChanged();
    void differentSubnetChanged();
    // --- host window ---
    void djSwapPendingChanged();
    void djSwapTitleChanged();

private:
    void stateChanged(engine::StateGroup group) override;
    void refresh(viewmodel::TurnCoalescer::GroupMask changed);
    void refreshParty(const engine::HostPublishedState& state);
    void refreshChannels(const engine::HostPublishedState& state);
    void refreshGuests(const engine::HostPublishedState& state);
    void refreshDJs(const engine::HostPublishedState& state);
    void refreshLogs(const engine::HostPublishedState& state);
    void refreshStatus(const engine::HostPublishedState& state);
    void refreshBannerLines(const engine::HostPublishedState& state);
    void refreshJoin(const engine::HostPublishedState& state);
    void refreshControls(const engine::HostPublishedState& state, viewmodel::TurnCoalescer::GroupMask changed);

    // What the channel controls' invokables read of the published state.
    struct ControlsInputs {
        std::array<std::pair<protocol::VelvaneAudioSource, bool>, 3> channels;
        std::vector<engine::HostTestTrack> testTracks;
        std::optional<std::filesystem::path> chosenFile;
        std::string chosenFileTitle;
        std::vector<dj::RemoteDJInfo> pendingDJs;
        std::vector<dj::RemoteDJInfo> remoteDJs;
        friend bool operator==(const ControlsInputs&, const ControlsInputs&) = default;
    };
    void refreshDashboard(const engine::HostPublishedState& state, viewmodel::TurnCoalescer::GroupMask changed);
    void refreshLinkPanels(const engine::HostPublishedState& state);
    void refreshHostView(const engine::HostPublishedState& state);

    platform::TaskQueue& main_;
    HostStateSource& source_;
    const HostCommands commands_;
    const std::unique_ptr<viewmodel::KeyedListModel<ChannelRows>> channels_;
    const std::unique_ptr<viewmodel::KeyedListModel<GuestRows>> guests_;
    const std::unique_ptr<viewmodel::KeyedListModel<DJRows>> pendingDJs_;
    const std::unique_ptr<viewmodel::KeyedListModel<DJRows>> remoteDJs_;
    const std::unique_ptr<viewmodel::KeyedListModel<viewmodel::ConnectionLogRows>> connectionLogLines_;

    // --- party ---
    QString partyPhase_ VELVANE_GUARDED_BY(main_);
    QString draftPartyName_ VELVANE_GUARDED_BY(main_);
    QString partyName_ VELVANE_GUARDED_BY(main_);
    QString advertisedName_ VELVANE_GUARDED_BY(main_);
    bool isAdvertising_ VELVANE_GUARDED_BY(main_) = false;
    int port_ VELVANE_GUARDED_BY(main_) = 0;
    qint64 peakListeners_ VELVANE_GUARDED_BY(main_) = 0;
    int mode_ VELVANE_GUARDED_BY(main_) = 0;
    bool isPlaying_ VELVANE_GUARDED_BY(main_) = false;
    bool showSuperlatives_ VELVANE_GUARDED_BY(main_) = false;
    QString chosenFileTitle_ VELVANE_GUARDED_BY(main_);
    bool fileChosenRunning_ VELVANE_GUARDED_BY(main_) = false;
    qint64 queueLibraryCount_ VELVANE_GUARDED_BY(main_) = 0;
    bool crowdQueueRunning_ VELVANE_GUARDED_BY(main_) = false;
    int requestAcceptMask_ VELVANE_GUARDED_BY(main_) = 0;
    int focusedChannel_ VELVANE_GUARDED_BY(main_) = viewmodel::kNoChannel;
    double listenerDelayMs_ VELVANE_GUARDED_BY(main_) = 0;
    QString listenerDelayRoute_ VELVANE_GUARDED_BY(main_);
    QString joinCode_ VELVANE_GUARDED_BY(main_);
    QString joinPayload_ VELVANE_GUARDED_BY(main_);
    // --- channels ---
    double bufferDelayMs_ VELVANE_GUARDED_BY(main_) = 0;
    bool hearWhatCrowdHears_ VELVANE_GUARDED_BY(main_) = false;
    int monitorChannel_ VELVANE_GUARDED_BY(main_) = 0;
    int monitorMuteMask_ VELVANE_GUARDED_BY(main_) = 0;
    int monitorSoloMask_ VELVANE_GUARDED_BY(main_) = 0;
    int codec_ VELVANE_GUARDED_BY(main_) = 0;
    double opusBitrate_ VELVANE_GUARDED_BY(main_) = 0;
    bool syncCheckRunning_ VELVANE_GUARDED_BY(main_) = false;
    bool systemCaptureRunning_ VELVANE_GUARDED_BY(main_) = false;
    bool permissionMissing_ VELVANE_GUARDED_BY(main_) = false;
    bool permissionNeedsRelaunch_ VELVANE_GUARDED_BY(main_) = false;
    QString recordingAdvice_ VELVANE_GUARDED_BY(main_);
    bool isRecordingSent_ VELVANE_GUARDED_BY(main_) = false;
    QString sentRecordingStatus_ VELVANE_GUARDED_BY(main_);
    int monitoredChannel_ VELVANE_GUARDED_BY(main_) = viewmodel::kNoChannel;
    bool monitorInUse_ VELVANE_GUARDED_BY(main_) = false;
    // --- guests (computed from the roster) ---
    int lobbyGuestCount_ VELVANE_GUARDED_BY(main_) = 0;
    int driftingGuestCount_ VELVANE_GUARDED_BY(main_) = 0;
    int weakConnectionGuestCount_ VELVANE_GUARDED_BY(main_) = 0;
    QString overallSyncQuality_ VELVANE_GUARDED_BY(main_);
    // --- DJs ---
    QString pendingDJSwapPrompt_ VELVANE_GUARDED_BY(main_);
    // --- logs ---
    int partyEventCount_ VELVANE_GUARDED_BY(main_) = 0;
    QString connectionLogText_ VELVANE_GUARDED_BY(main_);
    // --- status texts ---
    QString status_ VELVANE_GUARDED_BY(main_);
    QString lastError_ VELVANE_GUARDED_BY(main_);
    QString captureAlert_ VELVANE_GUARDED_BY(main_);
    QString networkLinkText_ VELVANE_GUARDED_BY(main_);
    QString localIPv4_ VELVANE_GUARDED_BY(main_);
    QString connectionHint_ VELVANE_GUARDED_BY(main_);
    QString setupDiscoveryText_ VELVANE_GUARDED_BY(main_);
    QString statsDiscoveryText_ VELVANE_GUARDED_BY(main_);
    bool discoveryWarning_ VELVANE_GUARDED_BY(main_) = false;
    QString captureAlertLine_ VELVANE_GUARDED_BY(main_);
    QString lastErrorLine_ VELVANE_GUARDED_BY(main_);
    // --- channel controls ---
    HostChannelControlsPort* controls_ VELVANE_GUARDED_BY(main_) = nullptr;
    int controlsRevision_ VELVANE_GUARDED_BY(main_) = 0;
    std::optional<ControlsInputs> controlsInputs_ VELVANE_GUARDED_BY(main_);
    QVariantList spectra_ VELVANE_GUARDED_BY(main_);
    // --- live dashboard ---
    const std::unique_ptr<viewmodel::KeyedListModel<ChannelColumnRows>> channelColumns_;
    // Red, green, blue, and one that stays empty for any other number. Children of the model
    // too, so the QML engine never takes one for its own.
    std::array<std::unique_ptr<viewmodel::KeyedListModel<BubbleRows>>, 4> bubbles_;
    int guestCount_ VELVANE_GUARDED_BY(main_) = 0;
    QString partyTitle_ VELVANE_GUARDED_BY(main_);
    QString shownPartyName_ VELVANE_GUARDED_BY(main_);
    bool showsNameClash_ VELVANE_GUARDED_BY(main_) = false;
    QString lobbyText_ VELVANE_GUARDED_BY(main_);
    bool hasOutdatedGuests_ VELVANE_GUARDED_BY(main_) = false;
    bool hasChannelRequests_ VELVANE_GUARDED_BY(main_) = false;
    // --- network chip, connection log panel and capture banner ---
    QString networkQuality_ VELVANE_GUARDED_BY(main_) = QStringLiteral("ok");
    bool differentSubnet_ VELVANE_GUARDED_BY(main_) = false;
    // --- host window ---
    bool djSwapPending_ VELVANE_GUARDED_BY(main_) = false;
    QString djSwapTitle_ VELVANE_GUARDED_BY(main_);
    // --- details pane, Settings window, superlatives (children of the model, so the QML
    // engine never takes one for its own) ---
    const std::unique_ptr<HostDetailsPaneModel> detailsPane_;
    const std::unique_ptr<HostSettingsModel> settings_;
    const std::unique_ptr<HostSuperlativesModel> superlatives_;
    // --- live dashboard: details row, sync tools, monitor strip, DJ requests and lanes ---
    const std::unique_ptr<HostDetailsRowModel> detailsRow_;
    // --- the host's channel page ---
    const std::unique_ptr<HostChannelPageModel> channelPage_;

    viewmodel::TurnCoalescer coalescer_;  // last: its pending flush goes first
};

}  // namespace velvane::app
