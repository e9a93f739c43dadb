#pragma once
// DJModel: the DJ page's view of the DJ engine, a QObject on the GUI thread. One property per
// published value the page shows, grouped as the engine publishes them, the parties found on
// the network as a keyed list model, and one invokable per operation the page calls.
//
// Updates: the engine tells the model which group changed after each edit; the notices of one
// turn of the event loop fold into one update after it, which recomputes only the changed
// groups' properties and emits the NOTIFY of each property whose value differs, once. Texts
// from the engine or from other devices are made safe here; the page draws them as plain text.
//
// Owning queue: main (the GUI thread). Every entry asserts it. Construct and destroy there; the
// state source and the commands must outlive the model.

#include "dj/page/dj_model_ports.h"
#include "platform/sequence_checker.h"
#include "viewmodel/keyed_list_model.h"
#include "viewmodel/turn_coalescer.h"
#include "viewmodel/window_values.h"

#include <QObject>
#include <QString>

namespace velvane::dj {

// The parties found on the network, keyed by name.
struct DJPartyRows {
    using Item = DJDiscoveredParty;
    using Key = std::string;
    enum Role { name = Qt::UserRole + 1, endpoint };  // name isolated; endpoint "host:port"
    [[nodiscard]] static Key key(const Item& party) { return party.id(); }
    [[nodiscard]] static QHash<int, QByteArray> roleNames();
    [[nodiscard]] static QVariant data(const Item& party, int role);
};

class DJModel final : public QObject, private DJEngineObserver {
    Q_OBJECT
    Q_PROPERTY(velvane::viewmodel::KeyedListModelBase* parties READ parties CONSTANT)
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
    // crowd
    Q_PROPERTY(qint64 listeners READ listeners NOTIFY listenersChanged)
    Q_PROPERTY(int channelGuestCount READ channelGuestCount NOTIFY channelGuestCountChanged)
    // controls
    Q_PROPERTY(bool sendPaused READ sendPaused NOTIFY sendPausedChanged)
    Q_PROPERTY(double gainDb READ gainDb NOTIFY gainDbChanged)
    Q_PROPERTY(QString nowPlayingText READ nowPlayingText NOTIFY nowPlayingTextChanged)
    Q_PROPERTY(bool acceptingRequests READ acceptingRequests NOTIFY acceptingRequestsChanged)
    // requests
    Q_PROPERTY(int songRequestCount READ songRequestCount NOTIFY songRequestCountChanged)
    // link
    Q_PROPERTY(double rttMs READ rttMs NOTIFY rttMsChanged)
    Q_PROPERTY(double packetLossPercent READ packetLossPercent NOTIFY packetLossPercentChanged)
    Q_PROPERTY(QString networkLinkText READ networkLinkText NOTIFY networkLinkTextChanged)
    Q_PROPERTY(QString connectionHint READ connectionHint NOTIFY connectionHintChanged)
    // capture
    Q_PROPERTY(bool permissionMissing READ permissionMissing NOTIFY permissionMissingChanged)
    Q_PROPERTY(bool permissionNeedsRelaunch READ permissionNeedsRelaunch NOTIFY permissionNeedsRelaunchChanged)
    Q_PROPERTY(QString recordingAdvice READ recordingAdvice NOTIFY recordingAdviceChanged)
    Q_PROPERTY(QString captureAlert READ captureAlert NOTIFY captureAlertChanged)
    // connection log
    Q_PROPERTY(QString connectionLogText READ connectionLogText NOTIFY connectionLogTextChanged)

public:
    DJModel(platform::TaskQueue& main, DJStateSource& source, DJCommands& commands, QObject* parent = nullptr);
    ~DJModel() override;
    DJModel(const DJModel&) = delete;
    DJModel& operator=(const DJModel&) = delete;

    // One line per property, in the order of the declarations above.
    // clang-format off
    [[nodiscard]] viewmodel::KeyedListModel<DJPartyRows>* parties() const { RUN_ON(main_); return parties_.get(); }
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
    // --- crowd ---
    [[nodiscard]] qint64 listeners() const { RUN_ON(main_); return listeners_; }
    [[nodiscard]] int channelGuestCount() const { RUN_ON(main_); return channelGuestCount_; }
    // --- controls ---
    [[nodiscard]] bool sendPaused() const { RUN_ON(main_); return sendPaused_; }
    [[nodiscard]] double gainDb() const { RUN_ON(main_); return gainDb_; }
    [[nodiscard]] QString nowPlayingText() const { RUN_ON(main_); return nowPlayingText_; }
    [[nodiscard]] bool acceptingRequests() const { RUN_ON(main_); return acceptingRequests_; }
    // --- requests ---
    [[nodiscard]] int songRequestCount() const { RUN_ON(main_); return songRequestCount_; }
    // --- link ---
    [[nodiscard]] double rttMs() const { RUN_ON(main_); return rttMs_; }
    [[nodiscard]] double packetLossPercent() const { RUN_ON(main_); return packetLossPercent_; }
    [[nodiscard]] QString networkLinkText() const { RUN_ON(main_); return networkLinkText_; }
    [[nodiscard]] QString connectionHint() const { RUN_ON(main_); return connectionHint_; }
    // --- capture ---
    [[nodiscard]] bool permissionMissing() const { RUN_ON(main_); return permissionMissing_; }
    [[nodiscard]] bool permissionNeedsRelaunch() const { RUN_ON(main_); return permissionNeedsRelaunch_; }
    [[nodiscard]] QString recordingAdvice() const { RUN_ON(main_); return recordingAdvice_; }
    [[nodiscard]] QString captureAlert() const { RUN_ON(main_); return captureAlert_; }
    // --- connection log ---
    [[nodiscard]] QString connectionLogText() const { RUN_ON(main_); return connectionLogText_; }
    // clang-format on

    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();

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

    platform::TaskQueue& main_;
    DJStateSource& source_;
    DJCommands& commands_;
    const std::unique_ptr<viewmodel::KeyedListModel<DJPartyRows>> parties_;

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
    // --- crowd ---
    qint64 listeners_ VELVANE_GUARDED_BY(main_) = 0;
    int channelGuestCount_ VELVANE_GUARDED_BY(main_) = 0;
    // --- controls ---
    bool sendPaused_ VELVANE_GUARDED_BY(main_) = false;
    double gainDb_ VELVANE_GUARDED_BY(main_) = 0;
    QString nowPlayingText_ VELVANE_GUARDED_BY(main_);
    bool acceptingRequests_ VELVANE_GUARDED_BY(main_) = false;
    // --- requests ---
    int songRequestCount_ VELVANE_GUARDED_BY(main_) = 0;
    // --- link ---
    double rttMs_ VELVANE_GUARDED_BY(main_) = 0;
    double packetLossPercent_ VELVANE_GUARDED_BY(main_) = 0;
    QString networkLinkText_ VELVANE_GUARDED_BY(main_);
    QString connectionHint_ VELVANE_GUARDED_BY(main_);
    // --- capture ---
    bool permissionMissing_ VELVANE_GUARDED_BY(main_) = false;
    bool permissionNeedsRelaunch_ VELVANE_GUARDED_BY(main_) = false;
    QString recordingAdvice_ VELVANE_GUARDED_BY(main_);
    QString captureAlert_ VELVANE_GUARDED_BY(main_);
    // --- connection log ---
    QString connectionLogText_ VELVANE_GUARDED_BY(main_);

    viewmodel::TurnCoalescer coalescer_;  // last: its pending flush goes first
};

}  // namespace velvane::dj
