/*
 * Copies the DJ engine's published state into Qt properties, one group at a time. A notice from
 * the engine only marks its group in the coalescer; the coalescer later calls refresh with the
 * marked groups, and refresh reads the state as it is then. Each group's values go through
 * updateProperty with the matching signal, and engine texts are first converted by the viewmodel
 * helpers. Commands take the other way, straight to DJCommands, and their effects come back only
 * as state notices.
 */
#include "dj/page/dj_page_model.h"

#include "viewmodel/property_update.h"
#include "viewmodel/window_values.h"

namespace velvane::dj {
namespace {

using viewmodel::TurnCoalescer;
using viewmodel::updateProperty;

// (1 << 8) - 1 = 255 sets bits 0 to 7, one for each of the eight groups refresh tests. A ninth
// group must raise the 8, or the first refresh would leave it out.
constexpr TurnCoalescer::GroupMask kAllGroups = (1u << 8) - 1;

using viewmodel::channelNumber;
using viewmodel::shownText;

}  // namespace

// These byte strings are the names QML delegates bind to, so renaming one breaks the page without
// a compile error.
QHash<int, QByteArray> DJPartyRows::roleNames() { return {{name, "name"}, {endpoint, "endpoint"}}; }

QVariant DJPartyRows::data(const Item& party, int role) {
    // Both values are converted for display here, so the raw name and endpoint text never reach
    // the page through a role.
    switch (role) {
        case name: return viewmodel::shownName(party.name);
        case endpoint: return shownText(party.endpoint.text());
        // An invalid QVariant is the usual Qt answer for a role the model doesn't know.
        default: return {};
    }
}

// The coalescer's callback captures this and touches the properties and parties_, so coalescer_ is
// declared, and hence built, after them.
DJModel::DJModel(platform::TaskQueue& main, DJStateSource& source, DJCommands& commands, QObject* parent)
    : QObject(parent),
      main_(main),
      source_(source),
      commands_(commands),
      parties_(std::make_unique<viewmodel::KeyedListModel<DJPartyRows>>(main)),
      coalescer_(main, [this](TurnCoalescer::GroupMask changed) { refresh(changed); }) {
    RUN_ON(main_);
    source_.addObserver(this);
    // Called directly rather than through the coalescer, so the properties hold the engine's
    // values as soon as the constructor returns, with no notice needed.
    refresh(kAllGroups);
}

DJModel::~DJModel() {
    RUN_ON(main_);
    // Runs before any member is destroyed, so the engine can't call djStateChanged on a
    // half-destroyed model.
    source_.removeObserver(this);
}

void DJModel::djStateChanged(DJStateGroup group) {
    RUN_ON(main_);
    // Reads no state here. If a value changes twice before the flush, the page sees just the last
    // one, and a value that returns to its old setting emits nothing.
    coalescer_.mark(group);
}

void DJModel::refresh(TurnCoalescer::GroupMask changed) {
    RUN_ON(main_);
    // One reference serves the whole pass, so all groups refreshed together come from the same
    // state. Slots connected to the signals run during the pass when connected directly.
    const DJEngineState& state = source_.state();
    if (TurnCoalescer::has(changed, DJStateGroup::role)) refreshRole(state);
    // The list model does its own comparison by party key, so rows are updated without replacing
    // the parties pointer, which the page holds as CONSTANT.
    if (TurnCoalescer::has(changed, DJStateGroup::parties)) parties_->update(state.parties);
    if (TurnCoalescer::has(changed, DJStateGroup::crowd)) refreshCrowd(state);
    if (TurnCoalescer::has(changed, DJStateGroup::controls)) refreshControls(state);
    if (TurnCoalescer::has(changed, DJStateGroup::requests)) {
        // The page gets only the count; size() is cast because the property is an int.
        updateProperty(*this, songRequestCount_, static_cast<int>(state.songRequests.size()),
                       &DJModel::songRequestCountChanged);
    }
    if (TurnCoalescer::has(changed, DJStateGroup::link)) refreshLink(state);
    if (TurnCoalescer::has(changed, DJStateGroup::capture)) refreshCapture(state);
    if (TurnCoalescer::has(changed, DJStateGroup::connectionLog)) {
        updateProperty(*this, connectionLogText_, viewmodel::shownLines(state.connectionLog.text()),
                       &DJModel::connectionLogTextChanged);
    }
}

// Properties are updated one by one, so a slot on an early signal, such as phaseChanged, still
// reads the old values of those further down.
void DJModel::refreshRole(const DJEngineState& s) {
    RUN_ON(main_);
    updateProperty(*this, phase_, QString::fromUtf8(rawValue(s.phase)), &DJModel::phaseChanged);
    updateProperty(*this, status_, shownText(s.status), &DJModel::statusChanged);
    // The optional channel becomes a plain number, with -1 for none.
    updateProperty(*this, channel_, channelNumber(s.channel), &DJModel::channelChanged);
    updateProperty(*this, connected_, s.connected, &DJModel::connectedChanged);
    updateProperty(*this, lastError_, shownText(s.lastError), &DJModel::lastErrorChanged);
    updateProperty(*this, retryingCopy_, shownText(s.retryingCopy), &DJModel::retryingCopyChanged);
    // Braces refuse a narrowing conversion at compile time, so a wider or unsigned 64-bit source
    // type would be noticed here.
    updateProperty(*this, connectAttempt_, qint64{s.connectAttempt}, &DJModel::connectAttemptChanged);
    updateProperty(*this, partyName_, shownText(s.partyName), &DJModel::partyNameChanged);
    updateProperty(*this, displayName_, shownText(s.displayName), &DJModel::displayNameChanged);
    updateProperty(*this, confirmLeave_, s.confirmLeave, &DJModel::confirmLeaveChanged);
}

void DJModel::refreshCrowd(const DJEngineState& s) {
    RUN_ON(main_);
    updateProperty(*this, listeners_, qint64{s.listeners}, &DJModel::listenersChanged);
    updateProperty(*this, channelGuestCount_, static_cast<int>(s.channelGuests.size()),
                   &DJModel::channelGuestCountChanged);
}

void DJModel::refreshControls(const DJEngineState& s) {
    RUN_ON(main_);
    updateProperty(*this, sendPaused_, s.sendPaused, &DJModel::sendPausedChanged);
    updateProperty(*this, gainDb_, s.gainDb, &DJModel::gainDbChanged);
    updateProperty(*this, nowPlayingText_, shownText(s.nowPlayingText), &DJModel::nowPlayingTextChanged);
    updateProperty(*this, acceptingRequests_, s.acceptingRequests, &DJModel::acceptingRequestsChanged);
}

void DJModel::refreshLink(const DJEngineState& s) {
    RUN_ON(main_);
    // Nanoseconds to milliseconds, cast first to keep the fraction: 12,500,000 ns gives 12.5.
    updateProperty(*this, rttMs_, static_cast<double>(s.rttNs) / 1e6, &DJModel::rttMsChanged);
    updateProperty(*this, packetLossPercent_, s.packetLossPercent, &DJModel::packetLossPercentChanged);
    // The text is derived from networkStatus on each refresh, so a status change that leaves the
    // wording alone emits no signal.
    updateProperty(*this, networkLinkText_, shownText(s.networkStatus.linkText()), &DJModel::networkLinkTextChanged);
    updateProperty(*this, connectionHint_, shownText(s.connectionHint), &DJModel::connectionHintChanged);
}

void DJModel::refreshCapture(const DJEngineState& s) {
    RUN_ON(main_);
    updateProperty(*this, permissionMissing_, s.permissionMissing, &DJModel::permissionMissingChanged);
    updateProperty(*this, permissionNeedsRelaunch_, s.permissionNeedsRelaunch,
                   &DJModel::permissionNeedsRelaunchChanged);
    updateProperty(*this, recordingAdvice_, shownText(s.recordingAdvice), &DJModel::recordingAdviceChanged);
    updateProperty(*this, captureAlert_, shownText(s.captureAlert), &DJModel::captureAlertChanged);
}

// Sets no property itself: phase, connected and the rest follow when the engine reports its
// changed state.
void DJModel::start() {
    RUN_ON(main_);
    commands_.start();
}

void DJModel::stop() {
    RUN_ON(main_);
    commands_.stop();
}

}  // namespace velvane::dj
