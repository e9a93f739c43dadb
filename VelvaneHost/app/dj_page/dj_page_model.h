#pragma once
// DJPageModel: the DJ page's view of the DJ engine, a QObject on the GUI thread. One property per
// group of published values the page shows (dj_page_values.h), the parties found on
// the network as a keyed list model, and one invokable per operation the page calls.
//
// Updates: the engine tells the model which group changed after each edit; the notices of one
// turn of the event loop fold into one update after it, which recomputes only the values
// that read the changed groups and emits the NOTIFY of each value that differs, once. Texts
// from the engine or from other devices are made safe here; the page draws them as plain text.
//
// The page's own rules (dj_page_rules.h) come out as values too: its tones, the booth or
// the join screen, the link pill, the gain label, the channel label, the reactions' tiles and
// columns. Two timers run on the main queue: the bubble expiry every 0.4 s while the booth
// shows bubbles, and a one-shot at the end of the resync-everyone pause (host time, so a
// change of the date neither shortens nor stretches it) that makes the button usable again.
//
// Owning queue: main (the GUI thread). Every entry asserts it. Construct and destroy there; the
// state source and the commands must outlive the model.

#include "app/dj_page/dj_page_model_ports.h"
#include "app/dj_page/dj_page_rows.h"
#include "app/dj_page/dj_page_values.h"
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

namespace velvane::app {

class DJPageModel final : public QObject, private dj::DJEngineObserver {
    Q_OBJECT
    Q_PROPERTY(velvane::viewmodel::KeyedListModelBase* parties READ parties CONSTANT)
    Q_PROPERTY(velvane::viewmodel::KeyedListModelBase* channelGuests READ channelGuests CONSTANT)
    Q_PROPERTY(velvane::viewmodel::KeyedListModelBase* reactionTiles READ reactionTiles CONSTANT)
    Q_PROPERTY(velvane::viewmodel::KeyedListModelBase* bubbles READ bubbles CONSTANT)
    Q_PROPERTY(velvane::viewmodel::KeyedListModelBase* songRequests READ songRequests CONSTANT)
    // The sent audio's meter, a viewmodel::SpectrumHandle for the level bars.
    Q_PROPERTY(QVariant spectrum READ spectrum CONSTANT)
    // The published values, one per group (dj_page_values.h).
    Q_PROPERTY(velvane::app::DJRole role READ role NOTIFY roleChanged)
    Q_PROPERTY(velvane::app::DJCrowd crowd READ crowd NOTIFY crowdChanged)
    Q_PROPERTY(velvane::app::DJControls controls READ controls NOTIFY controlsChanged)
    Q_PROPERTY(velvane::app::DJRequests requests READ requests NOTIFY requestsChanged)
    Q_PROPERTY(velvane::app::DJLink link READ link NOTIFY linkChanged)
    Q_PROPERTY(velvane::app::DJCapture capture READ capture NOTIFY captureChanged)
    Q_PROPERTY(velvane::app::DJConnectionLog connectionLog READ connectionLog NOTIFY connectionLogChanged)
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
    [[nodiscard]] viewmodel::KeyedListModel<viewmodel::SongRequestRows>* songRequests() const { RUN_ON(main_); return requestRows_.get(); }
    [[nodiscard]] QVariant spectrum() const { RUN_ON(main_); return spectrum_; }
    [[nodiscard]] DJRole role() const { RUN_ON(main_); return role_; }
    [[nodiscard]] DJCrowd crowd() const { RUN_ON(main_); return crowd_; }
    [[nodiscard]] DJControls controls() const { RUN_ON(main_); return controls_; }
    [[nodiscard]] DJRequests requests() const { RUN_ON(main_); return requests_; }
    [[nodiscard]] DJLink link() const { RUN_ON(main_); return link_; }
    [[nodiscard]] DJCapture capture() const { RUN_ON(main_); return capture_; }
    [[nodiscard]] DJConnectionLog connectionLog() const { RUN_ON(main_); return connectionLog_; }
    // Whether the bubble expiry runs now (for tests).
    [[nodiscard]] bool bubbleTimerRunning() const { RUN_ON(main_); return bubbleTimer_.active(); }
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
    void roleChanged();
    void crowdChanged();
    void controlsChanged();
    void requestsChanged();
    void linkChanged();
    void captureChanged();
    void connectionLogChanged();

private:
    void djStateChanged(dj::DJStateGroup group) override;
    void refresh(viewmodel::TurnCoalescer::GroupMask changed);
    void refreshBubbleTimer(const dj::DJEngineState& state);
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
    const std::unique_ptr<viewmodel::KeyedListModel<viewmodel::SongRequestRows>> requestRows_;
    const std::unique_ptr<viewmodel::KeyedListModel<viewmodel::ConnectionLogRows>> logLines_;
    const QVariant spectrum_;

    DJRole role_ VELVANE_GUARDED_BY(main_);
    DJCrowd crowd_ VELVANE_GUARDED_BY(main_);
    DJControls controls_ VELVANE_GUARDED_BY(main_);
    DJRequests requests_ VELVANE_GUARDED_BY(main_);
    DJLink link_ VELVANE_GUARDED_BY(main_);
    DJCapture capture_ VELVANE_GUARDED_BY(main_);
    DJConnectionLog connectionLog_ VELVANE_GUARDED_BY(main_);
    platform::TimerHandle bubbleTimer_ VELVANE_GUARDED_BY(main_);
    std::optional<platform::HostNanos> resyncCheckAtNs_ VELVANE_GUARDED_BY(main_);  // the one-shot's due time

    platform::SafetyFlag alive_;          // the delayed re-checks do nothing once the model is gone
    viewmodel::TurnCoalescer coalescer_;  // last: its pending flush goes first
};

}  // namespace velvane::app
