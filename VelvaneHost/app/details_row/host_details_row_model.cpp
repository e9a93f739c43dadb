/*
 * Turns the host's published state into the values and keyed lists that QML draws, and passes the
 * page's clicks on as commands. refresh takes a mask of changed groups, reads the state once and
 * recomputes the values that depend on those groups, so the first call must carry the full mask.
 * The actions check their number or id text first and then call a command port. They write none of
 * the values stored here, so what they change shows only after a later refresh.
 */
#include "app/details_row/host_details_row_model.h"

#include "engine/control_rules.h"
#include "engine/sync_tools_model.h"
#include "protocol/channel.h"
#include "viewmodel/property_update.h"
#include "viewmodel/window_values.h"

namespace velvane::app {
namespace {

using engine::HostPublishedState;
using engine::StateGroup;
using viewmodel::shownText;
using viewmodel::TurnCoalescer;
using viewmodel::updateProperty;

// Each list has a unique_ptr member as owner and this model as QObject parent. That does not
// delete it twice: members are destroyed before the QObject base, so a list has left the parent's
// children by the time the base deletes those that remain.
template <class Rows>
std::unique_ptr<viewmodel::KeyedListModel<Rows>> list(platform::TaskQueue& main, QObject* parent) {
    return std::make_unique<viewmodel::KeyedListModel<Rows>>(main, parent);
}

}  // namespace

// Reads no state, so until the first refresh the texts are empty, the tone is 0 and the warning is
// off.
HostDetailsRowModel::HostDetailsRowModel(platform::TaskQueue& main, HostStateSource& source, Commands commands,
                                         QObject* parent)
    : QObject(parent),
      main_(main),
      source_(source),
      commands_(commands),
      weak_(list<WeakConnectionRows>(main, this)),
      tiles_(list<ReactionTileRows>(main, this)),
      monitor_(list<MonitorChannelRows>(main, this)),
      djRequests_(list<DJRequestRows>(main, this)),
      channelRequests_(list<ChannelRequestRows>(main, this)) {}

QStringList HostDetailsRowModel::channelNames() {
    QStringList names;
    for (const auto channel : protocol::kAllChannels) {
        // A string_view need not end in a null character, so the size goes along with the pointer.
        const std::string_view word = protocol::channelWord(channel);
        names.append(QString::fromLatin1(word.data(), static_cast<qsizetype>(word.size())));
    }
    return names;
}

// Worked out from syncTone_ on each read instead of being stored, which is why the property shares
// syncToneChanged. The cast back holds because syncTone_ is only ever 0 or a number refresh took
// from a SyncTone.
QString HostDetailsRowModel::syncInk() const {
    RUN_ON(main_);
    return QString::fromStdString(panels::colourText(syncSummaryInk(static_cast<SyncTone>(syncTone_))));
}

void HostDetailsRowModel::refresh(TurnCoalescer::GroupMask changed) {
    RUN_ON(main_);
    const HostPublishedState& state = source_.state();
    const bool party = TurnCoalescer::has(changed, StateGroup::party);
    const bool channels = TurnCoalescer::has(changed, StateGroup::channels);
    const bool guests = TurnCoalescer::has(changed, StateGroup::guests);
    const auto& p = state.party;
    // This block must stay ahead of the warning below, which reads syncQuality_. In the other
    // order a change of guests would be judged by the previous quality.
    if (guests) {
        const SyncSummary sync = syncSummary(state.guests.guests);
        syncQuality_ = sync.quality;
        updateProperty(*this, syncText_, shownText(sync.text), &HostDetailsRowModel::syncTextChanged);
        updateProperty(*this, syncTone_, static_cast<int>(sync.tone), &HostDetailsRowModel::syncToneChanged);
    }
    // The warning mixes three groups: the quality comes from guests, the advertising flag and the
    // delay's measuring time from party, and the listening mode from channels. When only channels
    // changed, the quality kept from the last guests refresh is used.
    if (guests || party || channels) {
        updateProperty(*this, syncWarning_,
                       app::syncWarning(syncQuality_, p.isAdvertising, state.channels.hearWhatCrowdHears,
                                        p.listenerDelayMeasuredAt),
                       &HostDetailsRowModel::syncWarningChanged);
    }
    if (guests) weak_->update(weakConnectionRows(state.guests.guests));
    if (party) {
        updateProperty(
            *this, delayLine_,
            shownText(engine::listenerDelayText(p.listenerDelayMs, p.listenerDelayRoute, p.listenerDelayMeasuredAt)),
            &HostDetailsRowModel::delayLineChanged);
        CrowdReactions crowd = crowdReactions(p.reactionSummary);
        updateProperty(*this, reactionCounts_,
                       shownText(crowdCountsText(p.reactionSummary.total, p.reactionSummary.typeCount)),
                       &HostDetailsRowModel::reactionCountsChanged);
        // The text is asked for only when something is left over. With more at 3 it is built from
        // 3; with more at 0 an empty string replaces whatever an earlier refresh had put there.
        updateProperty(*this, moreReactions_, crowd.more > 0 ? shownText(moreReactionsText(crowd.more)) : QString(),
                       &HostDetailsRowModel::moreReactionsChanged);
        tiles_->update(std::move(crowd.tiles));
    }
    if (channels) monitor_->update(monitorChannelRows(state.channels));
    // Both lists read remoteDJs, so they are rebuilt together and show the same set of connected
    // DJs.
    if (TurnCoalescer::has(changed, StateGroup::djs)) {
        djRequests_->update(djRequestRows(state.djs.pendingDJs, state.djs.remoteDJs));
        channelRequests_->update(channelRequestRows(state.djs.remoteDJs));
    }
}

bool HostDetailsRowModel::performSyncTool(const QString& raw) {
    RUN_ON(main_);
    const std::string action = raw.toStdString();
    // Unknown text ends here, before any target is worked out or a command is called.
    if (!engine::syncToolsActionFromRaw(action)) return false;
    // The channel "Resync everyone" acts on; the other tools do not read it.
    const auto& state = source_.state();
    return commands_.monitor.performSyncTool(
        action, engine::resyncEveryoneTarget(std::nullopt, state.party.focusedChannel, state.channels.monitorChannel));
}

void HostDetailsRowModel::toggleMonitor(int number) {
    RUN_ON(main_);
    // An empty result ends the call, so the port only gets real channels: 2 goes through as blue,
    // 3 sends nothing. The other actions that take a number use the same check.
    if (const auto channel = viewmodel::channelFromNumber(number)) commands_.monitor.toggleMonitor(*channel);
}

void HostDetailsRowModel::toggleMonitorMute(int number) {
    RUN_ON(main_);
    if (const auto channel = viewmodel::channelFromNumber(number)) commands_.monitor.toggleMonitorMute(*channel);
}

void HostDetailsRowModel::toggleMonitorSolo(int number) {
    RUN_ON(main_);
    if (const auto channel = viewmodel::channelFromNumber(number)) commands_.monitor.toggleMonitorSolo(*channel);
}

void HostDetailsRowModel::approveDJ(const QString& djId, int number) {
    RUN_ON(main_);
    const auto id = protocol::Uuid::parse(djId.toStdString());
    const auto channel = viewmodel::channelFromNumber(number);
    // Both parts must be valid before anything is sent. A good id with channel number 5 does not
    // approve the DJ on some default channel.
    if (id && channel) commands_.djs.approveDJ(*id, *channel);
}

void HostDetailsRowModel::denyDJ(const QString& djId) {
    RUN_ON(main_);
    if (const auto id = protocol::Uuid::parse(djId.toStdString())) commands_.djs.denyDJ(*id);
}

void HostDetailsRowModel::approveChannelRequest(const QString& djId) {
    RUN_ON(main_);
    // Only the DJ's id is passed on, so the channel that was asked for has to be known on the
    // port's side.
    if (const auto id = protocol::Uuid::parse(djId.toStdString())) commands_.djs.approveChannelRequest(*id);
}

void HostDetailsRowModel::dismissChannelRequest(const QString& djId) {
    RUN_ON(main_);
    if (const auto id = protocol::Uuid::parse(djId.toStdString())) commands_.djs.dismissChannelRequest(*id);
}

void HostDetailsRowModel::takeChannelBack(int number) {
    RUN_ON(main_);
    if (const auto channel = viewmodel::channelFromNumber(number)) commands_.djs.takeChannelBack(*channel);
}

void HostDetailsRowModel::kickDJ(int number) {
    RUN_ON(main_);
    // The port asks the seats who holds the channel now, not the lists last drawn: the DJ may
    // have left since.
    if (const auto channel = viewmodel::channelFromNumber(number)) commands_.djs.kickDJOnChannel(*channel);
}

}  // namespace velvane::app
