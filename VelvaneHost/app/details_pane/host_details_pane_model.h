#pragma once
// HostDetailsPaneModel: what the live dashboard's details pane, its guest table and the
// click-track row show and call, over the host engine's published state. A QObject on the GUI
// thread, owned by HostModel (its `detailsPane`) and refreshed by it with the groups that
// changed.
//
// The party-log export: exportPartyLog() takes the engine's text and file name at the press
// and asks the view for a save panel (saveRequested) in a folder that exists (Downloads, else
// home) with a name no file there has yet; the view answers with saveAccepted(url, folder) or
// saveRejected(). A typed relative name is taken inside the panel's folder. A file that exists
// is never replaced silently: replaceRequested asks first, and replaceConfirmed() writes while
// replaceDeclined() opens the panel again. The text is written whole or not at all
// (QSaveFile: a temporary file in the target's folder renamed over it, written unbuffered so a
// short write on a full disk is caught before the rename), so an existing file survives a
// failed write. Every accepted panel either writes the chosen file or shows why not as
// exportError ("Could not save the party log: <reason>") with one day-log line; a cancel
// changes nothing; a saved file clears the error.
//
// Texts come from details_pane_text.h; names from other devices are made safe to draw
// (viewmodel/display_text.h). Owning queue: main; every entry asserts it.

#include "app/common/host_commands.h"
#include "engine/guest_info.h"
#include "extras/party_log_export.h"
#include "platform/sequence_checker.h"
#include "viewmodel/keyed_list_model.h"
#include "viewmodel/turn_coalescer.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <string>

namespace velvane::app {

// The guest table's rows, keyed by guest id; each cell is made only when the view reads it, and
// a changed row names the cells whose figures changed without making any.
struct GuestTableRows {
    using Item = engine::GuestInfo;
    using Key = protocol::Uuid;
    enum Role {
        guestId = Qt::UserRole + 1,
        name,
        versionLine,
        channel,
        offset,
        rtt,
        lost,
        buffer,
        link,
        delay,
        route,
        quality,
    };
    [[nodiscard]] static Key key(const Item& guest) { return guest.id; }
    [[nodiscard]] static QHash<int, QByteArray> roleNames();
    [[nodiscard]] static QVariant data(const Item& guest, int role);
    [[nodiscard]] static QList<int> changedRoles(const Item& before, const Item& after);
};

// The last party-log events the pane shows, keyed by event id.
struct PartyLogRows {
    using Item = extras::HostPartyLogEvent;
    using Key = protocol::Uuid;
    enum Role { eventId = Qt::UserRole + 1, line };
    [[nodiscard]] static Key key(const Item& event) { return event.id; }
    [[nodiscard]] static QHash<int, QByteArray> roleNames();
    [[nodiscard]] static QVariant data(const Item& event, int role);
};

class HostDetailsPaneModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool liveMode READ liveMode NOTIFY liveModeChanged)
    Q_PROPERTY(QString clickModeTitle READ clickModeTitle CONSTANT)
    Q_PROPERTY(QString liveModeTitle READ liveModeTitle CONSTANT)
    Q_PROPERTY(double bufferDelayMs READ bufferDelayMs NOTIFY bufferDelayMsChanged)
    Q_PROPERTY(QString bufferDelayLabel READ bufferDelayLabel NOTIFY bufferDelayMsChanged)
    Q_PROPERTY(QString chosenFileTitle READ chosenFileTitle NOTIFY chosenFileTitleChanged)
    Q_PROPERTY(QString libraryLabel READ libraryLabel NOTIFY libraryLabelChanged)
    Q_PROPERTY(velvane::viewmodel::KeyedListModelBase* guests READ guests CONSTANT)
    Q_PROPERTY(QString waitingText READ waitingText CONSTANT)
    Q_PROPERTY(QString qualityHelp READ qualityHelp CONSTANT)
    Q_PROPERTY(velvane::viewmodel::KeyedListModelBase* logLines READ logLines CONSTANT)
    Q_PROPERTY(QString exportError READ exportError NOTIFY exportErrorChanged)
    Q_PROPERTY(bool savePanelOpen READ savePanelOpen NOTIFY savePanelOpenChanged)
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT)
    Q_PROPERTY(QString protocolLine READ protocolLine CONSTANT)
    // --- click-track row ---
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(QString clickButtonTitle READ clickButtonTitle NOTIFY isPlayingChanged)
    Q_PROPERTY(QString clickStateText READ clickStateText NOTIFY isPlayingChanged)
    Q_PROPERTY(QString clickTrackLine READ clickTrackLine CONSTANT)

