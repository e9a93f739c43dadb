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

constexpr TurnCoalescer::GroupMask kAllGroups = (1u << 6) - 1;

}  // namespace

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
    for (auto& bubbles : bubbles_) bubbles = std::make_unique<viewmodel::KeyedListModel<BubbleRows>>(main, this);
    source_.addObserver(this);
    refresh(kAllGroups);
}

HostModel::~HostModel() {
    RUN_ON(main_);
    source_.removeObserver(this);
}

void HostModel::stateChanged(StateGroup group) {
    RUN_ON(main_);
    coalescer_.mark(group);
}

void HostModel::refresh(TurnCoalescer::GroupMask changed) {
    RUN_ON(main_);
    const HostPublishedState& state = source_.state();
    if (TurnCoalescer::has(changed, StateGroup::party)) refreshParty(state);
    if (TurnCoalescer::has(changed, StateGroup::channels)) refreshChannels(state);
    if (TurnCoalescer::has(changed, StateGroup::guests)) refreshGuests(state);
    if (TurnCoalescer::has(changed, StateGroup::djs)) refreshDJs(state);
    if (TurnCoalescer::has(changed, StateGroup::logs)) refreshLogs(state);
    if (TurnCoalescer::has(changed, StateGroup::status)) {
        refreshStatus(state);
        refreshLinkPanels(state);
    }
    if (TurnCoalescer::has(changed, StateGroup::party) || TurnCoalescer::has(changed, StateGroup::status)) {
        refreshJoin(state);
    }
    if (TurnCoalescer::has(changed, StateGroup::channels) || TurnCoalescer::has(changed, StateGroup::status)) {
        refreshBannerLines(state);
    }
    refreshControls(state, changed);
    refreshDashboard(state, changed);
    if (TurnCoalescer::has(changed, StateGroup::djs)) refreshHostView(state);
    detailsPane_->refresh(state, changed);
    settings_->refresh(state, changed);
    superlatives_->refresh(state, changed);
    detailsRow_->refresh(changed);
    channelPage_->refresh(changed);
}

void HostModel::refreshParty(const HostPublishedState& state) {
    RUN_ON(main_);
    const auto& p = state.party;
    updateProperty(*this, partyPhase_, QString::fromUtf8(engine::rawValue(p.partyPhase)),
                   &HostModel::partyPhaseChanged);
    updateProperty(*this, draftPartyName_, shownText(p.draftPartyName), &HostModel::draftPartyNameChanged);
    updateProperty(*this, partyName_, shownText(p.partyName), &HostModel::partyNameChanged);
    updateProperty(*this, advertisedName_, shownText(p.advertisedName), &HostModel::advertisedNameChanged);
    updateProperty(*this, isAdvertising_, p.isAdvertising, &HostModel::isAdvertisingChanged);
    updateProperty(*this, port_, p.port, &HostModel::portChanged);
    updateProperty(*this, peakListeners_, qint64{p.peakListeners}, &HostModel::peakListenersChanged);
    updateProperty(*this, mode_, static_cast<int>(p.mode), &HostModel::modeChanged);
    updateProperty(*this, isPlaying_, p.isPlaying, &HostModel::isPlayingChanged);
    updateProperty(*this, showSuperlatives_, p.showSuperlatives, &HostModel::showSuperlativesChanged);
    updateProperty(*this, chosenFileTitle_, shownText(p.chosenFileTitle), &HostModel::chosenFileTitleChanged);
    updateProperty(*this, fileChosenRunning_, p.fileChosenRunning, &HostModel::fileChosenRunningChanged);
    updateProperty(*this, queueLibraryCount_, qint64{p.queueLibraryCount}, &HostModel::queueLibraryCountChanged);
    updateProperty(*this, crowdQueueRunning_, p.crowdQueueRunning, &HostModel::crowdQueueRunningChanged);
    updateProperty(*this, requestAcceptMask_, int{p.requestAcceptMask}, &HostModel::requestAcceptMaskChanged);
    updateProperty(*this, focusedChannel_, channelNumber(p.focusedChannel), &HostModel::focusedChannelChanged);
    updateProperty(*this, listenerDelayMs_, p.listenerDelayMs, &HostModel::listenerDelayMsChanged);
    updateProperty(*this, listenerDelayRoute_, shownText(p.listenerDelayRoute), &HostModel::listenerDelayRouteChanged);
}

