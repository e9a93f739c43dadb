/*
 * Stands between the DJ engine and the QML page. Each engine notice marks its group in the
 * coalescer, which later calls refresh with the collected mask; refresh reads the state once, has
 * the free functions below build whole value structs from it, and stores and announces those that
 * differ. The page's calls go the other way, to the commands, and their effect returns through the
 * same notices. crowd_ has two writers, refresh and refreshEveryoneResync, so each must keep the
 * field that the other one owns.
 */
#include "app/dj_page/dj_page_model.h"

#include "dj/role/dj_crowd_lists.h"
#include "network/network_link.h"
#include "panels/readable_ink.h"
#include "viewmodel/property_update.h"
#include "viewmodel/spectrum_handle.h"
#include "viewmodel/window_values.h"

#include <algorithm>
#include <chrono>

namespace velvane::app {
namespace {

using viewmodel::TurnCoalescer;
using viewmodel::updateProperty;

// One bit for each of the eight groups refresh tests: 1 shifted by 8 is 256, less 1 is 255, so
// bits 0 to 7 are set. A ninth group would need a wider mask, or the constructor's first refresh
// would skip it.
constexpr TurnCoalescer::GroupMask kAllGroups = (1u << 8) - 1;
constexpr auto kBubbleExpiryPeriod = std::chrono::milliseconds(400);

using viewmodel::channelNumber;
using viewmodel::shownText;

// For the program's own words, such as labels, inks and raw values. Text from the engine's strings
// or from other devices goes through shownText, shownName or shownLines instead.
QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QVariantList columnsValue(const std::array<std::vector<DJReactionLine>, 3>& columns) {
    QVariantList list;
    for (const auto& column : columns) {
        QVariantList lines;
        for (const auto& line : column) {
            lines.append(QVariantMap{{QStringLiteral("emoji"), shownText(line.emoji)},
                                     {QStringLiteral("countText"), QString::fromStdString(line.countText)}});
        }
        // The QVariant wrapper keeps the nesting. Appending the bare list would pick the overload
        // that joins lists, so columns of 2, 0 and 3 lines would become five loose entries instead
        // of three columns, one of them empty.
        list.append(QVariant(lines));
    }
    return list;
}

// The moment the last bubble ends, in milliseconds on the clock that stamped born; durations are
// in seconds. A bubble born at 10,000 ms that lasts 2.5 s gives 12,500. The maximum is needed
// because a later bubble may be shorter and end sooner. No bubbles give 0.
double untilMs(const std::vector<extras::HostReactionBubble>& bubbles) {
    double until = 0;
    for (const auto& bubble : bubbles) {
        const double born = std::chrono::duration<double, std::milli>(bubble.born.time_since_epoch()).count();
        until = std::max(until, born + bubble.duration * 1000.0);
    }
    return until;
}

panels::PageFill djPageFill(DJPageTone tone) noexcept {
    switch (tone) {
        case DJPageTone::paused: return panels::PageFill::slate;
        case DJPageTone::red: return panels::PageFill::red;
        case DJPageTone::green: return panels::PageFill::green;
        case DJPageTone::blue: return panels::PageFill::blue;
        // Dark shares the return below with any value outside the enum. There is no default case,
        // so a compiler can still warn when a new tone is not handled.
        case DJPageTone::dark: break;
    }
    return panels::PageFill::dark;
}

DJRole roleValue(const dj::DJEngineState& s) {
    DJRole role;
    role.phase = QString::fromUtf8(rawValue(s.phase));
    role.status = shownText(s.status);
    role.channel = channelNumber(s.channel);
    role.connected = s.connected;
    role.lastError = shownText(s.lastError);
    role.retryingCopy = shownText(s.retryingCopy);
    role.connectAttempt = qint64{s.connectAttempt};
    role.partyName = shownText(s.partyName);
    role.displayName = shownText(s.displayName);
    role.confirmLeave = s.confirmLeave;
    role.showsBooth = djShowsBooth(s.phase);
    role.channelLabel = qt(djChannelLabel(s.channel));
    // Only the built-in title for an unnamed party takes the plain conversion; a real name is
    // cleaned for display by shownName.
    role.partyTitle = s.partyName.empty() ? qt(djPartyTitle(s.partyName)) : viewmodel::shownName(s.partyName);
    // Worked out once, so that both inks are chosen for the same fill the page is told to draw. It
    // depends on sendPaused, which is why refresh rebuilds the role on a change of controls too.
    const DJPageTone tone = djPageTone(s.sendPaused, s.channel, s.phase);
    role.pageTone = qt(rawValue(tone));
    role.alertInk = qt(panels::captureAlertInk(djPageFill(tone)));
    role.errorInk = qt(panels::errorInk(djPageFill(tone)));
    role.pageInk = qt(rawValue(djPageInk(s.sendPaused, s.channel, s.phase)));
    return role;
}

// All but resyncEveryoneEnabled, which follows the pause (DJPageModel::refreshEveryoneResync).
DJCrowd crowdValue(const dj::DJEngineState& s) {
    DJCrowd crowd;
    crowd.listeners = qint64{s.listeners};
    crowd.channelGuestCount = static_cast<int>(s.channelGuests.size());
    // The order red, green, blue matches the channel numbers 0, 1 and 2.
    crowd.crowdCounts = QVariantList{qint64{s.crowdListeners.red}, qint64{s.crowdListeners.green},
                                     qint64{s.crowdListeners.blue}};
    crowd.reactionColumns = columnsValue(djReactionColumns(s.reactions));
    crowd.hasReactions = !s.reactionOrder.empty();
    crowd.bubblesUntilMs = untilMs(s.reactionBubbles);
    return crowd;
}

DJControls controlsValue(const dj::DJEngineState& s) {
    DJControls controls;
    controls.sendPaused = s.sendPaused;
    controls.gainDb = s.gainDb;
    controls.gainLabel = QString::fromStdString(djGainLabel(s.gainDb));
    controls.nowPlayingText = shownText(s.nowPlayingText);
    controls.acceptingRequests = s.acceptingRequests;
    return controls;
}

DJLink linkValue(const dj::DJEngineState& s) {
    DJLink link;
    // Nanoseconds to milliseconds, fractions kept: 23,500,000 becomes 23.5.
    link.rttMs = static_cast<double>(s.rttNs) / 1e6;
    link.packetLossPercent = s.packetLossPercent;
    const auto shown = djLinkShown(s.connected, s.rttNs, s.packetLossPercent, s.networkStatus);
    // A copy of the status takes the quality that djLinkShown decided on, so the link text and the
    // quality name below agree with the pill and its dot. The engine's own status stays as it was.
    auto chip = s.networkStatus;
    chip.quality = shown.chipQuality;
    link.networkLinkText = shownText(chip.linkText());
    link.connectionHint = viewmodel::shownLines(s.connectionHint);
    link.networkQuality = qt(network::qualityName(shown.chipQuality));
    link.differentSubnet = s.networkStatus.differentSubnet;
    link.linkPillText = QString::fromStdString(shown.pillText);
    link.linkAccessibleName = QString::fromStdString(shown.accessibleName);
    link.linkDot = qt(rawValue(shown.dot));
    link.syncWarning = djSyncWarning(s.connected, s.packetLossPercent);
    return link;
}

}  // namespace

DJPageModel::DJPageModel(platform::TaskQueue& main, DJStateSource& source, DJCommands& commands, QObject* parent)
    : QObject(parent),
      main_(main),
      source_(source),
      commands_(commands),
      parties_(std::make_unique<viewmodel::KeyedListModel<DJPartyRows>>(main)),
      guests_(std::make_unique<viewmodel::KeyedListModel<DJGuestRows>>(main)),
      tiles_(std::make_unique<viewmodel::KeyedListModel<DJReactionTileRows>>(main)),
      bubbles_(std::make_unique<viewmodel::KeyedListModel<viewmodel::BubbleRows>>(main)),
      requestRows_(std::make_unique<viewmodel::KeyedListModel<viewmodel::SongRequestRows>>(main)),
      logLines_(std::make_unique<viewmodel::KeyedListModel<viewmodel::ConnectionLogRows>>(main)),
      spectrum_(QVariant::fromValue(viewmodel::SpectrumHandle{source.spectrum()})),
      coalescer_(main, [this](TurnCoalescer::GroupMask changed) { refresh(changed); }) {
    RUN_ON(main_);
    // Done in the body, when every member exists: a notice goes straight to coalescer_, which is
    // built last. The full refresh then fills all values before the page can read them.
    source_.addObserver(this);
    refresh(kAllGroups);
}

DJPageModel::~DJPageModel() {
    RUN_ON(main_);
    // Comes before any member is destroyed, so no notice can reach a coalescer that is already
    // gone.
    source_.removeObserver(this);
}

void DJPageModel::djStateChanged(dj::DJStateGroup group) {
    RUN_ON(main_);
    // Only notes the group. The state is read when refresh runs, so after several edits in one
    // turn the page gets the final values, not the steps between.
    coalescer_.mark(group);
}

void DJPageModel::refresh(TurnCoalescer::GroupMask changed) {
    RUN_ON(main_);
    const dj::DJEngineState& s = source_.state();
    const bool role = TurnCoalescer::has(changed, dj::DJStateGroup::role);
    const bool crowd = TurnCoalescer::has(changed, dj::DJStateGroup::crowd);
    const bool controls = TurnCoalescer::has(changed, dj::DJStateGroup::controls);
    const bool link = TurnCoalescer::has(changed, dj::DJStateGroup::link);
    if (role || controls) updateProperty(*this, role_, roleValue(s), &DJPageModel::roleChanged);
    if (TurnCoalescer::has(changed, dj::DJStateGroup::parties)) parties_->update(s.parties);
    if (crowd) {
        guests_->update(s.channelGuests);
        // The tiles take their order from reactionOrder and their counts from the totals over the
        // reactions.
        tiles_->update(djReactionTiles(s.reactionOrder, dj::reactionTotals(s.reactions)));
        bubbles_->update(s.reactionBubbles);
        // A new DJCrowd holds only the default for resyncEveryoneEnabled. Without the old value
        // carried over, crowdChanged could announce a wrong button state that
        // refreshEveryoneResync corrects a moment later, and the button would flicker.
        DJCrowd value = crowdValue(s);
        value.resyncEveryoneEnabled = crowd_.resyncEveryoneEnabled;  // refreshEveryoneResync's
        updateProperty(*this, crowd_, std::move(value), &DJPageModel::crowdChanged);
    }
    if (controls) updateProperty(*this, controls_, controlsValue(s), &DJPageModel::controlsChanged);
    if (TurnCoalescer::has(changed, dj::DJStateGroup::requests)) {
        updateProperty(*this, requests_, DJRequests{static_cast<int>(s.songRequests.size())},
                       &DJPageModel::requestsChanged);
        requestRows_->update(s.songRequests);
    }
    // The link values also depend on connected, which the role publishes as well, so a change of
    // either group rebuilds them.
    if (role || link) updateProperty(*this, link_, linkValue(s), &DJPageModel::linkChanged);
    if (TurnCoalescer::has(changed, dj::DJStateGroup::capture)) {
        // Filled by position: the two flags and the two texts have matching types, so a swapped
        // pair would still compile and show under the wrong name.
        const DJCapture capture{s.permissionMissing, s.permissionNeedsRelaunch, shownText(s.recordingAdvice),
                                shownText(s.captureAlert)};
        updateProperty(*this, capture_, capture, &DJPageModel::captureChanged);
    }
    if (TurnCoalescer::has(changed, dj::DJStateGroup::connectionLog)) {
        updateProperty(*this, connectionLog_, DJConnectionLog{viewmodel::shownLines(s.connectionLog.text())},
                       &DJPageModel::connectionLogChanged);
        logLines_->update(viewmodel::connectionLogRows(s.connectionLog));
    }
    if (role || crowd) refreshBubbleTimer(s);
    // Leaving the seat ends the pause; a new seat starts without one.
    if (role || crowd) refreshEveryoneResync();
}

// The expiry runs while the booth shows bubbles; the engine empties the list when the DJ leaves.
void DJPageModel::refreshBubbleTimer(const dj::DJEngineState& s) {
    RUN_ON(main_);
    const bool wanted = djShowsBooth(s.phase) && !s.reactionBubbles.empty();
    // A timer already in the wanted state is left alone. Restarting it on each refresh would put
    // off the next tick: with a crowd change every 300 ms, a period of 400 ms would never run out.
    if (wanted == bubbleTimer_.active()) return;
    if (!wanted) {
        bubbleTimer_.cancel();
        return;
    }
    // The tick only asks the engine to prune and does not stop itself. The timer ends when a later
    // refresh finds no bubbles left or the booth closed.
    bubbleTimer_ = main_.repeating(kBubbleExpiryPeriod, alive_.wrap([this] {
        RUN_ON(main_);
        commands_.pruneReactionBubbles();
    }));
}

// Usable again when host time reaches the pause's end: a one-shot at that moment re-checks,
// whether or not anything else changes by then.
void DJPageModel::refreshEveryoneResync() {
    RUN_ON(main_);
    const auto ends = source_.everyoneResyncPauseEndsNs();
    const platform::HostNanos now = source_.nowNs();
    // Starts from the stored crowd, so only the one field can differ and crowdChanged is emitted
    // just when the button really changes.
    DJCrowd crowd = crowd_;
    crowd.resyncEveryoneEnabled = djEveryoneResyncEnabled(ends, now);
    updateProperty(*this, crowd_, std::move(crowd), &DJPageModel::crowdChanged);
    // Leaves when the button is usable or a check for this same end is already waiting; otherwise
    // every crowd refresh during a pause would post one more. The dereference below counts on an
    // empty end having left here as enabled.
    if (crowd_.resyncEveryoneEnabled || resyncCheckAtNs_ == ends) return;
    resyncCheckAtNs_ = ends;
    // With now at 4 s and the end at 10 s, the check runs 6 s later. If the end moves to 12 s
    // meanwhile, a second check is posted and the first is not cancelled: it finds the pause still
    // on and posts again for 12 s.
    main_.postAfter(std::chrono::nanoseconds(*ends - now), alive_.wrap([this] {
        RUN_ON(main_);
        // Must be cleared before the re-check. If the task runs slightly early the pause is still
        // on, and a mark equal to the end would make the call return without a new check, leaving
        // the button off.
        resyncCheckAtNs_.reset();
        refreshEveryoneResync();
    }));
}

void DJPageModel::start() {
    RUN_ON(main_);
    commands_.start();
}

void DJPageModel::stop() {
    RUN_ON(main_);
    commands_.stop();
}

void DJPageModel::requestParty(int row) {
    RUN_ON(main_);
    // The row counts in the list the page is showing, not in the engine's newest one, so the tap
    // reaches the party the user saw.
    const auto& parties = parties_->items();
    if (row < 0 || static_cast<std::size_t>(row) >= parties.size()) return;
    // A copy, so the party stays valid even if the list changes while connect runs.
    const dj::DJDiscoveredParty party = parties[static_cast<std::size_t>(row)];
    commands_.connect(party, 1, "user");
}

void DJPageModel::retry() {
    RUN_ON(main_);
    commands_.retry();
}

void DJPageModel::setDisplayName(const QString& name) {
    RUN_ON(main_);
    // The name goes to the engine as typed. The page's copy comes back through role_, where
    // shownText is applied.
    commands_.setDisplayName(name.toStdString());
}

void DJPageModel::setGainDb(double gainDb) {
    RUN_ON(main_);
    commands_.setGainDb(djClampedGainDb(gainDb));
}

void DJPageModel::setNowPlayingText(const QString& text) {
    RUN_ON(main_);
    commands_.setNowPlayingText(text.toStdString());
}

void DJPageModel::sendNowPlaying() {
    RUN_ON(main_);
    commands_.commitNowPlaying();
}

void DJPageModel::clearNowPlaying() {
    RUN_ON(main_);
    // Setting the text only changes the caption; the commit sends it. In the other order the old
    // caption would go out once more.
    commands_.setNowPlayingText({});
    commands_.commitNowPlaying();
}

void DJPageModel::togglePause() {
    RUN_ON(main_);
    commands_.togglePause();
}

void DJPageModel::requestChannel(int channel) {
    RUN_ON(main_);
    if (const auto chosen = viewmodel::channelFromNumber(channel)) commands_.requestChannel(*chosen);
}

void DJPageModel::setAcceptingRequests(bool accepting) {
    RUN_ON(main_);
    commands_.setAcceptingRequests(accepting);
}

std::optional<extras::SongRequestItem> DJPageModel::songRequest(const QString& requestId) const {
    RUN_ON(main_);
    for (const auto& item : requestRows_->items()) {
        // Searches the rows on show by the text of their key. A request that has left the list
        // gives no match, and then approving or skipping it sends nothing.
        if (QString::fromStdString(item.key()) == requestId) return item;
    }
    return std::nullopt;
}

void DJPageModel::approveSongRequest(const QString& requestId) {
    RUN_ON(main_);
    if (const auto item = songRequest(requestId)) commands_.approveSongRequest(*item);
}

void DJPageModel::skipSongRequest(const QString& requestId) {
    RUN_ON(main_);
    if (const auto item = songRequest(requestId)) commands_.skipSongRequest(*item);
}

void DJPageModel::clearSongRequests() {
    RUN_ON(main_);
    commands_.clearSongRequests();
}

void DJPageModel::toggleGuestMute(const QString& guestId) {
    RUN_ON(main_);
    const auto id = protocol::Uuid::parse(guestId.toStdString());
    if (!id) return;
    // The command takes the whole guest entry, so the guest must still be listed. Resync and kick
    // need only the id and are sent without looking at the list.
    for (const auto& row : guests_->items()) {
        if (row.guestID == *id) {
            const protocol::DJGuestWire chosen = row;
            commands_.toggleGuestMute(chosen);
            return;
        }
    }
}

void DJPageModel::resyncGuest(const QString& guestId) {
    RUN_ON(main_);
    if (const auto id = protocol::Uuid::parse(guestId.toStdString())) commands_.hardResyncGuest(*id);
}

void DJPageModel::kickGuest(const QString& guestId) {
    RUN_ON(main_);
    if (const auto id = protocol::Uuid::parse(guestId.toStdString())) commands_.kickGuest(*id);
}

void DJPageModel::resyncEveryone() {
    RUN_ON(main_);
    commands_.resyncEveryone();
    // The end of the pause is asked from the source and is not part of the published state.
    // Checking right after the command turns the button off at once instead of at the next role or
    // crowd refresh.
    refreshEveryoneResync();
}

bool DJPageModel::runSyncToolsAction(const QString& action) {
    RUN_ON(main_);
    const auto operation = djToolsOperation(action.toStdString());
    // Text that names no known operation runs no command and gives the same false as the tools
    // that copy nothing.
    if (!operation) return false;
    switch (*operation) {
        case DJToolsOperation::retry: commands_.retry(); return false;
        case DJToolsOperation::restartAudio: commands_.restartAudio(); return false;
        case DJToolsOperation::switchToSafeSource: commands_.switchToSafeSource(); return false;
        case DJToolsOperation::copyDiagnostics: commands_.copyDiagnostics(); return true;
    }
    return false;
}

void DJPageModel::setConfirmLeave(bool showing) {
    RUN_ON(main_);
    // Nothing is stored here: the dialog opens or closes when confirmLeave comes back with the
    // role.
    commands_.setConfirmLeave(showing);
}

void DJPageModel::handBack() {
    RUN_ON(main_);
    commands_.leave(true);
}

void DJPageModel::userSentToSettings() {
    RUN_ON(main_);
    commands_.setDidSendUserToSettings();
}

void DJPageModel::recheckPermission() {
    RUN_ON(main_);
    commands_.recheckPermission();
}

}  // namespace velvane::app
