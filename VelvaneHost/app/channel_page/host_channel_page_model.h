#pragma once
// HostChannelPageModel: the host's channel page as the window shows it, a QObject on the GUI
// thread owned by HostModel. The page shows the focused channel; everything here is derived
// from the engine's published state and refreshed by HostModel after each turn's changes. Each
// control calls one operation of its commands (host_commands.h) for the page's channel.
//
// The page's scalar values share one NOTIFY (valuesChanged), emitted once per refresh when any
// of them differs. Listeners, song requests and the Crowd Queue's up-next songs are keyed lists
// (viewmodel/keyed_list_model.h): a vote, a mute or a re-rank changes rows in place.
//
// "Resync everyone" follows the engine's pause on its monotonic clock: disabled until the
// pause's end, then enabled by a wake-up at that moment, whatever else is published; a change
// of the wall clock changes nothing.
//
// Texts from other devices are made safe here (viewmodel/display_text.h).
//
// Owning queue: main (the GUI thread). Every entry asserts it.

#include "app/common/host_model_ports.h"
#include "platform/sequence_checker.h"
#include "platform/task_queue.h"
#include "viewmodel/keyed_list_model.h"
#include "viewmodel/song_request_rows.h"
#include "viewmodel/turn_coalescer.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>
#include <string>

