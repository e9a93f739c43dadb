/*
 * Turns the host engine's published state into the values and row lists the host window binds to,
 * and sends the window's actions back to the engine. A change arrives in stateChanged, which marks
 * its group; the coalescer then calls refresh, which recomputes what depends on the marked groups
 * and passes the results to updateProperty. Menus and choosers take another path: they are built
 * when asked for, and a revision number tells the window to ask again. They need the channel
 * controls port, which is set after construction, so the calls that use it must cope without one.
 * Everything runs on the main queue.
 */
#include "app/host_window/host_model.h"

#include "app/common/capture_banner.h"
#include "app/dashboard/dashboard_rules.h"
#include "app/host_window/host_view_text.h"
#include "engine/control_rules.h"
#include "engine/guest_grades.h"
#include "extras/local_folder_source.h"
#include "panels/source_menu_rules.h"
#include "panels/start_chooser_rules.h"
#include "panels/link_panel_text.h"
#include "viewmodel/property_update.h"
#include "viewmodel/spectrum_handle.h"
#include "viewmodel/window_values.h"

#include <algorithm>

namespace velvane::app {
namespace {

using engine::HostPublishedState;
using engine::StateGroup;
using viewmodel::TurnCoalescer;
using viewmodel::updateProperty;

using viewmodel::channelNumber;
using viewmodel::shownText;

// (1 << 6) - 1 is 63, six low bits set, for the six groups refresh tests: party, channels, guests,
// djs, logs and status. A seventh group needs a 7 here, or the first fill leaves it out.
constexpr TurnCoalescer::GroupMask kAllGroups = (1u << 6) - 1;

}  // namespace

// The source is kept by reference and used again in the destructor, so it must outlive the model.
// The details row and the channel page get the source too and read it themselves; the other page
// models are handed the state in refresh.
HostModel::HostModel(platform::TaskQueue& main, HostStateSource& source, HostCommands commands, QObject* parent)
    : QObject(parent),
      main_(main),
      source_(source),
      commands_(commands),
      channels_(std::make_unique<viewmodel::KeyedListModel<ChannelRows>>(main)),
      guests_(std::make_unique<viewmodel::KeyedListModel<GuestRows>>(main)),
      pendingDJs_(std::make_unique<viewmodel::KeyedListModel<DJRows>>(main)),
      remoteDJs_(std::make_unique<viewmodel::KeyedListModel<DJRows>>(main)),
      connectionLogLines_(std::make_unique<viewmodel::KeyedListModel<viewmodel::ConnectionLogRows>>(main)),
      channelColumns_(std::make_unique<viewmodel::KeyedListModel<ChannelColumnRows>>(main)),
      // Each page model's areas, in the order its Commands names them (each a different type).
      detailsPane_(std::make_unique<HostDetailsPaneModel>(
          main, HostDetailsPaneModel::Commands{commands.party, commands.channels, commands.monitor, commands.tracks,
                                               commands.logs},
          this)),
      settings_(std::make_unique<HostSettingsModel>(
          main, HostSettingsModel::Commands{commands.party, commands.partyName, commands.channels, commands.monitor,
                                            commands.tracks},
          this)),
      superlatives_(std::make_unique<HostSuperlativesModel>(
          main, HostSuperlativesModel::Commands{commands.party, commands.guests}, this)),
      detailsRow_(std::make_unique<HostDetailsRowModel>(
          main, source, HostDetailsRowModel::Commands{commands.djs, commands.monitor}, this)),
      channelPage_(std::make_unique<HostChannelPageModel>(
          main, source,
          HostChannelPageModel::Commands{commands.party, commands.channels, commands.guests, commands.djs,
                                         commands.crowd, commands.monitor})),
      coalescer_(main, [this](TurnCoalescer::GroupMask changed) { refresh(changed); }) {
    RUN_ON(main_);
    // The lists must exist before the first refresh, which writes to them without a null check.
    // The model is also their parent because bubblesOn hands them to QML: an object without a
    // parent that a method returns would belong to the JavaScript engine, which could delete it
    // while bubbles_ still owns it.
    for (auto& bubbles : bubbles_) bubbles = std::make_unique<viewmodel::KeyedListModel<BubbleRows>>(main, this);
    source_.addObserver(this);
    // Called directly, not through the coalescer, so the values are filled when the constructor
    // returns. The channel controls are still missing then; setChannelControls fills their part
    // later.
    refresh(kAllGroups);
}

HostModel::~HostModel() {
    RUN_ON(main_);
    // The source keeps a plain pointer to this model, so it has to be taken back before the
    // members are destroyed.
    source_.removeObserver(this);
}

void HostModel::stateChanged(StateGroup group) {
    RUN_ON(main_);
    // Nothing is recomputed here. Several edits can be marked before the coalescer calls refresh
    // with the combined mask, and they then share one pass.
    coalescer_.mark(group);
}

void HostModel::refresh(TurnCoalescer::GroupMask changed) {
    RUN_ON(main_);
    const HostPublishedState& state = source_.state();
    const auto has = [changed](StateGroup group) { return TurnCoalescer::has(changed, group); };
    // Work on copies of the current values. A group that is not marked keeps its old value and so
    // compares equal below, and a helper that fills some fields leaves the others as they were. On
    // a change of channels alone, for example, refreshBannerLines rewrites two lines of
    // statusTexts and the status text beside them stays.
    HostParty party = party_;
    HostChannelState channelState = channelState_;
    HostGuestSummary guestSummary = guestSummary_;
    HostDJSwap djSwap = djSwap_;
    HostLogs logs = logs_;
    HostStatusTexts statusTexts = statusTexts_;
    HostNetworkChip network = network_;
    if (has(StateGroup::party)) refreshParty(state, party);
    if (has(StateGroup::channels)) refreshChannels(state, channelState);
    if (has(StateGroup::guests)) refreshGuests(state, guestSummary);
    if (has(StateGroup::djs)) refreshDJs(state, djSwap);
    if (has(StateGroup::logs)) refreshLogs(state, logs);
    if (has(StateGroup::status)) refreshStatus(state, statusTexts, network);
    // The join texts are worked out from the whole state and the banner lines from two groups, so
    // either of their groups triggers them. They write into the same copies as the helpers above
    // and must therefore run before the copies are moved out below.
    if (has(StateGroup::party) || has(StateGroup::status)) refreshJoin(state, party);
    if (has(StateGroup::channels) || has(StateGroup::status)) refreshBannerLines(state, statusTexts);
    // From here on the copies are moved from and must not be read again. A value made of several
    // groups still gets one update call per pass.
    updateProperty(*this, party_, std::move(party), &HostModel::partyChanged);
    updateProperty(*this, channelState_, std::move(channelState), &HostModel::channelStateChanged);
    updateProperty(*this, guestSummary_, std::move(guestSummary), &HostModel::guestSummaryChanged);
    updateProperty(*this, logs_, std::move(logs), &HostModel::logsChanged);
    updateProperty(*this, statusTexts_, std::move(statusTexts), &HostModel::statusTextsChanged);
    updateProperty(*this, network_, std::move(network), &HostModel::networkChanged);
    // This call gets the mask but also runs when no group it reads is marked, because it compares
    // its inputs itself.
    refreshControls(state, changed);
    HostDashboardHeader dashboard = dashboard_;
    refreshDashboard(state, changed, dashboard);
    updateProperty(*this, dashboard_, std::move(dashboard), &HostModel::dashboardChanged);
    updateProperty(*this, djSwap_, std::move(djSwap), &HostModel::djSwapChanged);
    // The page models come last and get the same mask, so they work from the same turn's changes
    // as the values above.
    detailsPane_->refresh(state, changed);
    settings_->refresh(state, changed);
    superlatives_->refresh(state, changed);
    detailsRow_->refresh(changed);
    channelPage_->refresh(changed);
}

void HostModel::refreshParty(const HostPublishedState& state, HostParty& party) {
    RUN_ON(main_);
    const auto& p = state.party;
    party.partyPhase = QString::fromUtf8(engine::rawValue(p.partyPhase));
    party.draftPartyName = shownText(p.draftPartyName);
    party.partyName = shownText(p.partyName);
    party.advertisedName = shownText(p.advertisedName);
    party.isAdvertising = p.isAdvertising;
    party.port = p.port;
    party.peakListeners = qint64{p.peakListeners};
    // QML sees the mode as the enum's number, so renumbering HostMode changes what the window
    // compares against.
    party.mode = static_cast<int>(p.mode);
    party.isPlaying = p.isPlaying;
    party.showSuperlatives = p.showSuperlatives;
    party.chosenFileTitle = shownText(p.chosenFileTitle);
    party.fileChosenRunning = p.fileChosenRunning;
    party.queueLibraryCount = qint64{p.queueLibraryCount};
    party.crowdQueueRunning = p.crowdQueueRunning;
    // The braces allow widening only: if the mask's type grew beyond int, this would stop
    // compiling instead of cutting bits off.
    party.requestAcceptMask = int{p.requestAcceptMask};
    // Becomes -1 when no channel has the focus.
    party.focusedChannel = channelNumber(p.focusedChannel);
    party.listenerDelayMs = p.listenerDelayMs;
    party.listenerDelayRoute = shownText(p.listenerDelayRoute);
}

void HostModel::refreshChannels(const HostPublishedState& state, HostChannelState& channels) {
    RUN_ON(main_);
    const auto& c = state.channels;
    channels_->update(ChannelRows::rows(c));
    channels.bufferDelayMs = c.bufferDelayMs;
    channels.hearWhatCrowdHears = c.hearWhatCrowdHears;
    channels.monitorChannel = channelNumber(c.monitorChannel);
    channels.monitorMuteMask = int{c.monitorMuteMask};
    channels.monitorSoloMask = int{c.monitorSoloMask};
    channels.codec = int{protocol::rawValue(c.codec)};
    channels.opusBitrate = c.opusBitrate;
    channels.syncCheckRunning = c.syncCheckRunning;
    channels.systemCaptureRunning = c.systemCaptureRunning;
    channels.permissionMissing = c.permissionMissing;
    channels.permissionNeedsRelaunch = c.permissionNeedsRelaunch;
    channels.recordingAdvice = shownText(c.recordingAdvice);
    channels.isRecordingSent = c.isRecordingSent;
    channels.sentRecordingStatus = shownText(c.sentRecordingStatus);
    // monitorChannel above is the stored choice; this one and monitorInUse are derived by the
    // engine's rules from the whole channels group, so the window need not repeat those rules.
    channels.monitoredChannel = channelNumber(engine::monitoredChannel(c));
    channels.monitorInUse = engine::monitorInUse(c);
}

void HostModel::refreshGuests(const HostPublishedState& state, HostGuestSummary& summary) {
    RUN_ON(main_);
    const auto& guests = state.guests.guests;
    guests_->update(guests);
    // The engine's filters return lists, and just their sizes are kept. Counting this way keeps
    // the numbers in step with the engine's own idea of a lobby, drifting or weak guest.
    const auto count = [](const auto& list) { return static_cast<int>(list.size()); };
    summary.lobbyGuestCount = count(engine::lobbyGuests(guests));
    summary.driftingGuestCount = count(engine::driftingGuests(guests));
    summary.weakConnectionGuestCount = count(engine::weakConnectionGuests(guests));
    summary.overallSyncQuality = QString::fromUtf8(engine::label(engine::overallSyncQuality(guests)));
}

void HostModel::refreshDJs(const HostPublishedState& state, HostDJSwap& swap) {
    RUN_ON(main_);
    const auto& djs = state.djs;
    pendingDJs_->update(djs.pendingDJs);
    remoteDJs_->update(djs.remoteDJs);
    // Stays empty while no swap waits, and swapDialogTitle then gives "Swap".
    QString prompt;
    if (djs.pendingDJSwap) {
        // The engine's prompt, with both names isolated from the words around them.
        auto proposal = *djs.pendingDJSwap;
        // Changes the local copy, since the published proposal is const. The names must be
        // replaced before prompt() builds the sentence, because they can't be found reliably
        // inside it afterwards.
        proposal.movingName = viewmodel::displayName(proposal.movingName);
        proposal.occupantName = viewmodel::displayName(proposal.occupantName);
        prompt = QString::fromStdString(proposal.prompt());
    }
    // The title below is made from this same text, so both carry the isolated names. The trip
    // through std::string is UTF-8 both ways and loses no marks, and the temporary string lives
    // until swapDialogTitle has returned its own copy.
    swap.pendingDJSwapPrompt = prompt;
    swap.djSwapPending = djs.pendingDJSwap.has_value();
    // The dialog's title from the prompt, names isolated.
    swap.djSwapTitle = QString::fromStdString(swapDialogTitle(prompt.toStdString()));
}

void HostModel::refreshLogs(const HostPublishedState& state, HostLogs& logs) {
    RUN_ON(main_);
    // Only the number of party events is published here, not their text.
    logs.partyEventCount = static_cast<int>(state.logs.partyEvents.size());
    logs.connectionLogText = viewmodel::shownLines(state.logs.connectionLog.text());
    connectionLogLines_->update(viewmodel::connectionLogRows(state.logs.connectionLog));
}

void HostModel::refreshStatus(const HostPublishedState& state, HostStatusTexts& texts, HostNetworkChip& network) {
    RUN_ON(main_);
    const auto& s = state.status;
    texts.status = shownText(s.status);
    texts.lastError = shownText(s.lastError);
    texts.captureAlert = shownText(s.captureAlert);
    texts.networkLinkText = shownText(s.networkStatus.linkText());
    texts.localIPv4 = shownText(s.networkStatus.localIPv4);
    texts.connectionHint = viewmodel::shownLines(s.connectionHint);
    // Setup and statistics word the same discovery state differently, so each line is computed on
    // its own and brings its own warning flag.
    const auto setup = setupDiscoveryLine(s.discovery);
    const auto stats = statsDiscoveryLine(s.discovery);
    texts.setupDiscoveryText = shownText(setup.text);
    texts.statsDiscoveryText = shownText(stats.text);
    // One flag serves both lines: a warning in either sets it, even when the other has none.
    texts.discoveryWarning = stats.warning || setup.warning;
    // The network chip: "good", "ok" or "weak", and whether the far side is on another subnet
    // (never on the host; the host never retries, so its retrying line stays empty).
    network.networkQuality = QString::fromUtf8(panels::qualityName(s.networkStatus.quality));
    network.differentSubnet = s.networkStatus.differentSubnet;
}

void HostModel::refreshBannerLines(const HostPublishedState& state, HostStatusTexts& texts) {
    // The capture alert and the last error as the pages under the capture banner draw them: a
    // line that repeats the banner's sentence is empty.
    const auto& c = state.channels;
    const auto& s = state.status;
    // The comparison uses the engine's raw strings and shownText runs on the result, because text
    // already prepared for display might no longer match the advice. A missing alert counts as an
    // empty one.
    texts.captureAlertLine =
        shownText(lineBesideBanner(s.captureAlert.value_or(""), c.permissionMissing, c.recordingAdvice));
    texts.lastErrorLine = shownText(lineBesideBanner(s.lastError.value_or(""), c.permissionMissing, c.recordingAdvice));
}

void HostModel::refreshJoin(const HostPublishedState& state, HostParty& party) {
    // Both take the whole state rather than one group. If either starts to read a further group,
    // the condition in refresh must name that group too, or the code on screen goes stale.
    party.joinCode = shownText(engine::joinCode(state));
    party.joinPayload = shownText(engine::joinPayload(state));
}

// Fills the header group by group; fields of an unmarked group keep the values the caller copied
// in.
void HostModel::refreshDashboard(const HostPublishedState& state, TurnCoalescer::GroupMask changed,
                                 HostDashboardHeader& header) {
    RUN_ON(main_);
    const bool party = TurnCoalescer::has(changed, StateGroup::party);
    const bool guests = TurnCoalescer::has(changed, StateGroup::guests);
    const bool djs = TurnCoalescer::has(changed, StateGroup::djs);
    // The columns combine these four groups, so a change of logs or status alone does not rebuild
    // them.
    if (party || guests || djs || TurnCoalescer::has(changed, StateGroup::channels)) {
        channelColumns_->update(app::channelColumns(state));
    }
    if (party) {
        for (const auto channel : protocol::kAllChannels) {
            // A channel with no entry still gets an update, with an empty list. Skipping it would
            // leave its last bubbles in the list after the engine has dropped the entry.
            const auto found = state.party.channelBubbles.find(channel);
            bubbles_[protocol::rawValue(channel)]->update(
                found == state.party.channelBubbles.end() ? std::vector<extras::HostReactionBubble>{} : found->second);
        }
        const auto& p = state.party;
        header.shownPartyName = shownText(app::shownPartyName(p.advertisedName, p.partyName));
        header.showsNameClash = app::showsNameClash(p.advertisedName, p.partyName);
    }
    if (guests) {
        const auto& list = state.guests.guests;
        header.guestCount = static_cast<int>(list.size());
        header.partyTitle = shownText(app::partyTitle(static_cast<std::int64_t>(list.size())));
        header.lobbyText = shownText(app::lobbyText(static_cast<std::int64_t>(engine::lobbyGuests(list).size())));
        header.hasOutdatedGuests = engine::hasOutdatedGuests(list);
    }
    if (djs) {
        const auto& remote = state.djs.remoteDJs;
        // One DJ waiting for a channel is enough; with no remote DJs the result is false.
        header.hasChannelRequests = std::any_of(remote.begin(), remote.end(), [](const dj::RemoteDJInfo& info) {
            return info.requestedChannel.has_value();
        });
    }
}

viewmodel::KeyedListModel<BubbleRows>* HostModel::bubblesOn(int channel) const {
    RUN_ON(main_);
    const auto found = viewmodel::channelFromNumber(channel);
    // Slot 3 stands for a number that is no channel. refreshDashboard fills the slots of the real
    // channels, so such a caller gets an empty list to bind to instead of null.
    return bubbles_[found ? protocol::rawValue(*found) : 3].get();
}

QVariantList HostModel::channelBubbles() const {
    RUN_ON(main_);
    QVariantList lists;
    for (const auto channel : protocol::kAllChannels) {
        // The cast stores a plain QObject pointer, a type QML can use without knowing the list
        // template. The model keeps ownership, and the order is that of kAllChannels, without the
        // spare slot.
        lists.append(QVariant::fromValue(static_cast<QObject*>(bubbles_[protocol::rawValue(channel)].get())));
    }
    return lists;
}

void HostModel::prepare() {
    RUN_ON(main_);
    commands_.party.prepare();
}

void HostModel::newParty() {
    RUN_ON(main_);
    commands_.party.newParty();
}

void HostModel::setFocusedChannel(int channel) {
    RUN_ON(main_);
    // A number that is no channel, such as -1, becomes an empty optional and is passed on as no
    // focus.
    commands_.party.setFocusedChannel(viewmodel::channelFromNumber(channel));
}

void HostModel::setShowSuperlatives(bool show) {
    RUN_ON(main_);
    commands_.party.setShowSuperlatives(show);
}

void HostModel::republishBonjour() {
    RUN_ON(main_);
    commands_.party.republishBonjour();
}

void HostModel::recheckScreenCapturePermission() {
    RUN_ON(main_);
    commands_.channels.recheckScreenCapturePermission();
}

}  // namespace velvane::app

