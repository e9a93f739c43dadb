#pragma once
// DJPageModel: the DJ page's view of the DJ engine, a QObject on the GUI thread. One property per
// published value the page shows, grouped as the engine publishes them, the parties found on
// the network as a keyed list model, and one invokable per operation the page calls.
//
// Updates: the engine tells the model which group changed after each edit; the notices of one
// turn of the event loop fold into one update after it, which recomputes only the changed
// groups' properties and emits the NOTIFY of each property whose value differs, once. Texts
// from the engine or from other devices are made safe here; the page draws them as plain text.
//
// The page's own rules (dj_page_rules.h) come out as properties too: its tones, the booth or
// the join screen, the link pill, the gain label, the channel label, the reactions' tiles and
// columns. Two timers run on the main queue: the bubble expiry every 0.4 s while the booth
// shows bubbles, and a one-shot at the end of the resync-everyone pause (host time, so a
// change of the date neither shortens nor stretches it) that makes the button usable again.
//
// Owning queue: main (the GUI thread). Every entry asserts it. Construct and destroy there; the
// state source and the commands must outlive the model.

#include "app/dj_page/dj_page_model_ports.h"
#include "app/dj_page/dj_page_rows.h"
#include "platform/sequence_checker.h"
#include "viewmodel/bubble_rows.h"
#include "viewmodel/connection_log_rows.h"
#include "viewmodel/keyed_list_model.h"
#include "viewmodel/song_request_rows.h"
#include "viewmodel/turn_coalescer.h"
#include "viewmodel/window_values.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace velvane::dj {