void HostModel::refreshChannels(const HostPublishedState& state) {
    RUN_ON(main_);
    const auto& c = state.channels;
    channels_->update(ChannelRows::rows(c));
    updateProperty(*this, bufferDelayMs_, c.bufferDelayMs, &HostModel::bufferDelayMsChanged);
    updateProperty(*this, hearWhatCrowdHears_, c.hearWhatCrowdHears, &HostModel::hearWhatCrowdHearsChanged);
    updateProperty(*this, monitorChannel_, channelNumber(c.monitorChannel), &HostModel::monitorChannelChanged);
    updateProperty(*this, monitorMuteMask_, int{c.monitorMuteMask}, &HostModel::monitorMuteMaskChanged);
    updateProperty(*this, monitorSoloMask_, int{c.monitorSoloMask}, &HostModel::monitorSoloMaskChanged);
    updateProperty(*this, codec_, int{protocol::rawValue(c.codec)}, &HostModel::codecChanged);
    updateProperty(*this, opusBitrate_, c.opusBitrate, &HostModel::opusBitrateChanged);
    updateProperty(*this, syncCheckRunning_, c.syncCheckRunning, &HostModel::syncCheckRunningChanged);
    updateProperty(*this, systemCaptureRunning_, c.systemCaptureRunning, &HostModel::systemCaptureRunningChanged);
    updateProperty(*this, permissionMissing_, c.permissionMissing, &HostModel::permissionMissingChanged);
    updateProperty(*this, permissionNeedsRelaunch_, c.permissionNeedsRelaunch,
                   &HostModel::permissionNeedsRelaunchChanged);
    updateProperty(*this, recordingAdvice_, shownText(c.recordingAdvice), &HostModel::recordingAdviceChanged);
    updateProperty(*this, isRecordingSent_, c.isRecordingSent, &HostModel::isRecordingSentChanged);
    updateProperty(*this, sentRecordingStatus_, shownText(c.sentRecordingStatus),
                   &HostModel::sentRecordingStatusChanged);
    updateProperty(*this, monitoredChannel_, channelNumber(engine::monitoredChannel(c)),
                   &HostModel::monitoredChannelChanged);
    updateProperty(*this, monitorInUse_, engine::monitorInUse(c), &HostModel::monitorInUseChanged);
}

void HostModel::refreshGuests(const HostPublishedState& state) {
    RUN_ON(main_);
    const auto& guests = state.guests.guests;
    guests_->update(guests);
    const auto count = [](const auto& list) { return static_cast<int>(list.size()); };
    updateProperty(*this, lobbyGuestCount_, count(engine::lobbyGuests(guests)), &HostModel::lobbyGuestCountChanged);
    updateProperty(*this, driftingGuestCount_, count(engine::driftingGuests(guests)),
                   &HostModel::driftingGuestCountChanged);
    updateProperty(*this, weakConnectionGuestCount_, count(engine::weakConnectionGuests(guests)),
                   &HostModel::weakConnectionGuestCountChanged);
    updateProperty(*this, overallSyncQuality_, QString::fromUtf8(engine::label(engine::overallSyncQuality(guests))),
                   &HostModel::overallSyncQualityChanged);
}