// --- channel controls ---

namespace velvane::app {
namespace {

// These strings are what the window tells the rows apart by. The switch has no default, so a
// compiler can warn about a kind added later.
QString itemKind(panels::SourceMenuItem::Kind kind) {
    switch (kind) {
        case panels::SourceMenuItem::Kind::heldBy: return QStringLiteral("heldBy");
        case panels::SourceMenuItem::Kind::divider: return QStringLiteral("divider");
        case panels::SourceMenuItem::Kind::section: return QStringLiteral("section");
        case panels::SourceMenuItem::Kind::item: return QStringLiteral("item");
    }
    return {};
}

// The title is prepared for display, while the id is passed unchanged so that it still matches
// when the window hands it back.
QVariantMap row(const std::string& id, const std::string& title) {
    return {{QStringLiteral("id"), QString::fromStdString(id)}, {QStringLiteral("title"), shownText(title)}};
}

}  // namespace

void HostModel::setChannelControls(HostChannelControlsPort* port) {
    RUN_ON(main_);
    // The port is borrowed, not owned: it must outlive the model or be replaced by null first.
    // With null, the menus answer empty and the commands do nothing.
    controls_ = port;
    // Forgetting the last inputs makes the next comparison fail even if the state is the same, so
    // the revision rises and the window reads its menus again from the new port.
    controlsInputs_.reset();
    refreshControls(source_.state(), kAllGroups);
}

// The menus are functions, and QML cannot see when a function's result would change. A binding
// that also reads controlsRevision runs again when the number rises. Here the inputs of the menus
// are collected, compared with the last ones, and the number raised if they differ.
void HostModel::refreshControls(const HostPublishedState& state, TurnCoalescer::GroupMask changed) {
    RUN_ON(main_);
    if (!controls_) return;
    // What a menu depends on belongs in this set; a value left out can change without the window
    // asking again.
    ControlsInputs inputs;
    for (std::size_t i = 0; i < inputs.channels.size(); ++i) {
        inputs.channels[i] = {state.channels.channels[i].source, state.channels.channels[i].isStreaming};
    }
    inputs.testTracks = state.party.testTracks;
    inputs.chosenFile = state.party.chosenFileURL;
    inputs.chosenFileTitle = state.party.chosenFileTitle;
    inputs.pendingDJs = state.djs.pendingDJs;
    inputs.remoteDJs = state.djs.remoteDJs;
    // An empty optional differs from any value, so the first pass with a port raises the revision.
    // After that equal inputs leave it alone: at revision 4, a new status text keeps 4, while a DJ
    // joining makes it 5.
    if (controlsInputs_ != inputs) {
        // Stored before the signal goes out, so a handler that leads back here finds equal inputs
        // and does not raise the number twice.
        controlsInputs_ = std::move(inputs);
        ++controlsRevision_;
        emit controlsRevisionChanged();
    }
    // Which meter a channel draws depends on what is being monitored, which is part of the
    // channels group. Other changes keep the handles, except when none have been fetched yet.
    if (!TurnCoalescer::has(changed, StateGroup::channels) && !spectra_.isEmpty()) return;
    QVariantList spectra;
    for (auto channel : protocol::kAllChannels) {
        spectra.push_back(QVariant::fromValue(viewmodel::SpectrumHandle{controls_->spectrum(channel)}));
    }
    updateProperty(*this, spectra_, spectra, &HostModel::spectraChanged);
}

// Built anew at each call from the port and the published state. Without a port, or for a number
// that is no channel, the map is empty and has none of the keys below.
QVariantMap HostModel::sourceMenu(int number) const {
    RUN_ON(main_);
    const auto channel = viewmodel::channelFromNumber(number);
    if (!controls_ || !channel) return {};
    const auto& state = source_.state().channels.channels[protocol::rawValue(*channel)];
    std::vector<panels::SourceMenuChoice> tracks;
    for (const auto& track : controls_->testTrackChoices()) tracks.push_back({track.id, track.name});
    std::vector<panels::SourceMenuChoice> djs;
    for (const auto& dj : controls_->assignableDJs(*channel)) djs.push_back({dj.id, dj.pickerLabel()});
    QVariantList items;
    // The panel rules decide the order, sections and dividers; this function supplies the names
    // and converts the result.
    for (const auto& item : panels::sourceMenuItems(controls_->djOnChannelName(*channel), tracks, djs)) {
        items.push_back(QVariantMap{{QStringLiteral("kind"), itemKind(item.kind)},
                                    {QStringLiteral("title"), shownText(item.title)},
                                    {QStringLiteral("action"), QString::fromStdString(item.action)}});
    }
    // Fetched once and used for both the full title and the accessible name, so the two agree.
    const auto full = controls_->sourceTitle(state);
    return {{QStringLiteral("shortTitle"), shownText(controls_->shortSourceTitle(state))},
            {QStringLiteral("fullTitle"), shownText(full)},
            {QStringLiteral("accessibleName"), shownText(panels::sourceMenuAccessibleName(full))},
            {QStringLiteral("live"), state.isStreaming},
            {QStringLiteral("items"), items}};
}

QVariantList HostModel::assignDJChoices(int number) const {
    RUN_ON(main_);
    const auto channel = viewmodel::channelFromNumber(number);
    if (!controls_ || !channel) return {};
    QVariantList rows;
    // Offers the same DJs as the source menu, but with the id as upper-case text.
    for (const auto& dj : controls_->assignableDJs(*channel)) rows.push_back(row(dj.id.upperText(), dj.pickerLabel()));
    return rows;
}

QVariantMap HostModel::startChooser(int number) const {
    RUN_ON(main_);
    const auto channel = viewmodel::channelFromNumber(number);
    if (!channel) return {};
    // The model passes itself as the place to read choices from. Its reads answer empty without a
    // port, which is why a missing port is not checked here, unlike in sourceMenu.
    const auto request = panels::makeStartChannelRequest(*this, *channel, dj::StartChannelEntry::overview);
    QVariantList rows;
    for (const auto& option : panels::startChooserRows(request)) rows.push_back(row(option.id, option.title));
    return {{QStringLiteral("title"), QString::fromStdString(panels::startChooserTitle(*channel))},
            {QStringLiteral("rows"), rows},
            {QStringLiteral("showsAssignDJEmpty"), request.showsAssignDJEmpty}};
}

void HostModel::stopChannel(int number) {
    RUN_ON(main_);
    // Converts the window's number and calls the overload for a real channel; any other number is
    // ignored.
    if (const auto channel = viewmodel::channelFromNumber(number)) stopChannel(*channel);
}

void HostModel::chooseSource(const protocol::VelvaneAudioSource& source, protocol::VelvaneChannel channel) {
    RUN_ON(main_);
    // Without a port the request is dropped silently, as in the four commands below.
    if (controls_) controls_->chooseSource(source, channel);
}
void HostModel::setSource(const protocol::VelvaneAudioSource& source, protocol::VelvaneChannel channel) {
    RUN_ON(main_);
    if (controls_) controls_->setSource(source, channel);
}
void HostModel::startChannel(protocol::VelvaneChannel channel) {
    RUN_ON(main_);
    if (controls_) controls_->startChannel(channel);
}
void HostModel::stopChannel(protocol::VelvaneChannel channel) {
    RUN_ON(main_);
    if (controls_) controls_->stopChannel(channel);
}
void HostModel::assignDJ(const protocol::Uuid& dj, protocol::VelvaneChannel channel) {
    RUN_ON(main_);
    if (controls_) controls_->assignDJ(dj, channel);
}
bool HostModel::hasCrowdQueueFolder() const {
    RUN_ON(main_);
    if (!controls_) return false;
    const auto folder = controls_->crowdQueueFolder();
    // A folder whose path has no last component counts as none, since it has no name to show.
    return folder && !extras::lastPathComponent(*folder).empty();
}
std::vector<dj::TestTrackChoice> HostModel::testTrackChoices() const {
    RUN_ON(main_);
    return controls_ ? controls_->testTrackChoices() : std::vector<dj::TestTrackChoice>{};
}
std::vector<dj::RemoteDJInfo> HostModel::assignableDJs(protocol::VelvaneChannel channel) const {
    RUN_ON(main_);
    return controls_ ? controls_->assignableDJs(channel) : std::vector<dj::RemoteDJInfo>{};
}
bool HostModel::listsTestTrack(const protocol::Uuid& track) const {
    RUN_ON(main_);
    // Asks the published list and not the port, so it also answers before the controls are set.
    const auto& tracks = source_.state().party.testTracks;
    return std::any_of(tracks.begin(), tracks.end(), [&](const engine::HostTestTrack& t) { return t.id == track; });
}
bool HostModel::chooseFile(const std::filesystem::path& file, std::optional<protocol::VelvaneChannel> channel) {
    RUN_ON(main_);
    // False means either that the engine refused the file or that there is no port; the port is
    // not called in the second case.
    return controls_ && controls_->chooseFile(file, channel);
}
bool HostModel::setCrowdQueueFolder(const std::filesystem::path& folder) {
    RUN_ON(main_);
    return controls_ && controls_->setCrowdQueueFolder(folder);
}
void HostModel::addTestTracks(const std::vector<std::filesystem::path>& files) {
    RUN_ON(main_);
    if (controls_) controls_->addTestTracks(files);
}
std::optional<std::filesystem::path> HostModel::chosenFile() const {
    RUN_ON(main_);
    return source_.state().party.chosenFileURL;
}
std::optional<std::filesystem::path> HostModel::filePanelStartFile() const {
    RUN_ON(main_);
    // With no port there is no suggestion, and the caller has to choose where the panel opens.
    return controls_ ? controls_->filePanelStartURL() : std::nullopt;
}

}  // namespace velvane::app

