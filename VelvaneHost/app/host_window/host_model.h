#pragma once
// HostModel: the host window's view of the host engine, a QObject on the GUI thread. One value
// property per published group the window shows (host_values.h: party, channel state, guest
// summary, DJ swap, logs, status texts, the dashboard's header, the network chip), the channels,
// guests and DJs as keyed list models, and one invokable per operation the window calls.
//
// Updates: the engine tells the model which group changed after each edit; the notices of one
// turn of the event loop fold into one update after it (viewmodel/turn_coalescer.h), which
// recomputes only the values that read the changed groups (with what is computed from them:
// lobby, drifting and weak-connection counts, the room's sync quality, the heard channel,
// whether the monitor is in use, the join code and QR text) and emits the NOTIFY of each value
// that differs, once.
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
#include "app/host_window/host_values.h"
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
    // The published values, one value per group (host_values.h), each notified once when it
    // differs. Channels are numbers: 0 red, 1 green, 2 blue, -1 none (viewmodel::kNoChannel).
    Q_PROPERTY(velvane::app::HostParty party READ party NOTIFY partyChanged)
    Q_PROPERTY(velvane::app::HostChannelState channelState READ channelState NOTIFY channelStateChanged)
    Q_PROPERTY(velvane::app::HostGuestSummary guestSummary READ guestSummary NOTIFY guestSummaryChanged)
    Q_PROPERTY(velvane::app::HostDJSwap djSwap READ djSwap NOTIFY djSwapChanged)
    Q_PROPERTY(velvane::app::HostLogs logs READ logs NOTIFY logsChanged)
    Q_PROPERTY(velvane::app::HostStatusTexts statusTexts READ statusTexts NOTIFY statusTextsChanged)
    Q_PROPERTY(velvane::app::HostDashboardHeader dashboard READ dashboard NOTIFY dashboardChanged)
    Q_PROPERTY(velvane::app::HostNetworkChip network READ network NOTIFY networkChanged)
    // The connection log line by line (roles lineId, line), for the panel's list.
    Q_PROPERTY(velvane::viewmodel::KeyedListModelBase* connectionLogLines READ connectionLogLines CONSTANT)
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
    // --- the published values ---
    [[nodiscard]] const HostParty& party() const { RUN_ON(main_); return party_; }
    [[nodiscard]] const HostChannelState& channelState() const { RUN_ON(main_); return channelState_; }
    [[nodiscard]] const HostGuestSummary& guestSummary() const { RUN_ON(main_); return guestSummary_; }
    [[nodiscard]] const HostDJSwap& djSwap() const { RUN_ON(main_); return djSwap_; }
    [[nodiscard]] const HostLogs& logs() const { RUN_ON(main_); return logs_; }
    [[nodiscard]] const HostStatusTexts& statusTexts() const { RUN_ON(main_); return statusTexts_; }
    [[nodiscard]] const HostDashboardHeader& dashboard() const { RUN_ON(main_); return dashboard_; }
    [[nodiscard]] const HostNetworkChip& network() const { RUN_ON(main_); return network_; }
    [[nodiscard]] viewmodel::KeyedListModel<viewmodel::ConnectionLogRows>* connectionLogLines() const {
        RUN_ON(main_);
        return connectionLogLines_.get();
    }
    // --- live dashboard ---
    [[nodiscard]] viewmodel::KeyedListModel<ChannelColumnRows>* channelColumns() const { RUN_ON(main_); return channelColumns_.get(); }
    [[nodiscard]] QVariantList channelBubbles() const;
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
    [[nodiscard]] bool listsTestTrack(const protocol::Uuid& track) const override;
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
    void partyChanged();
    void channelStateChanged();
    void guestSummaryChanged();
    void djSwapChanged();
    void logsChanged();
    void statusTextsChanged();
    void dashboardChanged();
    void networkChanged();
    // --- channel controls ---
    void controlsRevisionChanged();
    void spectraChanged();

private:
    void stateChanged(engine::StateGroup group) override;
    void refresh(viewmodel::TurnCoalescer::GroupMask changed);
    // Each fills its group's value (or the part of it that follows the engine's group) from the
    // published state; refresh notifies the groups whose value then differs.
    void refreshParty(const engine::HostPublishedState& state, HostParty& party);
    void refreshChannels(const engine::HostPublishedState& state, HostChannelState& channels);
    void refreshGuests(const engine::HostPublishedState& state, HostGuestSummary& summary);
    void refreshDJs(const engine::HostPublishedState& state, HostDJSwap& swap);
    void refreshLogs(const engine::HostPublishedState& state, HostLogs& logs);
    void refreshStatus(const engine::HostPublishedState& state, HostStatusTexts& texts, HostNetworkChip& network);
    static void refreshBannerLines(const engine::HostPublishedState& state, HostStatusTexts& texts);
    static void refreshJoin(const engine::HostPublishedState& state, HostParty& party);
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
    void refreshDashboard(const engine::HostPublishedState& state, viewmodel::TurnCoalescer::GroupMask changed,
                          HostDashboardHeader& header);

    platform::TaskQueue& main_;
    HostStateSource& source_;
    const HostCommands commands_;
    const std::unique_ptr<viewmodel::KeyedListModel<ChannelRows>> channels_;
    const std::unique_ptr<viewmodel::KeyedListModel<GuestRows>> guests_;
    const std::unique_ptr<viewmodel::KeyedListModel<DJRows>> pendingDJs_;
    const std::unique_ptr<viewmodel::KeyedListModel<DJRows>> remoteDJs_;
    const std::unique_ptr<viewmodel::KeyedListModel<viewmodel::ConnectionLogRows>> connectionLogLines_;

    // --- the published values ---
    HostParty party_ VELVANE_GUARDED_BY(main_);
    HostChannelState channelState_ VELVANE_GUARDED_BY(main_);
    HostGuestSummary guestSummary_ VELVANE_GUARDED_BY(main_);
    HostDJSwap djSwap_ VELVANE_GUARDED_BY(main_);
    HostLogs logs_ VELVANE_GUARDED_BY(main_);
    HostStatusTexts statusTexts_ VELVANE_GUARDED_BY(main_);
    HostDashboardHeader dashboard_ VELVANE_GUARDED_BY(main_);
    HostNetworkChip network_ VELVANE_GUARDED_BY(main_);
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