namespace velvane::app {

// The listeners of the page's channel as the listener grid shows them.
struct ListenerRow {
    protocol::Uuid id;
    std::string name;
    engine::GuestSyncQuality quality = engine::GuestSyncQuality::fair;
    bool muted = false;
    std::string versionLine;
    friend bool operator==(const ListenerRow&, const ListenerRow&) = default;
};

struct ListenerRows {
    using Item = ListenerRow;
    using Key = protocol::Uuid;
    enum Role {
        guestId = Qt::UserRole + 1,  // upper-case UUID text
        name,                        // the card's name, shown text
        quality,                     // "good", "fair", "poor"
        muted,                       // on the page's channel
        versionLine,                 // "" for none
    };
    [[nodiscard]] static Key key(const Item& row) { return row.id; }
    [[nodiscard]] static QHash<int, QByteArray> roleNames();
    [[nodiscard]] static QVariant data(const Item& row, int role);
    [[nodiscard]] static std::vector<Item> rows(const std::vector<engine::GuestInfo>& guests,
                                                std::optional<protocol::VelvaneChannel> channel);
};

// A channel's song requests (viewmodel/song_request_rows.h).
using SongRequestRows = viewmodel::SongRequestRows;

struct UpNextRows {
    using Item = extras::CrowdQueueItem;
    using Key = protocol::Uuid;  // the song's id
    enum Role { songId = Qt::UserRole + 1, score, title, addedBy };
    [[nodiscard]] static Key key(const Item& item) { return item.song.id; }
    [[nodiscard]] static QHash<int, QByteArray> roleNames();
    [[nodiscard]] static QVariant data(const Item& item, int role);
};

class HostChannelPageModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(velvane::viewmodel::KeyedListModelBase* listeners READ listeners CONSTANT)
    Q_PROPERTY(velvane::viewmodel::KeyedListModelBase* requests READ requests CONSTANT)
    Q_PROPERTY(velvane::viewmodel::KeyedListModelBase* upNext READ upNext CONSTANT)
    // The page's channel: 0 red, 1 green, 2 blue; -1 while no channel is focused.
    Q_PROPERTY(int channel READ channel NOTIFY valuesChanged)
    Q_PROPERTY(QString channelName READ channelName NOTIFY valuesChanged)
    Q_PROPERTY(bool streaming READ streaming NOTIFY valuesChanged)
    // 0 red, 1 green, 2 blue, 3 slate; 0 white, 1 green ink, 2 muted text.
    Q_PROPERTY(int fill READ fill NOTIFY valuesChanged)
    Q_PROPERTY(int ink READ ink NOTIFY valuesChanged)
    // The capture alert's and the last error's inks on the page's fill, "#AARRGGBB": the system
    // orange and red where they read, else the same hues made readable (panels/readable_ink.h).
    Q_PROPERTY(QString alertInk READ alertInk NOTIFY valuesChanged)
    Q_PROPERTY(QString errorInk READ errorInk NOTIFY valuesChanged)
    Q_PROPERTY(QString title READ title NOTIFY valuesChanged)
    Q_PROPERTY(QString caption READ caption NOTIFY valuesChanged)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY valuesChanged)
    Q_PROPERTY(QString blockedNote READ blockedNote NOTIFY valuesChanged)
    // --- header: monitor, sync tools ---
    Q_PROPERTY(bool monitoringThis READ monitoringThis NOTIFY valuesChanged)
    Q_PROPERTY(int monitorDot READ monitorDot NOTIFY valuesChanged)
    Q_PROPERTY(QString monitorHelp READ monitorHelp NOTIFY valuesChanged)
    Q_PROPERTY(QString monitorName READ monitorName NOTIFY valuesChanged)
    Q_PROPERTY(bool monitorEnabled READ monitorEnabled NOTIFY valuesChanged)
    Q_PROPERTY(bool monitorMuted READ monitorMuted NOTIFY valuesChanged)
    Q_PROPERTY(bool monitorSoloed READ monitorSoloed NOTIFY valuesChanged)
    Q_PROPERTY(bool showsDelayLine READ showsDelayLine NOTIFY valuesChanged)
    Q_PROPERTY(QString delayLine READ delayLine NOTIFY valuesChanged)
    Q_PROPERTY(bool syncWarning READ syncWarning NOTIFY valuesChanged)
    // --- circles, bars, listeners ---
    Q_PROPERTY(QVariantList counts READ counts NOTIFY valuesChanged)
    Q_PROPERTY(int monitoredChannel READ monitoredChannel NOTIFY valuesChanged)
    Q_PROPERTY(bool barsActive READ barsActive NOTIFY valuesChanged)
    // Wall-clock ms at which the channel's last reaction bubble has faded; 0 without bubbles.
    Q_PROPERTY(double bubblesUntilMs READ bubblesUntilMs NOTIFY valuesChanged)
    Q_PROPERTY(QString listenersName READ listenersName NOTIFY valuesChanged)
    Q_PROPERTY(bool resyncEveryoneEnabled READ resyncEveryoneEnabled NOTIFY valuesChanged)
    // --- crowd ---
    // [{emoji, count}], at most 8.
    Q_PROPERTY(QVariantList reactionCells READ reactionCells NOTIFY valuesChanged)
    Q_PROPERTY(bool accepting READ accepting NOTIFY valuesChanged)
    // "crowdQueue", "syncCheck" or "".
    Q_PROPERTY(QString sourceBox READ sourceBox NOTIFY valuesChanged)
    Q_PROPERTY(QString syncCheckLine READ syncCheckLine CONSTANT)
    Q_PROPERTY(QString libraryLabel READ libraryLabel NOTIFY valuesChanged)
    Q_PROPERTY(bool hasNowPlaying READ hasNowPlaying NOTIFY valuesChanged)
    Q_PROPERTY(QString nowPlayingTitle READ nowPlayingTitle NOTIFY valuesChanged)
    Q_PROPERTY(QString nowPlayingLine READ nowPlayingLine NOTIFY valuesChanged)
    // --- DJ ---
    Q_PROPERTY(bool djHolds READ djHolds NOTIFY valuesChanged)
    Q_PROPERTY(QString djName READ djName NOTIFY valuesChanged)