namespace velvane::app {

// --- host window ---

void HostModel::setDraftPartyName(const QString& name) {
    RUN_ON(main_);
    // party_ is not touched here. The property changes when the engine publishes the party group
    // and refresh reads it back, so the engine stays the one source of the name.
    commands_.party.setDraftPartyName(name.toStdString());
}

void HostModel::startParty() {
    RUN_ON(main_);
    commands_.party.startParty();
}

void HostModel::confirmDJSwap() {
    RUN_ON(main_);
    // The swap's values stay as they are until the engine publishes the djs group; refreshDJs then
    // clears the pending flag and the prompt.
    commands_.djs.confirmDJSwap();
}

void HostModel::cancelDJSwap() {
    RUN_ON(main_);
    commands_.djs.cancelDJSwap();
}

double HostModel::partyElapsed() const {
    RUN_ON(main_);
    // Depends on the wall clock and sends no change signal, so a running display has to call it
    // again.
    return source_.partyElapsed();
}

QString HostModel::endPartyLine() const {
    RUN_ON(main_);
    // The app:: is needed: inside the class the bare name finds this member, not the free
    // function. The guest count comes from a list's size, so it is not negative and the cast is
    // exact. Count and peak are as of the last refresh, while the time is taken now.
    return QString::fromStdString(app::endPartyLine(static_cast<std::size_t>(dashboard_.guestCount),
                                                    party_.peakListeners,
                                                    source_.partyElapsed()));
}

}  // namespace velvane::app