public:
    // The areas of the host engine it calls; each must outlive the model.
    struct Commands {
        PartyCommands& party;
        ChannelCommands& channels;
        MonitorCommands& monitor;
        TrackCommands& tracks;
        LogCommands& logs;
    };

    HostDetailsPaneModel(platform::TaskQueue& main, Commands commands, QObject* parent = nullptr);
    ~HostDetailsPaneModel() override;

    // HostModel's turn: the published state and the groups that changed.
    void refresh(const engine::HostPublishedState& state, viewmodel::TurnCoalescer::GroupMask changed);

    [[nodiscard]] bool liveMode() const {
        RUN_ON(main_);
        return liveMode_;
    }
    [[nodiscard]] QString clickModeTitle() const;
    [[nodiscard]] QString liveModeTitle() const;
    [[nodiscard]] double bufferDelayMs() const {
        RUN_ON(main_);
        return bufferDelayMs_;
    }
    [[nodiscard]] QString bufferDelayLabel() const;
    [[nodiscard]] QString chosenFileTitle() const {
        RUN_ON(main_);
        return chosenFileTitle_;
    }
    [[nodiscard]] QString libraryLabel() const {
        RUN_ON(main_);
        return libraryLabel_;
    }
    [[nodiscard]] viewmodel::KeyedListModel<GuestTableRows>* guests() const {
        RUN_ON(main_);
        return guests_.get();
    }
    [[nodiscard]] QString waitingText() const;
    [[nodiscard]] QString qualityHelp() const;
    [[nodiscard]] viewmodel::KeyedListModel<PartyLogRows>* logLines() const {
        RUN_ON(main_);
        return logLines_.get();
    }
    [[nodiscard]] QString exportError() const {
        RUN_ON(main_);
        return exportError_;
    }
    [[nodiscard]] bool savePanelOpen() const {
        RUN_ON(main_);
        return pendingExport_.has_value();
    }
    [[nodiscard]] QString versionLine() const;
    [[nodiscard]] QString protocolLine() const;
    [[nodiscard]] bool isPlaying() const {
        RUN_ON(main_);
        return isPlaying_;
    }
    [[nodiscard]] QString clickButtonTitle() const;
    [[nodiscard]] QString clickStateText() const;
    [[nodiscard]] QString clickTrackLine() const;

    // The mode picker: 0 click, 1 live (anything else: nothing).
    Q_INVOKABLE void setMode(int mode);
    // What the picker asks before switching to `mode` (modeSwitchQuestion): {title, detail,
    // confirm, cancel}; an empty map when it switches at once.
    Q_INVOKABLE [[nodiscard]] QVariantMap modeQuestion(int mode) const;
    Q_INVOKABLE void setBufferDelay(double ms);
    // "Start" / "Stop" (and Return): stops a playing click, else starts one.
    Q_INVOKABLE void toggleClickTrack();
    // "Export party log": the text and name now, then saveRequested.
    Q_INVOKABLE void exportPartyLog();
    // The save panel's answers: the chosen file (a relative one is taken inside `folder`, the
    // folder the panel showed) or a cancel.
    Q_INVOKABLE void saveAccepted(const QUrl& file, const QUrl& folder = {});
    Q_INVOKABLE void saveRejected();
    // The answers to replaceRequested: write over the file, or back to the save panel.
    Q_INVOKABLE void replaceConfirmed();
    Q_INVOKABLE void replaceDeclined();

signals:
    void liveModeChanged();
    void bufferDelayMsChanged();
    void chosenFileTitleChanged();
    void libraryLabelChanged();
    void exportErrorChanged();
    void savePanelOpenChanged();
    void isPlayingChanged();
    // Show the save panel: the suggested file and the folder it is in (both always set).
    void saveRequested(const QUrl& suggestedFile, const QUrl& folder, const QString& suggestedName);
    // Ask before writing over a file that exists: the question and its detail.
    void replaceRequested(const QString& question, const QString& detail);

private:
    struct PendingExport {
        std::string text;
        QString folder;    // the folder the panel opens in
        QString replacing;  // the file the replace question is about; empty while none is asked
    };
    void openSavePanel(const QString& folder, const QString& name);
    // Writes the pending text to path, ends the export and shows the outcome.
    void write(QString path);  // by value: the pending export holding it ends first
    // Ends the export with the error line and the day-log line.
    void fail(const QString& file, const QString& reason);
    void finishExport();
    void setExportError(const QString& error);

    platform::TaskQueue& main_;
    const Commands commands_;
    const std::unique_ptr<viewmodel::KeyedListModel<GuestTableRows>> guests_;
    const std::unique_ptr<viewmodel::KeyedListModel<PartyLogRows>> logLines_;
    bool liveMode_ VELVANE_GUARDED_BY(main_) = false;
    std::int64_t listening_ VELVANE_GUARDED_BY(main_) = 0;
    double bufferDelayMs_ VELVANE_GUARDED_BY(main_) = 0;
    QString chosenFileTitle_ VELVANE_GUARDED_BY(main_);
    QString libraryLabel_ VELVANE_GUARDED_BY(main_);
    QString exportError_ VELVANE_GUARDED_BY(main_);
    bool isPlaying_ VELVANE_GUARDED_BY(main_) = false;
    std::optional<PendingExport> pendingExport_ VELVANE_GUARDED_BY(main_);
};

}  // namespace velvane::app