class DJPageModel final : public QObject, private DJEngineObserver {
    Q_OBJECT
    Q_PROPERTY(velvane::viewmodel::KeyedListModelBase* parties READ parties CONSTANT)
    Q_PROPERTY(velvane::viewmodel::KeyedListModelBase* channelGuests READ channelGuests CONSTANT)
    Q_PROPERTY(velvane::viewmodel::KeyedListModelBase* reactionTiles READ reactionTiles CONSTANT)
    Q_PROPERTY(velvane::viewmodel::KeyedListModelBase* bubbles READ bubbles CONSTANT)
    Q_PROPERTY(velvane::viewmodel::KeyedListModelBase* songRequests READ songRequests CONSTANT)
    // The sent audio's meter, a viewmodel::SpectrumHandle for the level bars.
    Q_PROPERTY(QVariant spectrum READ spectrum CONSTANT)
    // Channels are numbers: 0 red, 1 green, 2 blue, -1 none (viewmodel::kNoChannel).
    // role
    Q_PROPERTY(QString phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(int channel READ channel NOTIFY channelChanged)
    Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)
    Q_PROPERTY(QString retryingCopy READ retryingCopy NOTIFY retryingCopyChanged)
    Q_PROPERTY(qint64 connectAttempt READ connectAttempt NOTIFY connectAttemptChanged)
    Q_PROPERTY(QString partyName READ partyName NOTIFY partyNameChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY displayNameChanged)
    Q_PROPERTY(bool confirmLeave READ confirmLeave NOTIFY confirmLeaveChanged)
    Q_PROPERTY(bool showsBooth READ showsBooth NOTIFY showsBoothChanged)
    Q_PROPERTY(QString channelLabel READ channelLabel NOTIFY channelLabelChanged)
    Q_PROPERTY(QString partyTitle READ partyTitle NOTIFY partyTitleChanged)
    // role and controls: the page's background ("paused", "red", "green", "blue", "dark") and
    // ink ("muted", "greenInk", "white").
    Q_PROPERTY(QString pageTone READ pageTone NOTIFY pageToneChanged)
    Q_PROPERTY(QString pageInk READ pageInk NOTIFY pageInkChanged)
    // crowd
    Q_PROPERTY(qint64 listeners READ listeners NOTIFY listenersChanged)
    Q_PROPERTY(int channelGuestCount READ channelGuestCount NOTIFY channelGuestCountChanged)
    // Listeners per channel: red, green, blue.
    Q_PROPERTY(QVariantList crowdCounts READ crowdCounts NOTIFY crowdCountsChanged)
    // Per channel (red, green, blue) a list of up to three lines, each {emoji, countText} (the
    // blank and the count).
    Q_PROPERTY(QVariantList reactionColumns READ reactionColumns NOTIFY reactionColumnsChanged)
    Q_PROPERTY(bool hasReactions READ hasReactions NOTIFY hasReactionsChanged)
    // When the last bubble has faded (wall ms since the epoch).
    Q_PROPERTY(double bubblesUntilMs READ bubblesUntilMs NOTIFY bubblesUntilMsChanged)
    Q_PROPERTY(bool resyncEveryoneEnabled READ resyncEveryoneEnabled NOTIFY resyncEveryoneEnabledChanged)
    // controls
    Q_PROPERTY(bool sendPaused READ sendPaused NOTIFY sendPausedChanged)
    Q_PROPERTY(double gainDb READ gainDb NOTIFY gainDbChanged)
    Q_PROPERTY(QString gainLabel READ gainLabel NOTIFY gainDbChanged)
    Q_PROPERTY(QString nowPlayingText READ nowPlayingText NOTIFY nowPlayingTextChanged)
    Q_PROPERTY(bool acceptingRequests READ acceptingRequests NOTIFY acceptingRequestsChanged)
    // requests
    Q_PROPERTY(int songRequestCount READ songRequestCount NOTIFY songRequestCountChanged)
    // link
    Q_PROPERTY(double rttMs READ rttMs NOTIFY rttMsChanged)
    Q_PROPERTY(double packetLossPercent READ packetLossPercent NOTIFY packetLossPercentChanged)
    Q_PROPERTY(QString networkLinkText READ networkLinkText NOTIFY networkLinkTextChanged)
    Q_PROPERTY(QString connectionHint READ connectionHint NOTIFY connectionHintChanged)
    Q_PROPERTY(QString networkQuality READ networkQuality NOTIFY networkQualityChanged)  // "good", "ok", "weak"
    Q_PROPERTY(bool differentSubnet READ differentSubnet NOTIFY differentSubnetChanged)
    // link and role: the pill, its dot ("green", "yellow", "red") and the sync warning.
    Q_PROPERTY(QString linkPillText READ linkPillText NOTIFY linkPillTextChanged)
    Q_PROPERTY(QString linkAccessibleName READ linkAccessibleName NOTIFY linkPillTextChanged)
    Q_PROPERTY(QString linkDot READ linkDot NOTIFY linkDotChanged)
    Q_PROPERTY(bool syncWarning READ syncWarning NOTIFY syncWarningChanged)
    // capture
    Q_PROPERTY(bool permissionMissing READ permissionMissing NOTIFY permissionMissingChanged)
    Q_PROPERTY(bool permissionNeedsRelaunch READ permissionNeedsRelaunch NOTIFY permissionNeedsRelaunchChanged)
    Q_PROPERTY(QString recordingAdvice READ recordingAdvice NOTIFY recordingAdviceChanged)
    Q_PROPERTY(QString captureAlert READ captureAlert NOTIFY captureAlertChanged)
    // connection log
    Q_PROPERTY(QString connectionLogText READ connectionLogText NOTIFY connectionLogTextChanged)
    // The same log line by line (roles lineId, line), for the panel's list.
    Q_PROPERTY(velvane::viewmodel::KeyedListModelBase* connectionLogLines READ connectionLogLines CONSTANT)

public:
    DJPageModel(platform::TaskQueue& main, DJStateSource& source, DJCommands& commands, QObject* parent = nullptr);
    ~DJPageModel() override;
    DJPageModel(const DJPageModel&) = delete;
    DJPageModel& operator=(const DJPageModel&) = delete;

