/*
 * Connects the QML controls to the host object and turns the open panels into a request and a
 * later answer. A pick goes to the shared routines with this object as their panel side; if they
 * need a panel, open() stores the continuation in pending_ and emits panelRequested. The owner's
 * answer arrives in panelAccepted() or panelRejected(), and both end in finish(), which runs the
 * continuation. At most one panel is pending, so the entry points that may open one refuse while
 * pending_ is set. What the controls display is read from the host by name through Qt's
 * meta-object system.
 */
#include "panels/channel_controls_bridge.h"

#include "panels/open_panel_rules.h"
#include "panels/source_menu_rules.h"
#include "viewmodel/window_values.h"

#include <QDir>
#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>

namespace velvane::panels {
namespace {

QUrl folderUrl(const std::optional<std::filesystem::path>& folder) {
    if (!folder || folder->empty()) return {};
    return QUrl::fromLocalFile(QString::fromStdString(folder->string()));
}

std::optional<std::filesystem::path> localPath(const QUrl& url) {
    // Only URLs of local files yield a path; for any other URL the callers act as if nothing had
    // been chosen.
    if (!url.isValid() || url.isEmpty() || !url.isLocalFile()) return std::nullopt;
    const auto path = url.toLocalFile().toStdString();
    if (path.empty()) return std::nullopt;
    return std::filesystem::path(path);
}

// The folder the last panel was used in, for every panel of the process (GUI thread).
std::optional<std::filesystem::path>& lastPanelFolder() {
    static std::optional<std::filesystem::path> folder;
    return folder;
}

// The host when it has the invokable of that signature, else null (a host without it reads empty).
QObject* readerOf(const QPointer<QObject>& host, const char* signature) {
    // Looking the signature up first keeps invokeMethod() from being called for a method the host
    // lacks; the readers then return their empty defaults.
    return host && host->metaObject()->indexOfMethod(signature) >= 0 ? host.data() : nullptr;
}

}  // namespace

ChannelControlsBridge::ChannelControlsBridge(QObject* parent) : QObject(parent) {}

void ChannelControlsBridge::setHost(QObject* host) {
    if (host_ == host) return;
    // The old host's notify signal must be cut off first, or its changes would still be reported
    // as this object's revision.
    disconnect(revisionWatch_);
    host_ = host;
    if (host) {
        const QMetaObject* type = host->metaObject();
        const int property = type->indexOfProperty("controlsRevision");
        if (property >= 0 && type->property(property).hasNotifySignal()) {
            const int slot = metaObject()->indexOfSignal("revisionChanged()");
            // The host's class is unknown here, so its notify signal is found at run time and
            // chained directly to revisionChanged through the QMetaMethod form of connect().
            revisionWatch_ = connect(host, type->property(property).notifySignal(), this, metaObject()->method(slot));
        }
    }
    emit hostChanged();
    emit revisionChanged();
}

// A host without the property gives an invalid QVariant, which toInt() turns into 0.
int ChannelControlsBridge::revision() const { return host_ ? host_->property("controlsRevision").toInt() : 0; }

QVariant ChannelControlsBridge::sourceMenu(int channel) const {
    QVariantMap menu;
    if (auto* host = readerOf(host_, "sourceMenu(int)")) {
        QMetaObject::invokeMethod(host, "sourceMenu", Q_RETURN_ARG(QVariantMap, menu), Q_ARG(int, channel));
    }
    return QVariant(menu);
}

QVariantList ChannelControlsBridge::assignDJChoices(int channel) const {
    QVariantList rows;
    if (auto* host = readerOf(host_, "assignDJChoices(int)")) {
        QMetaObject::invokeMethod(host, "assignDJChoices", Q_RETURN_ARG(QVariantList, rows), Q_ARG(int, channel));
    }
    return rows;
}

QVariant ChannelControlsBridge::startChooser(int channel) const {
    QVariantMap chooser;
    if (auto* host = readerOf(host_, "startChooser(int)")) {
        QMetaObject::invokeMethod(host, "startChooser", Q_RETURN_ARG(QVariantMap, chooser), Q_ARG(int, channel));
    }
    return QVariant(chooser);
}

// A cross-cast from QObject to the interface: null for no host and for an object that doesn't
// implement it.
ChannelControlsHost* ChannelControlsBridge::controlsHost() const { return dynamic_cast<ChannelControlsHost*>(host_.data()); }

void ChannelControlsBridge::pickMenuItem(int number, const QString& action) {
    auto* host = controlsHost();
    const auto channel = viewmodel::channelFromNumber(number);
    // A second pick during an open panel is dropped, since open() would overwrite pending_ and the
    // first continuation would never run.
    if (!host || !channel || pending_) return;
    // The lambda is called before chooseSourceMenuItem() returns, so a plain `this` is enough.
    chooseSourceMenuItem(action.toStdString(), *channel, *host, *this, [this] { emit assignDJPopoverRequested(); });
}

void ChannelControlsBridge::pickStartOption(int number, const QString& optionId, bool detail) {
    auto* host = controlsHost();
    const auto channel = viewmodel::channelFromNumber(number);
    if (!host || !channel || pending_) return;
    const auto entry = detail ? dj::StartChannelEntry::detail : dj::StartChannelEntry::overview;
    // This callback may run much later, after a panel has closed, so it checks that the bridge
    // still exists before it emits.
    chooseStartOption(optionId.toStdString(), *channel, entry, *host, *this,
                      [self = QPointer<ChannelControlsBridge>(this)] {
                          if (self) emit self->chooserDone();
                      });
}

void ChannelControlsBridge::assignDJ(int number, const QString& djId) {
    auto* host = controlsHost();
    const auto channel = viewmodel::channelFromNumber(number);
    const auto id = protocol::Uuid::parse(djId.toStdString());
    // No panel is involved, so this works while one is open; a bad channel number or id does
    // nothing.
    if (host && channel && id) host->assignDJ(*id, *channel);
}

void ChannelControlsBridge::chooseMusicFolder() {
    if (!controlsHost() || pending_) return;
    // The continuation is empty because panelAccepted() itself hands the folder to the host.
    chooseCrowdQueueFolder([](bool) {});
}

void ChannelControlsBridge::stopChannel(int number) {
    auto* host = controlsHost();
    if (const auto channel = viewmodel::channelFromNumber(number); host && channel) host->stopChannel(*channel);
}

void ChannelControlsBridge::addTestTracks() {
    auto* host = controlsHost();
    if (!host || pending_) return;
    open(Pending{Pending::Kind::testTracks, std::nullopt, {}}, addTestTracksPanel(host->filePanelStartFile()));
}

void ChannelControlsBridge::chooseFileForNoChannel() {
    if (!controlsHost() || pending_) return;
    chooseTrackFile(std::nullopt, {});
}

void ChannelControlsBridge::chooseTrackFile(std::optional<VelvaneChannel> channel, std::function<void(bool)> done) {
    auto* host = controlsHost();
    const auto spec = chooseTrackPanel(host ? host->chosenFile() : std::nullopt,
                                       host ? host->filePanelStartFile() : std::nullopt);
    open(Pending{Pending::Kind::track, channel, std::move(done)}, spec);
}

void ChannelControlsBridge::chooseCrowdQueueFolder(std::function<void(bool)> done) {
    open(Pending{Pending::Kind::folder, std::nullopt, std::move(done)}, crowdQueueFolderPanel());
}

void ChannelControlsBridge::open(Pending pending, const OpenPanelSpec& spec) {
    // Must be set before the signals go out: panelOpen already reads true in their handlers, and
    // an owner that answers panelRequested at once finds the pending entry.
    pending_ = std::make_unique<Pending>(std::move(pending));
    emit panelOpenChanged();
    QStringList filters;
    for (const auto& filter : spec.nameFilters) filters.push_back(QString::fromStdString(filter));
    const auto start = panelStartFolder(spec.startFolder, lastPanelFolder(), QDir::homePath().toStdString());
    emit panelRequested(QString::fromStdString(spec.title), spec.chooseFolders, spec.multiple, filters,
                        folderUrl(start));
}

void ChannelControlsBridge::panelAccepted(const QList<QUrl>& urls) {
    if (!pending_) return;
    if (!urls.isEmpty()) {
        // The folder is remembered before the host is asked, so it stays remembered even when the
        // host refuses the choice.
        if (const auto chosen = localPath(urls.front())) lastPanelFolder() = folderToRemember(*chosen);
    }
    auto* host = controlsHost();
    if (host && pending_->kind == Pending::Kind::testTracks) {
        std::vector<std::filesystem::path> files;
        for (const auto& url : urls) {
            // Entries that aren't local files are left out and the rest keep their order; if none
            // remain, it counts as a cancel.
            if (auto file = localPath(url)) files.push_back(std::move(*file));
        }
        if (files.empty()) return finish(false);
        host->addTestTracks(files);
        return finish(true);
    }
    const auto path = urls.isEmpty() ? std::nullopt : localPath(urls.front());
    if (!host || !path) return finish(false);
    // The host's verdict becomes `chosen`, so a refused file leads to the same continuation as a
    // cancel and the channel isn't started.
    if (pending_->kind == Pending::Kind::track) return finish(host->chooseFile(*path, pending_->channel));
    finish(host->setCrowdQueueFolder(*path));
}

void ChannelControlsBridge::panelRejected() { finish(false); }

void ChannelControlsBridge::finish(bool chosen) {
    if (!pending_) return;
    // Moving the entry out empties pending_ before any handler or continuation runs, so panelOpen
    // reads false, a repeated answer is ignored and the continuation may open another panel.
    auto pending = std::move(pending_);
    emit panelOpenChanged();
    // Test tracks and the file for no channel carry an empty function, which would throw if
    // called.
    if (pending->done) pending->done(chosen);
}

}  // namespace velvane::panels
