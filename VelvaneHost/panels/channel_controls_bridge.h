#pragma once
// ChannelControls (QML type of Velvane.Panels): what a channel's source menu, assign-DJ
// popover and start chooser show and run when the user picks something. It carries out the
// pick (channel_controls.h) against `host`, the window's model (any object implementing
// ChannelControlsHost; anything else makes every pick do nothing), and stands in for the open
// panels: it asks its QML owner to show one (panelRequested) and goes on when the owner
// answers (panelAccepted, panelRejected). Each control owns one, so its signals reach only
// that control. GUI thread only; the host must outlive an open panel.
//
// What the controls show is the host's too: the host's property `controlsRevision` (with its
// notify signal) and its invokables `sourceMenu(int)`, `assignDJChoices(int)` and
// `startChooser(int)` are read through `revision` and the three invokables of the same names,
// so the controls' QML names one typed object. Without a host, or a host without them, each
// reads empty.

#include "panels/channel_controls.h"
#include "panels/source_menu_rules.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace velvane::panels {

class ChannelControlsBridge : public QObject, private FilePanels {
    Q_OBJECT
    QML_NAMED_ELEMENT(ChannelControls)
    Q_PROPERTY(QObject* host READ host WRITE setHost NOTIFY hostChanged)
    Q_PROPERTY(bool panelOpen READ panelOpen NOTIFY panelOpenChanged)
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    explicit ChannelControlsBridge(QObject* parent = nullptr);

    [[nodiscard]] QObject* host() const { return host_; }
    void setHost(QObject* host);
    [[nodiscard]] bool panelOpen() const { return pending_ != nullptr; }
    // The host's controlsRevision: it moves whenever what the controls show may have changed.
    [[nodiscard]] int revision() const;

    // The host's reads: the source menu {shortTitle, fullTitle, accessibleName, live, items},
    // the DJs that could take the channel [{id, title}], the start chooser {title, rows,
    // showsAssignDJEmpty}. The maps come as QVariants, so QML reads them as plain JS objects.
    Q_INVOKABLE [[nodiscard]] QVariant sourceMenu(int channel) const;
    Q_INVOKABLE [[nodiscard]] QVariantList assignDJChoices(int channel) const;
    Q_INVOKABLE [[nodiscard]] QVariant startChooser(int channel) const;

    // A source-menu item's action text (the model's sourceMenu items).
    Q_INVOKABLE void pickMenuItem(int channel, const QString& action);
    // A start-chooser option's id; `detail`: opened on the channel page. chooserDone follows,
    // after any panel the option needs has closed.
    Q_INVOKABLE void pickStartOption(int channel, const QString& optionId, bool detail);
    // The popover's DJ row (its id).
    Q_INVOKABLE void assignDJ(int channel, const QString& djId);
    Q_INVOKABLE void stopChannel(int channel);
    // "Add Test Track…": several audio files at once, all handed to the host in the panel's
    // order; an empty choice is a cancel.
    Q_INVOKABLE void addTestTracks();
    // "Choose file…" of the details pane: the file replaces the chosen file, no channel's
    // source changes.
    Q_INVOKABLE void chooseFileForNoChannel();
    // The Crowd Queue's folder panel (a cancel changes nothing): the channel page's library
    // button, the details pane's "Choose Crowd Queue folder…", the Settings' "Choose folder…".
    Q_INVOKABLE void chooseMusicFolder();

    // The owner's answers to panelRequested: the URLs chosen (an OK without one is a cancel),
    // or a cancel.
    Q_INVOKABLE void panelAccepted(const QList<QUrl>& urls);
    Q_INVOKABLE void panelRejected();

signals:
    void hostChanged();
    void panelOpenChanged();
    void revisionChanged();
    // Show an open panel: its title, folders (else files), several at once, name filters
    // (empty: any file), the folder it opens in (empty: the panel's default).
    void panelRequested(const QString& title, bool folders, bool multiple, const QStringList& nameFilters,
                        const QUrl& startFolder);
    // The start chooser's pick is carried out: close the chooser.
    void chooserDone();
    // The menu's single "Assign a DJ": open the assign-DJ popover.
    void assignDJPopoverRequested();

private:
    struct Pending {
        enum class Kind { track, folder, testTracks } kind;
        std::optional<VelvaneChannel> channel;
        std::function<void(bool)> done;
    };
    [[nodiscard]] ChannelControlsHost* controlsHost() const;
    void chooseTrackFile(std::optional<VelvaneChannel> channel, std::function<void(bool)> done) override;
    void chooseCrowdQueueFolder(std::function<void(bool)> done) override;
    void open(Pending pending, const OpenPanelSpec& spec);
    void finish(bool chosen);

    QPointer<QObject> host_;
    QMetaObject::Connection revisionWatch_;
    std::unique_ptr<Pending> pending_;
};

}  // namespace velvane::panels