    // One line per property, in the order of the declarations above.
    // clang-format off
    [[nodiscard]] viewmodel::KeyedListModel<DJPartyRows>* parties() const { RUN_ON(main_); return parties_.get(); }
    [[nodiscard]] viewmodel::KeyedListModel<DJGuestRows>* channelGuests() const { RUN_ON(main_); return guests_.get(); }
    [[nodiscard]] viewmodel::KeyedListModel<DJReactionTileRows>* reactionTiles() const { RUN_ON(main_); return tiles_.get(); }
    [[nodiscard]] viewmodel::KeyedListModel<viewmodel::BubbleRows>* bubbles() const { RUN_ON(main_); return bubbles_.get(); }
    [[nodiscard]] viewmodel::KeyedListModel<viewmodel::SongRequestRows>* songRequests() const { RUN_ON(main_); return requests_.get(); }
    [[nodiscard]] QVariant spectrum() const { RUN_ON(main_); return spectrum_; }
    // --- role ---
    [[nodiscard]] QString phase() const { RUN_ON(main_); return phase_; }
    [[nodiscard]] QString status() const { RUN_ON(main_); return status_; }
    [[nodiscard]] int channel() const { RUN_ON(main_); return channel_; }
    [[nodiscard]] bool connected() const { RUN_ON(main_); return connected_; }
    [[nodiscard]] QString lastError() const { RUN_ON(main_); return lastError_; }
    [[nodiscard]] QString retryingCopy() const { RUN_ON(main_); return retryingCopy_; }
    [[nodiscard]] qint64 connectAttempt() const { RUN_ON(main_); return connectAttempt_; }
    [[nodiscard]] QString partyName() const { RUN_ON(main_); return partyName_; }
    [[nodiscard]] QString displayName() const { RUN_ON(main_); return displayName_; }
    [[nodiscard]] bool confirmLeave() const { RUN_ON(main_); return confirmLeave_; }
    [[nodiscard]] bool showsBooth() const { RUN_ON(main_); return showsBooth_; }
    [[nodiscard]] QString channelLabel() const { RUN_ON(main_); return channelLabel_; }
    [[nodiscard]] QString partyTitle() const { RUN_ON(main_); return partyTitle_; }
    [[nodiscard]] QString pageTone() const { RUN_ON(main_); return pageTone_; }
    [[nodiscard]] QString pageInk() const { RUN_ON(main_); return pageInk_; }
    // --- crowd ---
    [[nodiscard]] qint64 listeners() const { RUN_ON(main_); return listeners_; }
    [[nodiscard]] int channelGuestCount() const { RUN_ON(main_); return channelGuestCount_; }
    [[nodiscard]] QVariantList crowdCounts() const { RUN_ON(main_); return crowdCounts_; }
    [[nodiscard]] QVariantList reactionColumns() const { RUN_ON(main_); return reactionColumns_; }
    [[nodiscard]] bool hasReactions() const { RUN_ON(main_); return hasReactions_; }
    [[nodiscard]] double bubblesUntilMs() const { RUN_ON(main_); return bubblesUntilMs_; }
    [[nodiscard]] bool resyncEveryoneEnabled() const { RUN_ON(main_); return resyncEveryoneEnabled_; }
    // Whether the bubble expiry runs now (for tests).
    [[nodiscard]] bool bubbleTimerRunning() const { RUN_ON(main_); return bubbleTimer_.active(); }
    // --- controls ---
    [[nodiscard]] bool sendPaused() const { RUN_ON(main_); return sendPaused_; }
    [[nodiscard]] double gainDb() const { RUN_ON(main_); return gainDb_; }
    [[nodiscard]] QString gainLabel() const { RUN_ON(main_); return gainLabel_; }
    [[nodiscard]] QString nowPlayingText() const { RUN_ON(main_); return nowPlayingText_; }
    [[nodiscard]] bool acceptingRequests() const { RUN_ON(main_); return acceptingRequests_; }
    // --- requests ---
    [[nodiscard]] int songRequestCount() const { RUN_ON(main_); return songRequestCount_; }
    // --- link ---
    [[nodiscard]] double rttMs() const { RUN_ON(main_); return rttMs_; }
    [[nodiscard]] double packetLossPercent() const { RUN_ON(main_); return packetLossPercent_; }
    [[nodiscard]] QString networkLinkText() const { RUN_ON(main_); return networkLinkText_; }
    [[nodiscard]] QString connectionHint() const { RUN_ON(main_); return connectionHint_; }
    [[nodiscard]] QString networkQuality() const { RUN_ON(main_); return networkQuality_; }
    [[nodiscard]] bool differentSubnet() const { RUN_ON(main_); return differentSubnet_; }
    [[nodiscard]] QString linkPillText() const { RUN_ON(main_); return linkPillText_; }
    [[nodiscard]] QString linkAccessibleName() const { RUN_ON(main_); return linkAccessibleName_; }
    [[nodiscard]] QString linkDot() const { RUN_ON(main_); return linkDot_; }
    [[nodiscard]] bool syncWarning() const { RUN_ON(main_); return syncWarning_; }
    // --- capture ---
    [[nodiscard]] bool permissionMissing() const { RUN_ON(main_); return permissionMissing_; }
    [[nodiscard]] bool permissionNeedsRelaunch() const { RUN_ON(main_); return permissionNeedsRelaunch_; }
    [[nodiscard]] QString recordingAdvice() const { RUN_ON(main_); return recordingAdvice_; }
    [[nodiscard]] QString captureAlert() const { RUN_ON(main_); return captureAlert_; }
    // --- connection log ---
    [[nodiscard]] QString connectionLogText() const { RUN_ON(main_); return connectionLogText_; }
    [[nodiscard]] viewmodel::KeyedListModel<viewmodel::ConnectionLogRows>* connectionLogLines() const {
        RUN_ON(main_);
        return logLines_.get();
    }
    // clang-format on

    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    // The join screen: the party of that row of `parties` is asked (attempt 1, reason "user");
    // a row that is no longer listed does nothing.
    Q_INVOKABLE void requestParty(int row);
    Q_INVOKABLE void retry();
    Q_INVOKABLE void setDisplayName(const QString& name);
    // The booth.
    Q_INVOKABLE void setGainDb(double gainDb);  // clamped to -12...+12 first
    Q_INVOKABLE void setNowPlayingText(const QString& text);
    Q_INVOKABLE void sendNowPlaying();
    Q_INVOKABLE void clearNowPlaying();  // empties the caption, then sends it
    Q_INVOKABLE void togglePause();
    Q_INVOKABLE void requestChannel(int channel);  // 0 red, 1 green, 2 blue; others do nothing
    Q_INVOKABLE void setAcceptingRequests(bool accepting);
    Q_INVOKABLE void approveSongRequest(const QString& requestId);
    Q_INVOKABLE void skipSongRequest(const QString& requestId);
    Q_INVOKABLE void clearSongRequests();
    Q_INVOKABLE void toggleGuestMute(const QString& guestId);
    Q_INVOKABLE void resyncGuest(const QString& guestId);
    Q_INVOKABLE void kickGuest(const QString& guestId);
    Q_INVOKABLE void resyncEveryone();
    // Runs a sync-tools action (the engine's raw value); true when diagnostics were copied.
    Q_INVOKABLE bool runSyncToolsAction(const QString& action);
    Q_INVOKABLE void setConfirmLeave(bool showing);
    Q_INVOKABLE void handBack();  // leaves the seat, telling the host
    // The capture banner: the user was sent to the sound settings; the application became active.
    Q_INVOKABLE void userSentToSettings();
    Q_INVOKABLE void recheckPermission();

signals:
    void phaseChanged();
    void statusChanged();
    void channelChanged();
    void connectedChanged();
    void lastErrorChanged();
    void retryingCopyChanged();
    void connectAttemptChanged();
    void partyNameChanged();
    void displayNameChanged();
    void confirmLeaveChanged();
    void showsBoothChanged();
    void channelLabelChanged();
    void partyTitleChanged();
    void pageToneChanged();
    void pageInkChanged();
    void crowdCountsChanged();
    void reactionColumnsChanged();
    void hasReactionsChanged();
    void bubblesUntilMsChanged();
    void resyncEveryoneEnabledChanged();
    void networkQualityChanged();
    void differentSubnetChanged();
    void linkPillTextChanged();
    void linkDotChanged();
    void syncWarningChanged();
    void listenersChanged();
    void channelGuestCountChanged();
    void sendPausedChanged();
    void gainDbChanged();
    void nowPlayingTextChanged();
    void acceptingRequestsChanged();
    void songRequestCountChanged();
    void rttMsChanged();
    void packetLossPercentChanged();
    void networkLinkTextChanged();
    void connectionHintChanged();
    void permissionMissingChanged();
    void permissionNeedsRelaunchChanged();
    void recordingAdviceChanged();
    void captureAlertChanged();
    void connectionLogTextChanged();

private:
    void djStateChanged(DJStateGroup group) override;
    void refresh(viewmodel::TurnCoalescer::GroupMask changed);
    void refreshRole(const DJEngineState& state);
    void refreshCrowd(const DJEngineState& state);
    void refreshControls(const DJEngineState& state);
    void refreshLink(const DJEngineState& state);
    void refreshCapture(const DJEngineState& state);
    void refreshLook(const DJEngineState& state);
    void refreshLinkPill(const DJEngineState& state);
    void refreshBubbleTimer(const DJEngineState& state);
    void refreshEveryoneResync();
    // The listed request with that id (a copy: the command may change the list).
    [[nodiscard]] std::optional<extras::SongRequestItem> songRequest(const QString& requestId) const;