public:
    // The areas of the host engine it calls; each must outlive the model.
    struct Commands {
        PartyCommands& party;
        ChannelCommands& channels;
        GuestCommands& guests;
        DJSeatCommands& djs;
        CrowdCommands& crowd;
        MonitorCommands& monitor;
    };

    HostChannelPageModel(platform::TaskQueue& main, HostStateSource& source, Commands commands,
                         QObject* parent = nullptr);
    ~HostChannelPageModel() override;

    // HostModel's refresh, after the groups in `changed` were published.
    void refresh(viewmodel::TurnCoalescer::GroupMask changed);
    // Where the resync pause's wake-up runs: the main queue unless a test gives its own (on the
    // main thread, on the engine's clock).
    void setTimerQueue(platform::TaskQueue& timers);

    // One value struct, compared whole.
    struct Values {
        int channel = -1;
        QString channelName;
        bool streaming = false;
        int fill = 3;
        int ink = 2;
        QString alertInk;
        QString errorInk;
        QString title;
        QString caption;
        QString statusLine;
        QString blockedNote;
        bool monitoringThis = false;
        int monitorDot = -1;
        QString monitorHelp;
        QString monitorName;
        bool monitorEnabled = true;
        bool monitorMuted = false;
        bool monitorSoloed = false;
        bool showsDelayLine = false;
        QString delayLine;
        bool syncWarning = false;
        QVariantList counts;
        int monitoredChannel = -1;
        bool barsActive = false;
        double bubblesUntilMs = 0;
        QString listenersName;
        bool resyncEveryoneEnabled = true;
        QVariantList reactionCells;
        bool accepting = false;
        QString sourceBox;
        QString libraryLabel;
        bool hasNowPlaying = false;
        QString nowPlayingTitle;
        QString nowPlayingLine;
        bool djHolds = false;
        QString djName;
        friend bool operator==(const Values&, const Values&) = default;
    };
    // clang-format off
    [[nodiscard]] const Values& values() const { RUN_ON(main_); return values_; }
    [[nodiscard]] viewmodel::KeyedListModel<ListenerRows>* listeners() const { RUN_ON(main_); return listeners_.get(); }
    [[nodiscard]] viewmodel::KeyedListModel<SongRequestRows>* requests() const { RUN_ON(main_); return requests_.get(); }
    [[nodiscard]] viewmodel::KeyedListModel<UpNextRows>* upNext() const { RUN_ON(main_); return upNext_.get(); }
    [[nodiscard]] int channel() const { RUN_ON(main_); return values_.channel; }
    [[nodiscard]] QString channelName() const { RUN_ON(main_); return values_.channelName; }
    [[nodiscard]] bool streaming() const { RUN_ON(main_); return values_.streaming; }
    [[nodiscard]] int fill() const { RUN_ON(main_); return values_.fill; }
    [[nodiscard]] int ink() const { RUN_ON(main_); return values_.ink; }
    [[nodiscard]] QString alertInk() const { RUN_ON(main_); return values_.alertInk; }
    [[nodiscard]] QString errorInk() const { RUN_ON(main_); return values_.errorInk; }
    [[nodiscard]] QString title() const { RUN_ON(main_); return values_.title; }
    [[nodiscard]] QString caption() const { RUN_ON(main_); return values_.caption; }
    [[nodiscard]] QString statusLine() const { RUN_ON(main_); return values_.statusLine; }
    [[nodiscard]] QString blockedNote() const { RUN_ON(main_); return values_.blockedNote; }
    [[nodiscard]] bool monitoringThis() const { RUN_ON(main_); return values_.monitoringThis; }
    [[nodiscard]] int monitorDot() const { RUN_ON(main_); return values_.monitorDot; }
    [[nodiscard]] QString monitorHelp() const { RUN_ON(main_); return values_.monitorHelp; }
    [[nodiscard]] QString monitorName() const { RUN_ON(main_); return values_.monitorName; }
    [[nodiscard]] bool monitorEnabled() const { RUN_ON(main_); return values_.monitorEnabled; }
    [[nodiscard]] bool monitorMuted() const { RUN_ON(main_); return values_.monitorMuted; }
    [[nodiscard]] bool monitorSoloed() const { RUN_ON(main_); return values_.monitorSoloed; }
    [[nodiscard]] bool showsDelayLine() const { RUN_ON(main_); return values_.showsDelayLine; }
    [[nodiscard]] QString delayLine() const { RUN_ON(main_); return values_.delayLine; }
    [[nodiscard]] bool syncWarning() const { RUN_ON(main_); return values_.syncWarning; }
    [[nodiscard]] QVariantList counts() const { RUN_ON(main_); return values_.counts; }
    [[nodiscard]] int monitoredChannel() const { RUN_ON(main_); return values_.monitoredChannel; }
    [[nodiscard]] bool barsActive() const { RUN_ON(main_); return values_.barsActive; }
    [[nodiscard]] double bubblesUntilMs() const { RUN_ON(main_); return values_.bubblesUntilMs; }
    [[nodiscard]] QString listenersName() const { RUN_ON(main_); return values_.listenersName; }
    [[nodiscard]] bool resyncEveryoneEnabled() const { RUN_ON(main_); return values_.resyncEveryoneEnabled; }
    [[nodiscard]] QVariantList reactionCells() const { RUN_ON(main_); return values_.reactionCells; }
    [[nodiscard]] bool accepting() const { RUN_ON(main_); return values_.accepting; }
    [[nodiscard]] QString sourceBox() const { RUN_ON(main_); return values_.sourceBox; }
    [[nodiscard]] static QString syncCheckLine();
    [[nodiscard]] QString libraryLabel() const { RUN_ON(main_); return values_.libraryLabel; }
    [[nodiscard]] bool hasNowPlaying() const { RUN_ON(main_); return values_.hasNowPlaying; }
    [[nodiscard]] QString nowPlayingTitle() const { RUN_ON(main_); return values_.nowPlayingTitle; }
    [[nodiscard]] QString nowPlayingLine() const { RUN_ON(main_); return values_.nowPlayingLine; }
    [[nodiscard]] bool djHolds() const { RUN_ON(main_); return values_.djHolds; }
    [[nodiscard]] QString djName() const { RUN_ON(main_); return values_.djName; }
    // clang-format on

    // --- operations on the page's channel (nothing while no channel is focused) ---
    // Back to the dashboard; a circle's channel.
    Q_INVOKABLE void showOverview();
    Q_INVOKABLE void showChannel(int channel);
    // Cleans the field's text, sets it as the channel's caption and returns it (the field then
    // shows what was sent).
    Q_INVOKABLE QString sendCaption(const QString& text);
    Q_INVOKABLE void clearCaption();
    Q_INVOKABLE void toggleMute(const QString& guestId);
    Q_INVOKABLE void resyncGuest(const QString& guestId);
    Q_INVOKABLE void kickGuest(const QString& guestId);
    Q_INVOKABLE void resyncEveryone();
    Q_INVOKABLE void setAccepting(bool accepting);
    Q_INVOKABLE void approveRequest(const QString& requestId);
    Q_INVOKABLE void skipRequest(const QString& requestId);
    Q_INVOKABLE void clearAllRequests();
    Q_INVOKABLE void skipNowPlaying();
    Q_INVOKABLE void removeFromQueue(const QString& songId);
    Q_INVOKABLE void takeBack();
    Q_INVOKABLE void kickDJ();
    Q_INVOKABLE void toggleMonitor();
    Q_INVOKABLE void toggleMonitorMute();
    Q_INVOKABLE void toggleMonitorSolo();
    // A sync tool's raw action value (the panel's actionChosen).
    Q_INVOKABLE void performSyncTool(const QString& action);

signals:
    void valuesChanged();

private:
    [[nodiscard]] std::optional<protocol::VelvaneChannel> pageChannel() const;
    [[nodiscard]] std::optional<extras::SongRequestItem> requestById(const QString& id) const;
    // Whether "Resync everyone" may be pressed now; schedules the wake-up at the pause's end.
    [[nodiscard]] bool resyncAllowedNow(std::optional<protocol::VelvaneChannel> channel);
    void publish(Values next);

    platform::TaskQueue& main_;
    platform::TaskQueue* timers_ VELVANE_GUARDED_BY(main_);
    HostStateSource& source_;
    const Commands commands_;
    const std::unique_ptr<viewmodel::KeyedListModel<ListenerRows>> listeners_;
    const std::unique_ptr<viewmodel::KeyedListModel<SongRequestRows>> requests_;
    const std::unique_ptr<viewmodel::KeyedListModel<UpNextRows>> upNext_;
    Values values_ VELVANE_GUARDED_BY(main_);
    // The pause end a wake-up is scheduled for (none scheduled: nullopt).
    std::optional<platform::HostNanos> wakeAt_ VELVANE_GUARDED_BY(main_);
    platform::SafetyFlag alive_;
};

}  // namespace velvane::app