void HostModel::refreshDJs(const HostPublishedState& state) {
    RUN_ON(main_);
    const auto& djs = state.djs;
    pendingDJs_->update(djs.pendingDJs);
    remoteDJs_->update(djs.remoteDJs);
    QString prompt;
    if (djs.pendingDJSwap) {
        // The engine's prompt, with both names isolated from the words around them.
        auto swap = *djs.pendingDJSwap;
        swap.movingName = viewmodel::displayName(swap.movingName);
        swap.occupantName = viewmodel::displayName(swap.occupantName);
        prompt = QString::fromStdString(swap.prompt());
    }
    updateProperty(*this, pendingDJSwapPrompt_, prompt, &HostModel::pendingDJSwapPromptChanged);
}

void HostModel::refreshLogs(const HostPublishedState& state) {
    RUN_ON(main_);
    updateProperty(*this, partyEventCount_, static_cast<int>(state.logs.partyEvents.size()),
                   &HostModel::partyEventCountChanged);
    updateProperty(*this, connectionLogText_, viewmodel::shownLines(state.logs.connectionLog.text()),
                   &HostModel::connectionLogTextChanged);
    connectionLogLines_->update(viewmodel::connectionLogRows(state.logs.connectionLog));
}

void HostModel::refreshStatus(const HostPublishedState& state) {
    RUN_ON(main_);
    const auto& s = state.status;
    updateProperty(*this, status_, shownText(s.status), &HostModel::statusChanged);
    updateProperty(*this, lastError_, shownText(s.lastError), &HostModel::lastErrorChanged);
    updateProperty(*this, captureAlert_, shownText(s.captureAlert), &HostModel::captureAlertChanged);
    updateProperty(*this, networkLinkText_, shownText(s.networkStatus.linkText()), &HostModel::networkLinkTextChanged);
    updateProperty(*this, localIPv4_, shownText(s.networkStatus.localIPv4), &HostModel::localIPv4Changed);
    updateProperty(*this, connectionHint_, viewmodel::shownLines(s.connectionHint), &HostModel::connectionHintChanged);
    const auto setup = setupDiscoveryLine(s.discovery);
    const auto stats = statsDiscoveryLine(s.discovery);
    updateProperty(*this, setupDiscoveryText_, shownText(setup.text), &HostModel::discoveryChanged);
    updateProperty(*this, statsDiscoveryText_, shownText(stats.text), &HostModel::discoveryChanged);
    updateProperty(*this, discoveryWarning_, stats.warning || setup.warning, &HostModel::discoveryChanged);
}

void HostModel::refreshBannerLines(const HostPublishedState& state) {
    RUN_ON(main_);
    const auto& c = state.channels;
    const auto& s = state.status;
    updateProperty(*this, captureAlertLine_,
                   shownText(lineBesideBanner(s.captureAlert.value_or(""), c.permissionMissing, c.recordingAdvice)),
                   &HostModel::captureAlertLineChanged);
    updateProperty(*this, lastErrorLine_,
                   shownText(lineBesideBanner(s.lastError.value_or(""), c.permissionMissing, c.recordingAdvice)),
                   &HostModel::lastErrorLineChanged);
}

void HostModel::refreshJoin(const HostPublishedState& state) {
    RUN_ON(main_);
    updateProperty(*this, joinCode_, shownText(engine::joinCode(state)), &HostModel::joinCodeChanged);
    updateProperty(*this, joinPayload_, shownText(engine::joinPayload(state)), &HostModel::joinPayloadChanged);
}