    platform::TaskQueue& main_;
    DJStateSource& source_;
    DJCommands& commands_;
    const std::unique_ptr<viewmodel::KeyedListModel<DJPartyRows>> parties_;
    const std::unique_ptr<viewmodel::KeyedListModel<DJGuestRows>> guests_;
    const std::unique_ptr<viewmodel::KeyedListModel<DJReactionTileRows>> tiles_;
    const std::unique_ptr<viewmodel::KeyedListModel<viewmodel::BubbleRows>> bubbles_;
    const std::unique_ptr<viewmodel::KeyedListModel<viewmodel::SongRequestRows>> requests_;
    const std::unique_ptr<viewmodel::KeyedListModel<viewmodel::ConnectionLogRows>> logLines_;
    const QVariant spectrum_;

    // --- role ---
    QString phase_ VELVANE_GUARDED_BY(main_);
    QString status_ VELVANE_GUARDED_BY(main_);
    int channel_ VELVANE_GUARDED_BY(main_) = viewmodel::kNoChannel;
    bool connected_ VELVANE_GUARDED_BY(main_) = false;
    QString lastError_ VELVANE_GUARDED_BY(main_);
    QString retryingCopy_ VELVANE_GUARDED_BY(main_);
    qint64 connectAttempt_ VELVANE_GUARDED_BY(main_) = 0;
    QString partyName_ VELVANE_GUARDED_BY(main_);
    QString displayName_ VELVANE_GUARDED_BY(main_);
    bool confirmLeave_ VELVANE_GUARDED_BY(main_) = false;
    bool showsBooth_ VELVANE_GUARDED_BY(main_) = false;
    QString channelLabel_ VELVANE_GUARDED_BY(main_);
    QString partyTitle_ VELVANE_GUARDED_BY(main_);
    QString pageTone_ VELVANE_GUARDED_BY(main_);
    QString pageInk_ VELVANE_GUARDED_BY(main_);
    // --- crowd ---
    qint64 listeners_ VELVANE_GUARDED_BY(main_) = 0;
    int channelGuestCount_ VELVANE_GUARDED_BY(main_) = 0;
    QVariantList crowdCounts_ VELVANE_GUARDED_BY(main_);
    QVariantList reactionColumns_ VELVANE_GUARDED_BY(main_);
    bool hasReactions_ VELVANE_GUARDED_BY(main_) = false;
    double bubblesUntilMs_ VELVANE_GUARDED_BY(main_) = 0;
    bool resyncEveryoneEnabled_ VELVANE_GUARDED_BY(main_) = true;
    platform::TimerHandle bubbleTimer_ VELVANE_GUARDED_BY(main_);
    std::optional<platform::HostNanos> resyncCheckAtNs_ VELVANE_GUARDED_BY(main_);  // the one-shot's due time
    // --- controls ---
    bool sendPaused_ VELVANE_GUARDED_BY(main_) = false;
    double gainDb_ VELVANE_GUARDED_BY(main_) = 0;
    QString gainLabel_ VELVANE_GUARDED_BY(main_);
    QString nowPlayingText_ VELVANE_GUARDED_BY(main_);
    bool acceptingRequests_ VELVANE_GUARDED_BY(main_) = false;
    // --- requests ---
    int songRequestCount_ VELVANE_GUARDED_BY(main_) = 0;
    // --- link ---
    double rttMs_ VELVANE_GUARDED_BY(main_) = 0;
    double packetLossPercent_ VELVANE_GUARDED_BY(main_) = 0;
    QString networkLinkText_ VELVANE_GUARDED_BY(main_);
    QString connectionHint_ VELVANE_GUARDED_BY(main_);
    QString networkQuality_ VELVANE_GUARDED_BY(main_);
    bool differentSubnet_ VELVANE_GUARDED_BY(main_) = false;
    QString linkPillText_ VELVANE_GUARDED_BY(main_);
    QString linkAccessibleName_ VELVANE_GUARDED_BY(main_);
    QString linkDot_ VELVANE_GUARDED_BY(main_);
    bool syncWarning_ VELVANE_GUARDED_BY(main_) = false;
    // --- capture ---
    bool permissionMissing_ VELVANE_GUARDED_BY(main_) = false;
    bool permissionNeedsRelaunch_ VELVANE_GUARDED_BY(main_) = false;
    QString recordingAdvice_ VELVANE_GUARDED_BY(main_);
    QString captureAlert_ VELVANE_GUARDED_BY(main_);
    // --- connection log ---
    QString connectionLogText_ VELVANE_GUARDED_BY(main_);

    platform::SafetyFlag alive_;          // the delayed re-checks do nothing once the model is gone
    viewmodel::TurnCoalescer coalescer_;  // last: its pending flush goes first
};

}  // namespace velvane::dj
