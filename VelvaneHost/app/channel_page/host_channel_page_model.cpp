/*
 * Turns the engine's published state into the values and lists of the focused channel's page, and
 * passes the page's actions back as commands. refresh() reads the state, updates the three keyed
 * lists, builds a complete new Values and hands it to publish(), which signals only a real change.
 * Most actions just send a command and leave values_ alone; the page follows with a later refresh.
 * The resync pause is the exception: it ends by time, so resyncAllowedNow() posts its own wake-up,
 * tracked in wakeAt_. All of this state belongs to the main queue.
 */
#include "app/channel_page/host_channel_page_model.h"

#include "app/dashboard/channel_column.h"
#include "app/channel_page/channel_page_rules.h"
#include "engine/control_rules.h"
#include "engine/guest_grades.h"
#include "engine/support_values.h"
#include "engine/sync_tools_model.h"
#include "engine/track_library.h"
#include "panels/listener_rules.h"
#include "panels/readable_ink.h"
#include "viewmodel/display_text.h"
#include "viewmodel/window_values.h"

#include <QVariantMap>

#include <algorithm>
#include <chrono>

namespace velvane::app {
namespace {

using protocol::VelvaneChannel;
using viewmodel::channelNumber;
using viewmodel::shownText;

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Slate leaves the switch and shares the final return, so a value outside the enumerators becomes
// slate too.
panels::PageFill panelsFill(ColumnFill fill) noexcept {
    switch (fill) {
        case ColumnFill::red: return panels::PageFill::red;
        case ColumnFill::green: return panels::PageFill::green;
        case ColumnFill::blue: return panels::PageFill::blue;
        case ColumnFill::slate: break;
    }
    return panels::PageFill::slate;
}

}  // namespace

// --- rows ---

QHash<int, QByteArray> ListenerRows::roleNames() {
    return {{guestId, "guestId"}, {name, "name"}, {quality, "quality"}, {muted, "muted"}, {versionLine, "versionLine"}};
}

QVariant ListenerRows::data(const Item& row, int role) {
    switch (role) {
        // This text comes back as the argument of toggleMute, resyncGuest and kickGuest, which
        // parse it into an id again; it must stay in a form that Uuid::parse accepts.
        case guestId: return QString::fromStdString(row.id.upperText());
        case name: return shownText(row.name);
        case quality: return qs(panels::syncQualityName(row.quality));
        case muted: return row.muted;
        case versionLine: return shownText(row.versionLine);
        default: return {};
    }
}

// Keeps the order of the published guests. Without a channel the list is empty, which clears the
// rows when no page is shown.
std::vector<ListenerRow> ListenerRows::rows(const std::vector<engine::GuestInfo>& guests,
                                            std::optional<VelvaneChannel> channel) {
    std::vector<ListenerRow> rows;
    if (!channel) return rows;
    for (const auto& guest : guests) {
        // Both sides are optionals and channel is set here, so a guest without a channel never
        // matches.
        if (guest.channel != channel) continue;
        rows.push_back({guest.id, engine::guestDisplayName(guest.name, guest.id), engine::syncQuality(guest),
                        engine::isMuted(guest, *channel), engine::versionWithBuild(guest.appVersion, guest.appBuild)});
    }
    return rows;
}

QHash<int, QByteArray> UpNextRows::roleNames() {
    return {{songId, "songId"}, {score, "score"}, {title, "title"}, {addedBy, "addedBy"}};
}

QVariant UpNextRows::data(const Item& item, int role) {
    switch (role) {
        // removeFromQueue gets this text back and parses it, so it has to remain the song's id and
        // not a row number.
        case songId: return QString::fromStdString(item.song.id.upperText());
        case score: return QString::number(item.score());
        case title: return shownText(item.song.title);
        case addedBy: return shownText(item.addedByName);
        default: return {};
    }
}

// --- the model ---

HostChannelPageModel::HostChannelPageModel(platform::TaskQueue& main, HostStateSource& source, Commands commands,
                                           QObject* parent)
    : QObject(parent),
      main_(main),
      timers_(&main),
      source_(source),
      commands_(commands),
      listeners_(std::make_unique<viewmodel::KeyedListModel<ListenerRows>>(main)),
      requests_(std::make_unique<viewmodel::KeyedListModel<SongRequestRows>>(main)),
      upNext_(std::make_unique<viewmodel::KeyedListModel<UpNextRows>>(main)) {
    RUN_ON(main_);
}

HostChannelPageModel::~HostChannelPageModel() { RUN_ON(main_); }

void HostChannelPageModel::setTimerQueue(platform::TaskQueue& timers) {
    RUN_ON(main_);
    timers_ = &timers;
    // Forgetting the end time lets the next check during a pause post a wake-up on the new queue.
    // One already posted on the old queue is not cancelled, but it returns early while wakeAt_ is
    // empty.
    wakeAt_.reset();
}

QString HostChannelPageModel::syncCheckLine() { return qs(kSyncCheckLine); }

// Reads the channel from the values last published, not from the engine's state. Actions therefore
// go to the channel the page is showing, even if the engine's focus has moved since the last
// refresh.
std::optional<VelvaneChannel> HostChannelPageModel::pageChannel() const {
    RUN_ON(main_);
    return viewmodel::channelFromNumber(values_.channel);
}

// The mask only saves work on the listener and request lists; the other values are computed on
// every call. The order matters: values_ must still hold the old channel when the move is
// detected, so publishing comes last.
void HostChannelPageModel::refresh(viewmodel::TurnCoalescer::GroupMask changed) {
    RUN_ON(main_);
    using viewmodel::TurnCoalescer;
    const engine::HostPublishedState& state = source_.state();
    const auto focused = state.party.focusedChannel;
    // A move to another channel changes the content of both lists although neither state group
    // needs to have changed, so it forces their update.
    const bool channelMoved = channelNumber(focused) != values_.channel;

    if (channelMoved || TurnCoalescer::has(changed, engine::StateGroup::guests)) {
        listeners_->update(ListenerRows::rows(state.guests.guests, focused));
    }
    if (channelMoved || TurnCoalescer::has(changed, engine::StateGroup::party)) {
        std::vector<extras::SongRequestItem> items;
        if (focused) {
            for (const auto& item : state.party.songRequests) {
                if (item.channel == *focused) items.push_back(item);
            }
        }
        // Runs without a focused channel too; items is then empty and the old page's requests
        // disappear.
        requests_->update(items);
    }

    if (!focused) {
        // No page is shown: nothing to compute until a channel is focused again.
        upNext_->update({});
        // A wake-up still pending for the page just left finds a different wakeAt_ and does
        // nothing.
        wakeAt_.reset();
        publish(Values{});
        return;
    }
    Values next;
    // Starts from default values, so whatever is not set below falls back to its default and
    // nothing from the previous channel remains.
    next.channel = channelNumber(focused);
    const VelvaneChannel channel = *focused;
    const engine::ChannelState& channelState = state.channels.channels[protocol::rawValue(channel)];
    const ChannelColumn column = channelColumn(state, channelState);
    const auto& party = state.party;
    const auto& channels = state.channels;

    next.channelName = qs(protocol::channelWord(channel));
    next.streaming = channelState.isStreaming;
    next.fill = static_cast<int>(column.fill);
    next.ink = static_cast<int>(column.ink);
    const panels::PageFill pageFill = panelsFill(column.fill);
    next.alertInk = QString::fromStdString(panels::captureAlertInk(pageFill));
    next.errorInk = QString::fromStdString(panels::errorInk(pageFill));
    next.title = shownText(pageTitle(party.partyName));
    next.caption = shownText(channelCaption(channels, channel));
    const auto dj = djOnChannel(state.djs, channel);
    std::optional<std::pair<std::string, dj::DJLinkStatus>> djLine;
    // The pair stays empty without a DJ, and channelStatusLine then falls back to "Off" or the
    // source's title.
    if (dj) djLine.emplace(viewmodel::displayName(dj->name), dj->status);
    next.statusLine = QString::fromStdString(
        channelStatusLine(djLine, channelState.source.kind() == protocol::VelvaneAudioSource::Kind::off,
                          viewmodel::displayText(column.sourceTitle)));
    const auto blocked = engine::monitorBlockedReason(channels, channel);
    next.blockedNote = blocked ? qs(*blocked) : QString();

    const auto monitored = engine::monitoredChannel(channels);
    const MonitorButtonTexts monitor = monitorButtonTexts(channel, monitored, blocked);
    next.monitoringThis = monitor.monitoringThis;
    next.monitorDot = channelNumber(monitor.dot);
    next.monitorHelp = QString::fromStdString(monitor.help);
    next.monitorName = QString::fromStdString(monitor.name);
    // Uses the same reason that replaces the help text, so a disabled button also explains itself.
    next.monitorEnabled = !blocked.has_value();
    next.monitorMuted = column.muted;
    next.monitorSoloed = column.soloed;
    next.showsDelayLine = channels.hearWhatCrowdHears;
    next.delayLine = shownText(
        engine::listenerDelayText(party.listenerDelayMs, party.listenerDelayRoute, party.listenerDelayMeasuredAt));
    next.syncWarning = channelPageSyncWarning(engine::overallSyncQuality(state.guests.guests), party.isAdvertising,
                                              channels.hearWhatCrowdHears, party.listenerDelayMeasuredAt.has_value());

    const auto counts = attendanceCounts(state.guests.guests);
    // The entries stay in raw channel order: red, green, blue.
    for (const auto count : counts) next.counts.append(QVariant::fromValue(static_cast<qint64>(count)));
    next.monitoredChannel = channelNumber(monitored);
    next.barsActive = column.barsActive;
    next.bubblesUntilMs = column.bubblesUntilMs;
    next.listenersName = qs(panels::listenersContainerName(channel));

    for (const auto& [emoji, count] : channelReactionCells(party.reactionSummary, channel)) {
        next.reactionCells.append(QVariantMap{{QStringLiteral("emoji"), shownText(emoji)},
                                              {QStringLiteral("count"), QString::number(count)}});
    }
    // The mask holds one bit per channel; only this channel's bit decides.
    next.accepting = extras::channelBitIsSet(protocol::rawValue(channel), party.requestAcceptMask);

    const SourceBox box = sourceBoxFor(channelState.source);
    next.sourceBox = box == SourceBox::crowdQueue  ? QStringLiteral("crowdQueue")
                     : box == SourceBox::syncCheck ? QStringLiteral("syncCheck")
                                                   : QString();
    const auto& queue = party.queueSnapshot;
    next.libraryLabel = shownText(engine::crowdQueueLibraryLabel(queue.folderName, party.queueLibraryCount));
    // The queue snapshot belongs to the party and can hold a song while this channel plays
    // something else, so the source box is checked as well.
    if (box == SourceBox::crowdQueue && queue.nowPlaying) {
        next.hasNowPlaying = true;
        next.nowPlayingTitle = shownText(queue.nowPlaying->song.title);
        next.nowPlayingLine =
            shownText(crowdQueueNowPlayingLine(queue.nowPlaying->song.artist, queue.nowPlaying->addedByName));
    }
    if (box == SourceBox::crowdQueue) {
        upNext_->update(queue.upNext);
    } else {
        // Empties the rows when the channel's source is no longer the Crowd Queue, since the keyed
        // list would otherwise keep its last content.
        upNext_->update({});
    }
    next.djHolds = dj.has_value();
    next.djName = dj ? shownText(dj->name) : QString();

    // The pause is read on every refresh, but only its wake-up turns the button back on.
    next.resyncEveryoneEnabled = resyncAllowedNow(focused);
    publish(std::move(next));
}

// Tells whether the button may be pressed and, during a pause, also makes sure that a wake-up is
// posted for its end. With a pause ending at 10 s and the clock at 7 s it returns false and posts
// a timer of 3 s. Without a channel it returns true and posts nothing.
bool HostChannelPageModel::resyncAllowedNow(std::optional<VelvaneChannel> channel) {
    RUN_ON(main_);
    if (!channel) return true;
    const auto pausedUntil = commands_.guests.resyncEveryonePausedUntil(*channel);
    const platform::HostNanos now = commands_.guests.hostNow();
    if (resyncEveryoneAllowed(pausedUntil, now)) return true;
    // Refreshes can be frequent during a pause; comparing the end time posts one timer per end
    // instead of one per refresh. An extended pause has a new end and gets its own timer.
    if (wakeAt_ != pausedUntil) {
        wakeAt_ = pausedUntil;
        timers_->postAfter(std::chrono::nanoseconds(*pausedUntil - now), alive_.wrap([this, end = *pausedUntil] {
            RUN_ON(main_);
            // The end has changed or was cleared since this timer was posted, so a later timer or
            // none is responsible now.
            if (wakeAt_ != end) return;
            // Has to be cleared before the check below: if the timer ran a little early, the pause
            // is still on, and an end time left in wakeAt_ would keep resyncAllowedNow from
            // posting another wake-up.
            wakeAt_.reset();
            // Copies the published values and changes one field, so the button turns on without a
            // full refresh.
            Values next = values_;
            next.resyncEveryoneEnabled = resyncAllowedNow(pageChannel());
            publish(std::move(next));
        }));
    }
    return false;
}

void HostChannelPageModel::publish(Values next) {
    RUN_ON(main_);
    // Refreshes often give the same values; returning here spares the views a signal and the
    // reading of their properties.
    if (next == values_) return;
    values_ = std::move(next);
    emit valuesChanged();
}

// Searches the rows held by the list, as the crowd commands need the whole item and not just its
// id. A request that has left the list gives none, and approveRequest and skipRequest then do
// nothing.
std::optional<extras::SongRequestItem> HostChannelPageModel::requestById(const QString& id) const {
    RUN_ON(main_);
    const std::string key = id.toStdString();
    for (const auto& item : requests_->items()) {
        if (item.key() == key) return item;
    }
    return std::nullopt;
}

// --- operations ---

void HostChannelPageModel::showOverview() {
    RUN_ON(main_);
    // Only asks the engine to drop the focus; the page's values are cleared when a refresh sees
    // the state without a focused channel.
    commands_.party.setFocusedChannel(std::nullopt);
}

void HostChannelPageModel::showChannel(int channel) {
    RUN_ON(main_);
    // A number that stands for no channel is ignored and does not clear the focus.
    if (auto c = viewmodel::channelFromNumber(channel)) commands_.party.setFocusedChannel(c);
}

// Returns the text as cleaned, so that the caller can show what was really sent. It does so even
// when no page is shown and nothing was sent.
QString HostChannelPageModel::sendCaption(const QString& text) {
    RUN_ON(main_);
    const std::string cleaned = cleanedChannelCaption(text.toStdString());
    if (auto channel = pageChannel()) commands_.channels.setChannelCaption(cleaned, *channel);
    return QString::fromStdString(cleaned);
}

void HostChannelPageModel::clearCaption() {
    RUN_ON(main_);
    if (auto channel = pageChannel()) commands_.channels.setChannelCaption({}, *channel);
}

void HostChannelPageModel::toggleMute(const QString& guestId) {
    RUN_ON(main_);
    const auto channel = pageChannel();
    const auto guest = protocol::Uuid::parse(guestId.toStdString());
    // An id that does not parse, or no page on show, makes this a silent no-op; resyncGuest works
    // alike.
    if (channel && guest) commands_.guests.toggleGuestMute(*guest, *channel);
}

void HostChannelPageModel::resyncGuest(const QString& guestId) {
    RUN_ON(main_);
    const auto channel = pageChannel();
    const auto guest = protocol::Uuid::parse(guestId.toStdString());
    if (channel && guest) commands_.guests.resyncGuest(*guest, *channel);
}

void HostChannelPageModel::kickGuest(const QString& guestId) {
    RUN_ON(main_);
    // Unlike mute and resync, this acts on the guest as a whole and needs no channel.
    if (const auto guest = protocol::Uuid::parse(guestId.toStdString())) commands_.guests.kickGuest(*guest);
}

void HostChannelPageModel::resyncEveryone() {
    RUN_ON(main_);
    const auto channel = pageChannel();
    if (!channel) return;
    (void)commands_.guests.resyncEveryone(*channel);
    // Reads the pause after the command has run, so a pause it started turns the button off at
    // once and posts the wake-up, without waiting for a refresh.
    Values next = values_;
    next.resyncEveryoneEnabled = resyncAllowedNow(channel);
    publish(std::move(next));
}

void HostChannelPageModel::setAccepting(bool accepting) {
    RUN_ON(main_);
    if (auto channel = pageChannel()) commands_.crowd.setAcceptingRequests(accepting, *channel);
}

void HostChannelPageModel::approveRequest(const QString& requestId) {
    RUN_ON(main_);
    if (auto item = requestById(requestId)) commands_.crowd.approveSongRequest(*item);
}

void HostChannelPageModel::skipRequest(const QString& requestId) {
    RUN_ON(main_);
    if (auto item = requestById(requestId)) commands_.crowd.skipSongRequest(*item);
}

void HostChannelPageModel::clearAllRequests() {
    RUN_ON(main_);
    if (auto channel = pageChannel()) commands_.crowd.clearSongRequests(*channel);
}

void HostChannelPageModel::skipNowPlaying() {
    RUN_ON(main_);
    // The command names no channel; the check only makes sure that a page is shown.
    if (pageChannel()) commands_.crowd.skipCrowdQueueSong();
}

void HostChannelPageModel::removeFromQueue(const QString& songId) {
    RUN_ON(main_);
    // Goes by the song's id, so a queue that was reordered in the meantime cannot lead to the
    // wrong song.
    if (const auto song = protocol::Uuid::parse(songId.toStdString())) commands_.crowd.removeCrowdQueueSong(*song);
}

void HostChannelPageModel::takeBack() {
    RUN_ON(main_);
    if (auto channel = pageChannel()) commands_.djs.takeChannelBack(*channel);
}

void HostChannelPageModel::kickDJ() {
    RUN_ON(main_);
    if (auto channel = pageChannel()) commands_.djs.kickDJOnChannel(*channel);
}

void HostChannelPageModel::toggleMonitor() {
    RUN_ON(main_);
    // values_ is not changed here: the button's texts and state follow from the engine's published
    // state at the next refresh.
    if (auto channel = pageChannel()) commands_.monitor.toggleMonitor(*channel);
}

void HostChannelPageModel::toggleMonitorMute() {
    RUN_ON(main_);
    if (auto channel = pageChannel()) commands_.monitor.toggleMonitorMute(*channel);
}

void HostChannelPageModel::toggleMonitorSolo() {
    RUN_ON(main_);
    if (auto channel = pageChannel()) commands_.monitor.toggleMonitorSolo(*channel);
}

void HostChannelPageModel::performSyncTool(const QString& action) {
    RUN_ON(main_);
    const auto channel = pageChannel();
    if (!channel) return;
    // The action's name is passed on unchecked, and the pause is read again afterwards whichever
    // action it was.
    commands_.monitor.performSyncTool(action.toStdString(), *channel);
    // The tools' "Resync everyone" starts the same pause as the grid's button.
    Values next = values_;
    next.resyncEveryoneEnabled = resyncAllowedNow(channel);
    publish(std::move(next));
}

}  // namespace velvane::app