void HostModel::refreshDashboard(const HostPublishedState& state, TurnCoalescer::GroupMask changed) {
    RUN_ON(main_);
    const bool party = TurnCoalescer::has(changed, StateGroup::party);
    const bool guests = TurnCoalescer::has(changed, StateGroup::guests);
    const bool djs = TurnCoalescer::has(changed, StateGroup::djs);
    if (party || guests || djs || TurnCoalescer::has(changed, StateGroup::channels)) {
        channelColumns_->update(app::channelColumns(state));
    }
    if (party) {
        for (const auto channel : protocol::kAllChannels) {
            const auto found = state.party.channelBubbles.find(channel);
            bubbles_[protocol::rawValue(channel)]->update(
                found == state.party.channelBubbles.end() ? std::vector<extras::HostReactionBubble>{} : found->second);
        }
        const auto& p = state.party;
        updateProperty(*this, shownPartyName_, shownText(app::shownPartyName(p.advertisedName, p.partyName)),
                       &HostModel::shownPartyNameChanged);
        updateProperty(*this, showsNameClash_, app::showsNameClash(p.advertisedName, p.partyName),
                       &HostModel::showsNameClashChanged);
    }
    if (guests) {
        const auto& list = state.guests.guests;
        updateProperty(*this, guestCount_, static_cast<int>(list.size()), &HostModel::guestCountChanged);
        updateProperty(*this, partyTitle_, shownText(app::partyTitle(static_cast<std::int64_t>(list.size()))),
                       &HostModel::partyTitleChanged);
        updateProperty(*this, lobbyText_,
                       shownText(app::lobbyText(static_cast<std::int64_t>(engine::lobbyGuests(list).size()))),
                       &HostModel::lobbyTextChanged);
        updateProperty(*this, hasOutdatedGuests_, engine::hasOutdatedGuests(list), &HostModel::hasOutdatedGuestsChanged);
    }
    if (djs) {
        const auto& remote = state.djs.remoteDJs;
        updateProperty(*this, hasChannelRequests_,
                       std::any_of(remote.begin(), remote.end(),
                                   [](const dj::RemoteDJInfo& info) { return info.requestedChannel.has_value(); }),
                       &HostModel::hasChannelRequestsChanged);
    }
}

viewmodel::KeyedListModel<BubbleRows>* HostModel::bubblesOn(int channel) const {
    RUN_ON(main_);
    const auto found = viewmodel::channelFromNumber(channel);
    return bubbles_[found ? protocol::rawValue(*found) : 3].get();
}

QVariantList HostModel::channelBubbles() const {
    RUN_ON(main_);
    QVariantList lists;
    for (const auto channel : protocol::kAllChannels) {
        lists.append(QVariant::fromValue(static_cast<QObject*>(bubbles_[protocol::rawValue(channel)].get())));
    }
    return lists;
}

void HostModel::refreshLinkPanels(const HostPublishedState& state) {
    RUN_ON(main_);
    const auto& link = state.status.networkStatus;
    updateProperty(*this, networkQuality_, QString::fromUtf8(panels::qualityName(link.quality)),
                   &HostModel::networkQualityChanged);
    updateProperty(*this, differentSubnet_, link.differentSubnet, &HostModel::differentSubnetChanged);
}

void HostModel::refreshHostView(const HostPublishedState& state) {
    RUN_ON(main_);
    updateProperty(*this, djSwapPending_, state.djs.pendingDJSwap.has_value(), &HostModel::djSwapPendingChanged);
    // The prompt as the DJs group gave it, names isolated.
    updateProperty(*this, djSwapTitle_, QString::fromStdString(swapDialogTitle(pendingDJSwapPrompt_.toStdString())),
                   &HostModel::djSwapTitleChanged);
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

QString itemKind(panels::SourceMenuItem::Kind kind) {
    switch (kind) {
        case panels::SourceMenuItem::Kind::heldBy: return QStringLiteral("heldBy");
        case panels::SourceMenuItem::Kind::divider: return QStringLiteral("divider");
        case panels::SourceMenuItem::Kind::section: return QStringLiteral("section");
        case panels::SourceMenuItem::Kind::item: return QStringLiteral("item");
    }
    return {};
}

QVariantMap row(const std::string& id, const std::string& title) {
    return {{QStringLiteral("id"), QString::fromStdString(id)}, {QStringLiteral("title"), shownText(title)}};
}

}  // namespace

void HostModel::setChannelControls(HostChannelControlsPort* port) {
    RUN_ON(main_);
    controls_ = port;
    controlsInputs_.reset();
    refreshControls(source_.state(), kAllGroups);
}

