#include "app/dj_page/dj_page_model.h"

#include "dj/role/dj_crowd_lists.h"
#include "network/network_link.h"
#include "viewmodel/property_update.h"
#include "viewmodel/spectrum_handle.h"
#include "viewmodel/window_values.h"

#include <algorithm>
#include <chrono>

namespace velvane::dj {
namespace {

using viewmodel::TurnCoalescer;
using viewmodel::updateProperty;

constexpr TurnCoalescer::GroupMask kAllGroups = (1u << 8) - 1;
constexpr auto kBubbleExpiryPeriod = std::chrono::milliseconds(400);

using viewmodel::channelNumber;
using viewmodel::shownText;

QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QVariantList columnsValue(const std::array<std::vector<DJReactionLine>, 3>& columns) {
    QVariantList list;
    for (const auto& column : columns) {
        QVariantList lines;
        for (const auto& line : column) {
            lines.append(QVariantMap{{QStringLiteral("emoji"), shownText(line.emoji)},
                                     {QStringLiteral("countText"), QString::fromStdString(line.countText)}});
        }
        list.append(QVariant(lines));
    }
    return list;
}

double untilMs(const std::vector<extras::HostReactionBubble>& bubbles) {
    double until = 0;
    for (const auto& bubble : bubbles) {
        const double born = std::chrono::duration<double, std::milli>(bubble.born.time_since_epoch()).count();
        until = std::max(until, born + bubble.duration * 1000.0);
    }
    return until;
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
      requests_(std::make_unique<viewmodel::KeyedListModel<viewmodel::SongRequestRows>>(main)),
      logLines_(std::make_unique<viewmodel::KeyedListModel<viewmodel::ConnectionLogRows>>(main)),
      spectrum_(QVariant::fromValue(viewmodel::SpectrumHandle{source.spectrum()})),
      coalescer_(main, [this](TurnCoalescer::GroupMask changed) { refresh(changed); }) {
    RUN_ON(main_);
    source_.addObserver(this);
    refresh(kAllGroups);
}

DJPageModel::~DJPageModel() {
    RUN_ON(main_);
    source_.removeObserver(this);
}

void DJPageModel::djStateChanged(DJStateGroup group) {
    RUN_ON(main_);
    coalescer_.mark(group);
}

void DJPageModel::refresh(TurnCoalescer::GroupMask changed) {
    RUN_ON(main_);
    const DJEngineState& state = source_.state();
    const bool role = TurnCoalescer::has(changed, DJStateGroup::role);
    const bool crowd = TurnCoalescer::has(changed, DJStateGroup::crowd);
    const bool controls = TurnCoalescer::has(changed, DJStateGroup::controls);
    const bool link = TurnCoalescer::has(changed, DJStateGroup::link);
    if (role) refreshRole(state);
    if (TurnCoalescer::has(changed, DJStateGroup::parties)) parties_->update(state.parties);
    if (crowd) refreshCrowd(state);
    if (controls) refreshControls(state);
    if (TurnCoalescer::has(changed, DJStateGroup::requests)) {
        updateProperty(*this, songRequestCount_, static_cast<int>(state.songRequests.size()),
                       &DJPageModel::songRequestCountChanged);
        requests_->update(state.songRequests);
    }
    if (link) refreshLink(state);
    if (TurnCoalescer::has(changed, DJStateGroup::capture)) refreshCapture(state);
    if (TurnCoalescer::has(changed, DJStateGroup::connectionLog)) {
        updateProperty(*this, connectionLogText_, viewmodel::shownLines(state.connectionLog.text()),
                       &DJPageModel::connectionLogTextChanged);
        logLines_->update(viewmodel::connectionLogRows(state.connectionLog));
    }
    if (role || controls) refreshLook(state);
    if (role || link) refreshLinkPill(state);
    if (role || crowd) refreshBubbleTimer(state);
    // Leaving the seat ends the pause; a new seat starts without one.
    if (role || crowd) refreshEveryoneResync();
}

void DJPageModel::refreshRole(const DJEngineState& s) {
    RUN_ON(main_);
    updateProperty(*this, phase_, QString::fromUtf8(rawValue(s.phase)), &DJPageModel::phaseChanged);
    updateProperty(*this, status_, shownText(s.status), &DJPageModel::statusChanged);
    updateProperty(*this, channel_, channelNumber(s.channel), &DJPageModel::channelChanged);
    updateProperty(*this, connected_, s.connected, &DJPageModel::connectedChanged);
    updateProperty(*this, lastError_, shownText(s.lastError), &DJPageModel::lastErrorChanged);
    updateProperty(*this, retryingCopy_, shownText(s.retryingCopy), &DJPageModel::retryingCopyChanged);
    updateProperty(*this, connectAttempt_, qint64{s.connectAttempt}, &DJPageModel::connectAttemptChanged);
    updateProperty(*this, partyName_, shownText(s.partyName), &DJPageModel::partyNameChanged);
    updateProperty(*this, displayName_, shownText(s.displayName), &DJPageModel::displayNameChanged);
    updateProperty(*this, confirmLeave_, s.confirmLeave, &DJPageModel::confirmLeaveChanged);
    updateProperty(*this, showsBooth_, djShowsBooth(s.phase), &DJPageModel::showsBoothChanged);
    updateProperty(*this, channelLabel_, qt(djChannelLabel(s.channel)), &DJPageModel::channelLabelChanged);
    const QString title = s.partyName.empty() ? qt(djPartyTitle(s.partyName)) : viewmodel::shownName(s.partyName);
    updateProperty(*this, partyTitle_, title, &DJPageModel::partyTitleChanged);
}

void DJPageModel::refreshCrowd(const DJEngineState& s) {
    RUN_ON(main_);
    updateProperty(*this, listeners_, qint64{s.listeners}, &DJPageModel::listenersChanged);
    updateProperty(*this, channelGuestCount_, static_cast<int>(s.channelGuests.size()),
                   &DJPageModel::channelGuestCountChanged);
    guests_->update(s.channelGuests);
    const QVariantList counts{qint64{s.crowdListeners.red}, qint64{s.crowdListeners.green},
                              qint64{s.crowdListeners.blue}};
    updateProperty(*this, crowdCounts_, counts, &DJPageModel::crowdCountsChanged);
    tiles_->update(djReactionTiles(s.reactionOrder, reactionTotals(s.reactions)));
    updateProperty(*this, reactionColumns_, columnsValue(djReactionColumns(s.reactions)),
                   &DJPageModel::reactionColumnsChanged);
    updateProperty(*this, hasReactions_, !s.reactionOrder.empty(), &DJPageModel::hasReactionsChanged);
    bubbles_->update(s.reactionBubbles);
    updateProperty(*this, bubblesUntilMs_, untilMs(s.reactionBubbles), &DJPageModel::bubblesUntilMsChanged);
}

void DJPageModel::refreshControls(const DJEngineState& s) {
    RUN_ON(main_);
    updateProperty(*this, sendPaused_, s.sendPaused, &DJPageModel::sendPausedChanged);
    const QString label = QString::fromStdString(djGainLabel(s.gainDb));
    if (gainDb_ != s.gainDb || gainLabel_ != label) {
        gainDb_ = s.gainDb;
        gainLabel_ = label;
        emit gainDbChanged();
    }
    updateProperty(*this, nowPlayingText_, shownText(s.nowPlayingText), &DJPageModel::nowPlayingTextChanged);
    updateProperty(*this, acceptingRequests_, s.acceptingRequests, &DJPageModel::acceptingRequestsChanged);
}

void DJPageModel::refreshLink(const DJEngineState& s) {
    RUN_ON(main_);
    updateProperty(*this, rttMs_, static_cast<double>(s.rttNs) / 1e6, &DJPageModel::rttMsChanged);
    updateProperty(*this, packetLossPercent_, s.packetLossPercent, &DJPageModel::packetLossPercentChanged);
    updateProperty(*this, networkLinkText_, shownText(s.networkStatus.linkText()),
                   &DJPageModel::networkLinkTextChanged);
    updateProperty(*this, connectionHint_, viewmodel::shownLines(s.connectionHint),
                   &DJPageModel::connectionHintChanged);
    updateProperty(*this, networkQuality_, qt(network::qualityName(s.networkStatus.quality)),
                   &DJPageModel::networkQualityChanged);
    updateProperty(*this, differentSubnet_, s.networkStatus.differentSubnet, &DJPageModel::differentSubnetChanged);
}

void DJPageModel::refreshCapture(const DJEngineState& s) {
    RUN_ON(main_);
    updateProperty(*this, permissionMissing_, s.permissionMissing, &DJPageModel::permissionMissingChanged);
    updateProperty(*this, permissionNeedsRelaunch_, s.permissionNeedsRelaunch,
                   &DJPageModel::permissionNeedsRelaunchChanged);
    updateProperty(*this, recordingAdvice_, shownText(s.recordingAdvice), &DJPageModel::recordingAdviceChanged);
    updateProperty(*this, captureAlert_, shownText(s.captureAlert), &DJPageModel::captureAlertChanged);
}

void DJPageModel::refreshLook(const DJEngineState& s) {
    RUN_ON(main_);
    updateProperty(*this, pageTone_, qt(rawValue(djPageTone(s.sendPaused, s.channel, s.phase))),
                   &DJPageModel::pageToneChanged);
    updateProperty(*this, pageInk_, qt(rawValue(djPageInk(s.sendPaused, s.channel, s.phase))),
                   &DJPageModel::pageInkChanged);
}

void DJPageModel::refreshLinkPill(const DJEngineState& s) {
    RUN_ON(main_);
    const QString pill = QString::fromStdString(djLinkPillText(s.rttNs, s.packetLossPercent));
    const QString name = QString::fromStdString(djLinkAccessibleName(s.rttNs, s.packetLossPercent));
    if (pill != linkPillText_ || name != linkAccessibleName_) {
        linkPillText_ = pill;
        linkAccessibleName_ = name;
        emit linkPillTextChanged();
    }
    updateProperty(*this, linkDot_, qt(rawValue(djLinkDot(s.connected, s.networkStatus.quality))),
                   &DJPageModel::linkDotChanged);
    updateProperty(*this, syncWarning_, djSyncWarning(s.connected, s.packetLossPercent),
                   &DJPageModel::syncWarningChanged);
}

// The expiry runs while the booth shows bubbles; the engine empties the list when the DJ leaves.
void DJPageModel::refreshBubbleTimer(const DJEngineState& s) {
    RUN_ON(main_);
    const bool wanted = djShowsBooth(s.phase) && !s.reactionBubbles.empty();
    if (wanted == bubbleTimer_.active()) return;
    if (!wanted) {
        bubbleTimer_.cancel();
        return;
    }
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
    updateProperty(*this, resyncEveryoneEnabled_, djEveryoneResyncEnabled(ends, now),
                   &DJPageModel::resyncEveryoneEnabledChanged);
    if (resyncEveryoneEnabled_ || resyncCheckAtNs_ == ends) return;
    resyncCheckAtNs_ = ends;
    main_.postAfter(std::chrono::nanoseconds(*ends - now), alive_.wrap([this] {
        RUN_ON(main_);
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
    const auto& parties = parties_->items();
    if (row < 0 || static_cast<std::size_t>(row) >= parties.size()) return;
    const DJDiscoveredParty party = parties[static_cast<std::size_t>(row)];
    commands_.connect(party, 1, "user");
}

void DJPageModel::retry() {
    RUN_ON(main_);
    commands_.retry();
}

void DJPageModel::setDisplayName(const QString& name) {
    RUN_ON(main_);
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
    for (const auto& item : requests_->items()) {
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
    refreshEveryoneResync();
}

bool DJPageModel::runSyncToolsAction(const QString& action) {
    RUN_ON(main_);
    const auto operation = djToolsOperation(action.toStdString());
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

}  // namespace velvane::dj
