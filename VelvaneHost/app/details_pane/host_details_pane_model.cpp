/*
 * Feeds the details pane from published state and passes its actions on as commands. refresh
 * copies only the groups marked as changed, and the getters and the mode question read those
 * copies. The party-log export is a dialogue with the view, held in pendingExport_: exportPartyLog
 * asks for a save panel, the view answers with saveAccepted or saveRejected, and an existing file
 * leads to a question answered by replaceConfirmed or replaceDeclined. An answer that does not fit
 * the current step is ignored, and write, fail or a rejection ends the dialogue.
 */
#include "app/details_pane/host_details_pane_model.h"

#include "app/details_pane/details_pane_text.h"
#include "app/details_pane/party_log_save_rules.h"
#include "engine/support_values.h"
#include "panels/join_panel_text.h"
#include "viewmodel/property_update.h"
#include "viewmodel/window_values.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <cstring>

namespace velvane::app {
namespace {

using engine::StateGroup;
using viewmodel::ownText;
using viewmodel::shownText;
using viewmodel::TurnCoalescer;
using viewmodel::updateProperty;

// The reason of a failed file operation: the file's own text, else the system's for `error`
// (errno just after the call), else `fallback`.
QString reasonOf(const QSaveFile& file, int error, const char* fallback) {
    const QString reason = file.errorString();
    // Qt gives "Unknown error" when a file has recorded no error of its own; that says nothing to
    // the person, so the system's reason is tried next.
    if (!reason.isEmpty() && reason != QStringLiteral("Unknown error")) return reason;
    if (error != 0) return QString::fromLocal8Bit(std::strerror(error));
    return QString::fromLatin1(fallback);
}

}  // namespace

QHash<int, QByteArray> GuestTableRows::roleNames() {
    return {{guestId, "guestId"}, {name, "name"},     {versionLine, "versionLine"},
            {channel, "channel"}, {offset, "offset"}, {rtt, "rtt"},
            {lost, "lost"},       {buffer, "buffer"}, {link, "link"},
            {delay, "delay"},     {route, "route"},   {quality, "quality"}};
}

QVariant GuestTableRows::data(const Item& guest, int role) {
    switch (role) {
        case guestId: return QString::fromStdString(guest.id.upperText());
        // Name, version and route can hold text sent by a guest, so they go through shownText; the
        // other cells are made of this program's own words and numbers.
        case name: return shownText(engine::guestDisplayName(guest.name, guest.id));
        case versionLine: return shownText(engine::versionWithBuild(guest.appVersion, guest.appBuild));
        case channel: return QString::fromStdString(guestChannelCell(guest));
        case offset: return QString::fromStdString(guestOffsetCell(guest));
        case rtt: return QString::fromStdString(guestRttCell(guest));
        case lost: return QString::fromStdString(guestLostCell(guest));
        case buffer: return QString::fromStdString(guestBufferCell(guest));
        case link: return QString::fromStdString(guestLinkCell(guest));
        case delay: return QString::fromStdString(guestDelayCell(guest));
        case route: return shownText(guestRouteCell(guest));
        case quality: return QString::fromStdString(guestQualityCell(guest));
        default: return {};
    }
}

// Names the roles whose cells may differ between two states of a guest, so the comparisons must
// cover every field the matching cell reads. The id has no comparison here and is never reported.
QList<int> GuestTableRows::changedRoles(const Item& a, const Item& b) {
    QList<int> roles;
    const auto add = [&](bool differs, Role role) {
        if (differs) roles.push_back(role);
    };
    add(a.name != b.name, name);
    add(a.appVersion != b.appVersion || a.appBuild != b.appBuild, versionLine);
    add(a.channel != b.channel, channel);
    add(a.offsetNs != b.offsetNs, offset);
    add(a.rttNs != b.rttNs, rtt);
    // Shared by two cells: the loss percentage and the link grade both follow from the packet
    // counts.
    const bool loss = a.packetsLost != b.packetsLost || a.packetsExpected != b.packetsExpected;
    add(loss, lost);
    add(a.bufferMs != b.bufferMs, buffer);
    add(loss || a.rttNs != b.rttNs, link);
    // The route counts for the delay too, because guestDelayCell shows a dash when the route is
    // empty, even if the delay number stays the same.
    add(a.headphoneRoute != b.headphoneRoute || a.headphoneDelayMs != b.headphoneDelayMs, delay);
    add(a.headphoneRoute != b.headphoneRoute, route);
    // These are the seven counters guestQualityCell hands to the summary; the two lists must stay
    // alike.
    add(a.framesPlayed != b.framesPlayed || a.concealed != b.concealed || a.late != b.late || a.dropped != b.dropped ||
            a.underruns != b.underruns || a.driftCorrections != b.driftCorrections || a.renderStalls != b.renderStalls,
        quality);
    return roles;
}

QHash<int, QByteArray> PartyLogRows::roleNames() { return {{eventId, "eventId"}, {line, "line"}}; }

QVariant PartyLogRows::data(const Item& event, int role) {
    switch (role) {
        case eventId: return QString::fromStdString(event.id.upperText());
        case line: {
            // The export's line: its own tabs stay, each column is made safe to draw.
            QStringList columns;
            // Split before shownText and joined after it, so the separators never pass through it.
            // Empty columns are kept by split, so a line with two tabs still has two afterwards.
            for (const auto& column : QString::fromStdString(extras::partyLogLine(event)).split(QLatin1Char('\t'))) {
                columns.append(shownText(column.toStdString()));
            }
            return columns.join(QLatin1Char('\t'));
        }
        default: return {};
    }
}

HostDetailsPaneModel::HostDetailsPaneModel(platform::TaskQueue& main, Commands commands, QObject* parent)
    : QObject(parent),
      main_(main),
      commands_(commands),
      guests_(std::make_unique<viewmodel::KeyedListModel<GuestTableRows>>(main)),
      logLines_(std::make_unique<viewmodel::KeyedListModel<PartyLogRows>>(main)) {
    RUN_ON(main_);
}

HostDetailsPaneModel::~HostDetailsPaneModel() { RUN_ON(main_); }

// Takes over the groups named in the mask and leaves the rest as they were. A group that changed
// but is not in the mask stays stale here until a later call names it.
void HostDetailsPaneModel::refresh(const engine::HostPublishedState& state, TurnCoalescer::GroupMask changed) {
    RUN_ON(main_);
    if (TurnCoalescer::has(changed, StateGroup::party)) {
        const auto& p = state.party;
        updateProperty(*this, liveMode_, p.mode == engine::HostMode::live, &HostDetailsPaneModel::liveModeChanged);
        updateProperty(*this, chosenFileTitle_, shownText(p.chosenFileTitle),
                       &HostDetailsPaneModel::chosenFileTitleChanged);
        updateProperty(*this, isPlaying_, p.isPlaying, &HostDetailsPaneModel::isPlayingChanged);
        // The folder's name with its count: the count is published with the party.
        updateProperty(*this, libraryLabel_, shownText(commands_.tracks.crowdQueueLibraryLabel()),
                       &HostDetailsPaneModel::libraryLabelChanged);
    }
    if (TurnCoalescer::has(changed, StateGroup::channels)) {
        updateProperty(*this, bufferDelayMs_, state.channels.bufferDelayMs,
                       &HostDetailsPaneModel::bufferDelayMsChanged);
    }
    if (TurnCoalescer::has(changed, StateGroup::guests)) guests_->update(state.guests.guests);
    // The count needs both groups: a guest may change channel, or a channel may start or stop
    // streaming while its guests stay. It is kept for modeQuestion, which has no state at hand.
    if (TurnCoalescer::has(changed, StateGroup::guests) || TurnCoalescer::has(changed, StateGroup::channels)) {
        listening_ = listeningGuests(state);
    }
    if (TurnCoalescer::has(changed, StateGroup::logs)) {
        const auto recent = recentPartyEvents(state.logs.partyEvents);
        // The list takes a vector of its own, since the span only points into the published
        // events.
        logLines_->update(std::vector<extras::HostPartyLogEvent>(recent.begin(), recent.end()));
    }
}

QString HostDetailsPaneModel::clickModeTitle() const { return ownText(kClickModeTitle); }
QString HostDetailsPaneModel::liveModeTitle() const { return ownText(kLiveModeTitle); }
QString HostDetailsPaneModel::bufferDelayLabel() const {
    RUN_ON(main_);
    // The app:: prefix reaches the free function; the bare name would find this method. The same
    // holds for the two click texts below.
    return QString::fromStdString(app::bufferDelayLabel(bufferDelayMs_));
}
QString HostDetailsPaneModel::waitingText() const { return ownText(kWaitingForGuests); }
QString HostDetailsPaneModel::qualityHelp() const { return ownText(kQualityHelp); }
QString HostDetailsPaneModel::versionLine() const {
    return QString::fromStdString(panels::joinPanelVersionLine(engine::buildBundleInfo()));
}
QString HostDetailsPaneModel::protocolLine() const { return QString::fromStdString(panels::protocolLine()); }
QString HostDetailsPaneModel::clickButtonTitle() const {
    RUN_ON(main_);
    return ownText(app::clickButtonTitle(isPlaying_));
}
QString HostDetailsPaneModel::clickStateText() const {
    RUN_ON(main_);
    return ownText(app::clickStateText(isPlaying_));
}
QString HostDetailsPaneModel::clickTrackLine() const { return ownText(kClickTrackLine); }

// A number that matches neither mode does nothing, so a stray value from the view cannot become an
// invalid HostMode.
void HostDetailsPaneModel::setMode(int mode) {
    RUN_ON(main_);
    if (mode == static_cast<int>(engine::HostMode::click)) commands_.party.setMode(engine::HostMode::click);
    if (mode == static_cast<int>(engine::HostMode::live)) commands_.party.setMode(engine::HostMode::live);
}

QVariantMap HostDetailsPaneModel::modeQuestion(int mode) const {
    RUN_ON(main_);
    // Checked before the cast below. An empty map means that there is no question to ask, which
    // covers an unknown number as well as a switch that stops nobody's music.
    if (mode != static_cast<int>(engine::HostMode::click) && mode != static_cast<int>(engine::HostMode::live)) return {};
    const auto current = liveMode_ ? engine::HostMode::live : engine::HostMode::click;
    const auto question = modeSwitchQuestion(current, static_cast<engine::HostMode>(mode), listening_);
    if (!question) return {};
    return QVariantMap{{QStringLiteral("title"), QString::fromStdString(question->title)},
                       {QStringLiteral("detail"), QString::fromStdString(question->detail)},
                       {QStringLiteral("confirm"), QString::fromStdString(question->confirm)},
                       {QStringLiteral("cancel"), QString::fromStdString(question->cancel)}};
}

void HostDetailsPaneModel::setBufferDelay(double ms) {
    RUN_ON(main_);
    commands_.channels.setBufferDelay(ms);
}

void HostDetailsPaneModel::toggleClickTrack() {
    RUN_ON(main_);
    // The flag is the one from the last refresh and is not changed here; the button turns only
    // when the new party state arrives.
    if (isPlaying_)
        commands_.monitor.stopClick();
    else
        commands_.monitor.startClick();
}

void HostDetailsPaneModel::exportPartyLog() {
    RUN_ON(main_);
    // An export begun while another is pending takes its place. The panel then counts as open
    // already, so the change signal is left out.
    const bool wasOpen = pendingExport_.has_value();
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const QString folder = QString::fromStdString(
        partyLogSaveFolder(downloads.toStdString(), QDir::homePath().toStdString(), [](const std::filesystem::path& path) {
            return QFileInfo(QString::fromStdString(path.string())).isDir();
        }).string());
    // The log's text is fixed at this moment, so events that arrive while the person chooses a
    // file are not in it. The empty last field marks the panel step; a path there marks the
    // replace question.
    pendingExport_ = PendingExport{commands_.logs.partyLogExportText(), folder, {}};
    if (!wasOpen) emit savePanelOpenChanged();
    openSavePanel(folder, QString::fromStdString(commands_.logs.partyLogFileName()));
}

void HostDetailsPaneModel::openSavePanel(const QString& folder, const QString& name) {
    RUN_ON(main_);
    // The offered name must be free in the folder. A link whose target is gone does not count as
    // existing in Qt, so links are tested separately.
    const QString unique = QString::fromStdString(
        uniqueFileName(name.toStdString(), folder.toStdString(), [](const std::filesystem::path& path) {
            return QFileInfo(QString::fromStdString(path.string())).exists() ||
                   QFileInfo(QString::fromStdString(path.string())).isSymLink();
        }));
    emit saveRequested(QUrl::fromLocalFile(QDir(folder).filePath(unique)), QUrl::fromLocalFile(folder), unique);
}

void HostDetailsPaneModel::saveRejected() {
    RUN_ON(main_);
    // Once the replace question is up, a rejection from the panel must not drop the export: only
    // the answer to the question counts then.
    if (!pendingExport_ || !pendingExport_->replacing.isEmpty()) return;
    finishExport();
}

void HostDetailsPaneModel::saveAccepted(const QUrl& url, const QUrl& folder) {
    RUN_ON(main_);
    if (!pendingExport_ || !pendingExport_->replacing.isEmpty()) return;
    // Only a local file can be written; any other URL leaves this empty and ends the export with
    // an error.
    const QString chosen = url.isLocalFile() ? url.toLocalFile() : QString();
    if (chosen.isEmpty()) {
        fail(url.toString(), ownText(kNoFileChosen));
        return;
    }
    // The folder the panel was showing wins, as the person may have moved away from the one
    // offered. The offered one serves when the panel gives no local folder.
    const QString panelFolder = folder.isLocalFile() ? folder.toLocalFile() : pendingExport_->folder;
    const QString path = QString::fromStdString(
        chosenSaveFile(chosen.toStdString(), panelFolder.toStdString(), QDir::homePath().toStdString()).string());
    const QFileInfo info(path);
    // Comes before the test for existence, which a folder passes too: otherwise the person would
    // be asked to replace a folder.
    if (info.isDir()) {
        fail(path, ownText(kChosenFileIsAFolder));
        return;
    }
    if (info.exists() || info.isSymLink()) {
        // Never replaced silently: the person says so first.
        pendingExport_->replacing = path;
        emit replaceRequested(shownText(partyLogReplaceQuestion(info.fileName().toStdString())),
                              shownText(partyLogReplaceDetail(info.absoluteDir().dirName().toStdString())));
        return;
    }
    write(path);
}

void HostDetailsPaneModel::replaceConfirmed() {
    RUN_ON(main_);
    if (!pendingExport_ || pendingExport_->replacing.isEmpty()) return;
    write(pendingExport_->replacing);
}

void HostDetailsPaneModel::replaceDeclined() {
    RUN_ON(main_);
    if (!pendingExport_ || pendingExport_->replacing.isEmpty()) return;
    // Read before the path is cleared, since both the folder and the name offered next come from
    // it.
    const QFileInfo declined(pendingExport_->replacing);
    // Back to the panel step: while a path is stored, saveAccepted and saveRejected would ignore
    // the new panel's answer.
    pendingExport_->replacing.clear();
    pendingExport_->folder = declined.absolutePath();
    // Back to the panel, in the same folder, offering a name no file there has.
    openSavePanel(pendingExport_->folder, declined.fileName());
}

// The path is taken by value because replaceConfirmed passes the string inside pendingExport_,
// which finishExport destroys before the file is opened. The text is moved out first for the same
// reason.
void HostDetailsPaneModel::write(QString path) {
    RUN_ON(main_);
    const std::string text = std::move(pendingExport_->text);
    finishExport();
    // Unbuffered, so a short write (a full disk) shows at once: through the buffer a truncated
    // file would be committed as if whole.
    QSaveFile file(path);
    QString failure;
    // Cleared before each file call, so that an error left by an earlier call is not given as the
    // reason for this one.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        failure = reasonOf(file, errno, "the file could not be created");
    } else {
        const auto size = static_cast<qint64>(text.size());
        qint64 written = 0;
        int error = 0;
        // One call may take only part of the text: of 10 bytes, 6 may go first and the remaining 4
        // on the next turn. An empty text skips the loop and is committed as an empty file.
        while (written < size) {
            errno = 0;
            const qint64 count = file.write(text.data() + written, size - written);
            if (count <= 0) {
                // Saved at once, because later calls may change errno before the reason is put
                // together.
                error = errno;
                break;
            }
            written += count;
        }
        if (written < size) {
            failure = reasonOf(file, error, "the text could not be written");
            // The bytes went to a temporary file, so giving up here leaves a file already at the
            // path as it was; only commit puts the new one in its place.
            file.cancelWriting();
        } else if (errno = 0; !file.commit()) {
            failure = reasonOf(file, errno, "the file could not be replaced");
        }
    }
    if (failure.isEmpty()) {
        // A successful export also removes the error of an earlier one.
        setExportError({});
        return;
    }
    fail(path, failure);
}

void HostDetailsPaneModel::fail(const QString& file, const QString& reason) {
    RUN_ON(main_);
    // Ends an export that failed before writing. After write this finds nothing pending and
    // returns, so the panel's change is signalled once.
    finishExport();
    commands_.logs.dayLog(
        partyLogSaveFailureLogLine(file.isEmpty() ? std::string("(no file)") : file.toStdString(), reason.toStdString()));
    setExportError(shownText(partyLogSaveErrorText(reason.toStdString())));
}

void HostDetailsPaneModel::finishExport() {
    RUN_ON(main_);
    // Makes a second call harmless, and keeps the signal for a real change from open to closed.
    if (!pendingExport_) return;
    pendingExport_.reset();
    emit savePanelOpenChanged();
}

void HostDetailsPaneModel::setExportError(const QString& error) {
    RUN_ON(main_);
    updateProperty(*this, exportError_, error, &HostDetailsPaneModel::exportErrorChanged);
}

}  // namespace velvane::app