void HostModel::refreshControls(const HostPublishedState& state, TurnCoalescer::GroupMask changed) {
    RUN_ON(main_);
    if (!controls_) return;
    ControlsInputs inputs;
    for (std::size_t i = 0; i < inputs.channels.size(); ++i) {
        inputs.channels[i] = {state.channels.channels[i].source, state.channels.channels[i].isStreaming};
    }
    inputs.testTracks = state.party.testTracks;
    inputs.chosenFile = state.party.chosenFileURL;
    inputs.chosenFileTitle = state.party.chosenFileTitle;
    inputs.pendingDJs = state.djs.pendingDJs;
    inputs.remoteDJs = state.djs.remoteDJs;
    if (controlsInputs_ != inputs) {
        controlsInputs_ = std::move(inputs);
        ++controlsRevision_;
        emit controlsRevisionChanged();
    }
    if (!TurnCoalescer::has(changed, StateGroup::channels) && !spectra_.isEmpty()) return;
    QVariantList spectra;
    for (auto channel : protocol::kAllChannels) {
        spectra.push_back(QVariant::fromValue(viewmodel::SpectrumHandle{controls_->spectrum(channel)}));
    }
    updateProperty(*this, spectra_, spectra, &HostModel::spectraChanged);
}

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
    for (const auto& item : panels::sourceMenuItems(controls_->djOnChannelName(*channel), tracks, djs)) {
        items.push_back(QVariantMap{{QStringLiteral("kind"), itemKind(item.kind)},
                                    {QStringLiteral("title"), shownText(item.title)},
                                    {QStringLiteral("action"), QString::fromStdString(item.action)}});
    }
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
    for (const auto& dj : controls_->assignableDJs(*channel)) rows.push_back(row(dj.id.upperText(), dj.pickerLabel()));
    return rows;
}

QVariantMap HostModel::startChooser(int number) const {
    RUN_ON(main_);
    const auto channel = viewmodel::channelFromNumber(number);
    if (!channel) return {};
    const auto request = panels::makeStartChannelRequest(*this, *channel, dj::StartChannelEntry::overview);
    QVariantList rows;
    for (const auto& option : panels::startChooserRows(request)) rows.push_back(row(option.id, option.title));
    return {{QStringLiteral("title"), QString::fromStdString(panels::startChooserTitle(*channel))},
            {QStringLiteral("rows"), rows},
            {QStringLiteral("showsAssignDJEmpty"), request.showsAssignDJEmpty}};
}

void HostModel::stopChannel(int number) {
    RUN_ON(main_);
    if (const auto channel = viewmodel::channelFromNumber(number)) stopChannel(*channel);
}

void HostModel::chooseSource(const protocol::VelvaneAudioSource& source, protocol::VelvaneChannel channel) {
    RUN_ON(main_);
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
bool HostModel::chooseFile(const std::filesystem::path& file, std::optional<protocol::VelvaneChannel> channel) {
    RUN_ON(main_);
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
    return controls_ ? controls_->filePanelStartURL() : std::nullopt;
}

}  // namespace velvane::app

namespace velvane::app {

// --- host window ---

void HostModel::setDraftPartyName(const QString& name) {
    RUN_ON(main_);
    commands_.party.setDraftPartyName(name.toStdString());
}

void HostModel::startParty() {
    RUN_ON(main_);
    commands_.party.startParty();
}

void HostModel::confirmDJSwap() {
    RUN_ON(main_);
    commands_.djs.confirmDJSwap();
}

void HostModel::cancelDJSwap() {
    RUN_ON(main_);
    commands_.djs.cancelDJSwap();
}

double HostModel::partyElapsed() const {
    RUN_ON(main_);
    return source_.partyElapsed();
}

QString HostModel::endPartyLine() const {
    RUN_ON(main_);
    return QString::fromStdString(app::endPartyLine(static_cast<std::size_t>(guestCount_), peakListeners_,
                                                    source_.partyElapsed()));
}

}  // namespace velvane::app
