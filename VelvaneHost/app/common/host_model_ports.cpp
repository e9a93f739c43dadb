/*
 * Forwards the host window's calls to the one live HostEngine, choosing for each the engine area
 * that carries it out: channels, guests, crowd, seats, monitor, tools or tracks. Most methods are
 * a single call. The others translate first: a guest id is looked up in the published guest list,
 * an action string is parsed into an enum value, and a channel is resolved to the DJ on it. When
 * such a lookup finds nothing, the method ends without asking the engine to act. The port keeps
 * nothing but the shared engine pointer, so reads are answered by the engine at the time of the
 * call.
 */
#include "app/common/host_model_ports.h"

#include "engine/host_engine.h"
#include "engine/sync_tools_model.h"
#include "extras/party_log_export.h"

#include <algorithm>

namespace velvane::app {

// The port shares ownership of the engine, and the pointer is const once set, so the engine
// outlives every call made through the port. It must not be null: the methods below dereference it
// without a check.
HostEnginePort::HostEnginePort(std::shared_ptr<engine::HostEngine> engine) : engine_(std::move(engine)) {}

// Hands out a reference rather than a copy, so a caller must not keep it beyond the engine's life.
const engine::HostPublishedState& HostEnginePort::state() const { return engine_->state(); }
void HostEnginePort::addObserver(engine::EngineStateObserver* observer) { engine_->addObserver(observer); }
void HostEnginePort::removeObserver(engine::EngineStateObserver* observer) { engine_->removeObserver(observer); }

void HostEnginePort::prepare() { engine_->prepare(); }
void HostEnginePort::newParty() { engine_->newParty(); }
void HostEnginePort::setFocusedChannel(std::optional<protocol::VelvaneChannel> channel) {
    engine_->setFocusedChannel(channel);
}
void HostEnginePort::setShowSuperlatives(bool show) { engine_->setShowSuperlatives(show); }
void HostEnginePort::republishBonjour() { engine_->tools().republishBonjour(); }
void HostEnginePort::recheckScreenCapturePermission() { engine_->channels().recheckScreenCapturePermission(); }

// --- the host's channel page ---

namespace {

// Linear search by id; null when no published guest has it. The pointer leads into the engine's
// own published list, so it is good only until that list changes. The callers below use it at once
// and don't store it.
const engine::GuestInfo* findGuest(const engine::HostEngine& engine, const protocol::Uuid& id) {
    const auto& guests = engine.state().guests.guests;
    const auto found =
        std::find_if(guests.begin(), guests.end(), [&](const engine::GuestInfo& g) { return g.id == id; });
    return found == guests.end() ? nullptr : &*found;
}

}  // namespace

void HostEnginePort::setChannelCaption(const std::string& caption, protocol::VelvaneChannel channel) {
    engine_->channels().setChannelCaption(caption, channel);
}
// The window knows guests by id while the engine call takes the whole guest record, hence the
// lookup. An id that is no longer published, say of a guest who has just left, makes this a no-op;
// kickGuest and resyncGuest follow the same rule.
void HostEnginePort::toggleGuestMute(const protocol::Uuid& guest, protocol::VelvaneChannel channel) {
    if (const auto* info = findGuest(*engine_, guest)) engine_->guests().toggleGuestMute(*info, channel);
}
void HostEnginePort::kickGuest(const protocol::Uuid& guest) {
    if (const auto* info = findGuest(*engine_, guest)) engine_->guests().kickGuest(*info);
}
void HostEnginePort::resyncGuest(const protocol::Uuid& guest, protocol::VelvaneChannel channel) {
    if (const auto* info = findGuest(*engine_, guest)) engine_->guests().resyncGuest(*info, channel);
}
bool HostEnginePort::resyncEveryone(protocol::VelvaneChannel channel) {
    return engine_->guests().resyncEveryone(channel);
}
std::optional<platform::HostNanos> HostEnginePort::resyncEveryonePausedUntil(protocol::VelvaneChannel channel) const {
    return engine_->guests().resyncEveryonePausedUntil(channel);
}
// Reads the host clock in the same HostNanos unit that resyncEveryonePausedUntil returns, so the
// remaining pause is the difference of the two. Wall time must not be mixed in here.
platform::HostNanos HostEnginePort::hostNow() const { return engine_->environment().hostClock.nowNs(); }
void HostEnginePort::setAcceptingRequests(bool accepting, protocol::VelvaneChannel channel) {
    engine_->crowd().setAcceptingRequests(accepting, channel);
}
void HostEnginePort::approveSongRequest(const extras::SongRequestItem& item) {
    engine_->crowd().approveSongRequest(item);
}
void HostEnginePort::skipSongRequest(const extras::SongRequestItem& item) {
    engine_->crowd().skipSongRequest(item, true);
}
void HostEnginePort::clearSongRequests(protocol::VelvaneChannel channel) {
    engine_->crowd().clearSongRequests(channel);
}
// The literal is fixed, so every skip made through this port reaches the crowd code with the same
// string.
void HostEnginePort::skipCrowdQueueSong() { engine_->crowd().skipCrowdQueueSong("host-skip"); }
void HostEnginePort::removeCrowdQueueSong(const protocol::Uuid& song) { engine_->crowd().removeCrowdQueueSong(song); }
void HostEnginePort::takeChannelBack(protocol::VelvaneChannel channel) {
    engine_->seats().takeChannelBack(channel, true);
}
// removeDJ takes a DJ, not a channel, so the seat is resolved first. With no DJ on the channel
// nothing is removed; otherwise the removal carries hostDenied as its reason.
void HostEnginePort::kickDJOnChannel(protocol::VelvaneChannel channel) {
    if (auto dj = engine_->seats().djSeats().djOnChannel(channel)) {
        engine_->seats().removeDJ(*dj, dj::DJDecisionReason::hostDenied);
    }
}
void HostEnginePort::toggleMonitor(protocol::VelvaneChannel channel) { engine_->monitor().toggleMonitor(channel); }
void HostEnginePort::toggleMonitorMute(protocol::VelvaneChannel channel) {
    engine_->monitor().toggleMonitorMute(channel);
}
void HostEnginePort::toggleMonitorSolo(protocol::VelvaneChannel channel) {
    engine_->monitor().toggleMonitorSolo(channel);
}
// False has two causes the caller can't tell apart: the string names no known action, or the tool
// itself returned false. The && stops before *known is read when parsing gave nothing, so the
// order of the operands matters.
bool HostEnginePort::performSyncTool(const std::string& action, protocol::VelvaneChannel channel) {
    const auto known = engine::syncToolsActionFromRaw(action);
    return known && engine_->tools().performSyncTool(*known, channel);
}

// --- channel controls ---

void HostEnginePort::chooseSource(const protocol::VelvaneAudioSource& source, protocol::VelvaneChannel channel) {
    engine_->channels().chooseSource(source, channel);
}
void HostEnginePort::setSource(const protocol::VelvaneAudioSource& source, protocol::VelvaneChannel channel) {
    engine_->channels().setSource(source, channel);
}
void HostEnginePort::startChannel(protocol::VelvaneChannel channel) { engine_->channels().startChannel(channel); }
void HostEnginePort::stopChannel(protocol::VelvaneChannel channel) { engine_->channels().stopChannel(channel); }
void HostEnginePort::assignDJ(const protocol::Uuid& dj, protocol::VelvaneChannel channel) {
    engine_->seats().assignDJ(dj, channel);
}
bool HostEnginePort::chooseFile(const std::filesystem::path& file, std::optional<protocol::VelvaneChannel> channel) {
    return engine_->tracks().chooseFile(file, channel);
}
bool HostEnginePort::setCrowdQueueFolder(const std::filesystem::path& folder) {
    return engine_->tracks().setCrowdQueueFolder(folder);
}
void HostEnginePort::addTestTracks(const std::vector<std::filesystem::path>& files) {
    engine_->tracks().addTestTracks(files);
}
std::optional<std::filesystem::path> HostEnginePort::crowdQueueFolder() const {
    return engine_->tracks().crowdQueueFolder();
}
std::optional<std::filesystem::path> HostEnginePort::filePanelStartURL() const {
    return engine_->tracks().filePanelStartURL();
}
// Rebuilds the engine's id and name pairs as TestTrackChoice values in the same order. The names
// are moved out of the returned list, which relies on that list being made for this call. If it
// became a mutable reference to stored tracks, opening the menu would empty their names.
std::vector<dj::TestTrackChoice> HostEnginePort::testTrackChoices() const {
    std::vector<dj::TestTrackChoice> choices;
    for (auto& [id, name] : engine_->tracks().testTrackChoices()) choices.push_back({id, std::move(name)});
    return choices;
}
std::vector<dj::RemoteDJInfo> HostEnginePort::assignableDJs(protocol::VelvaneChannel channel) const {
    return engine_->seats().assignableDJs(channel);
}
// Asks the seats directly, whereas the dashboard column takes its DJ name from the published
// remoteDJs list. An empty result means no DJ is on the channel.
std::optional<std::string> HostEnginePort::djOnChannelName(protocol::VelvaneChannel channel) const {
    auto dj = engine_->seats().djSeats().djOnChannel(channel);
    if (!dj) return std::nullopt;
    return dj->name;
}
std::string HostEnginePort::sourceTitle(const engine::ChannelState& channel) const {
    return engine_->channels().sourceTitle(channel);
}
std::string HostEnginePort::shortSourceTitle(const engine::ChannelState& channel) const {
    return engine_->channels().shortSourceTitle(channel);
}
// The shared pointer keeps the meter alive for as long as the caller holds it, even if the engine
// has moved on to another one.
std::shared_ptr<audio::PlaybackSpectrum> HostEnginePort::spectrum(protocol::VelvaneChannel channel) const {
    return engine_->monitor().spectrum(channel);
}
double HostEnginePort::partyElapsed() const { return engine_->partyElapsed(); }
// Taken by value and moved on, so a temporary string from the caller is not copied here.
void HostEnginePort::setDraftPartyName(std::string name) { engine_->setDraftPartyName(std::move(name)); }
void HostEnginePort::startParty() { engine_->startParty(); }
void HostEnginePort::confirmDJSwap() { engine_->seats().confirmDJSwap(); }
void HostEnginePort::cancelDJSwap() { engine_->seats().cancelDJSwap(); }

// --- details pane, click-track row, Settings window, superlatives ---

namespace {
// Read by savedPartyName and written by savePartyName, so both must use this one key. Changing it
// would leave names stored earlier out of reach.
constexpr std::string_view kPartyNameKey = "velvane.partyName";
}  // namespace

void HostEnginePort::setMode(engine::HostMode mode) { engine_->setMode(mode); }
// Milliseconds pass through without clamping or rounding, as do the bits per second in
// setOpusBitrate; the port itself enforces no range.
void HostEnginePort::setBufferDelay(double ms) { engine_->channels().setBufferDelay(ms); }
void HostEnginePort::startClick() { engine_->tools().startClick(); }
void HostEnginePort::stopClick() { engine_->tools().stopClick(); }
std::string HostEnginePort::partyLogExportText() { return engine_->tools().partyLogExportText(); }
// The name is built from the environment's wall clock at the moment of the call, so two calls at
// different times may give different names. Call it once per export and keep the result.
std::string HostEnginePort::partyLogFileName() {
    return extras::partyLogFileName(engine_->environment().wallClock.now());
}
std::string HostEnginePort::crowdQueueLibraryLabel() { return engine_->tracks().libraryLabel(); }
void HostEnginePort::dayLog(const std::string& line) { engine_->dayLog(line); }
void HostEnginePort::setCodec(protocol::VelvaneCodec codec) { engine_->channels().setCodec(codec); }
void HostEnginePort::setOpusBitrate(double bitsPerSecond) { engine_->channels().setOpusBitrate(bitsPerSecond); }
void HostEnginePort::renameTestTrack(const protocol::Uuid& id, const std::string& name) {
    engine_->tracks().renameTestTrack(id, name);
}
void HostEnginePort::removeTestTrack(const protocol::Uuid& id) { engine_->tracks().removeTestTrack(id); }
// Neither the offsets nor the destination is checked against the track list here.
void HostEnginePort::moveTestTracks(const std::vector<std::size_t>& offsets, std::size_t destination) {
    engine_->tracks().moveTestTracks(offsets, destination);
}
void HostEnginePort::recalculateHeadphoneDelay() { engine_->monitor().recalculateHeadphoneDelay(); }
// The action is already an enum value, so unlike performSyncTool there is no parsing step that
// could fail, and the overload without a channel is called.
bool HostEnginePort::performSyncToolWithoutChannel(engine::SyncToolsAction action) {
    return engine_->tools().performSyncTool(action);
}
std::optional<std::string> HostEnginePort::savedPartyName() {
    return engine_->environment().defaults.string(kPartyNameKey);
}
// A failed write is reported by the store itself.
void HostEnginePort::savePartyName(const std::string& name) {
    (void)engine_->environment().defaults.set(kPartyNameKey, name);
}
std::string HostEnginePort::thisComputerName() { return engine_->environment().hostName; }
extras::MiniGamePartySuperlatives HostEnginePort::partySuperlatives() { return engine_->guests().partySuperlatives(); }

// --- live dashboard: DJ requests and channel requests ---

void HostEnginePort::approveDJ(const protocol::Uuid& dj, protocol::VelvaneChannel channel) {
    engine_->seats().approveDJ(dj, channel);
}
void HostEnginePort::denyDJ(const protocol::Uuid& dj) { engine_->seats().denyDJ(dj); }
// A channel request is addressed by the DJ's id alone, while approveDJ must also be told the
// channel.
void HostEnginePort::approveChannelRequest(const protocol::Uuid& dj) { engine_->seats().approveChannelRequest(dj); }
void HostEnginePort::dismissChannelRequest(const protocol::Uuid& dj) { engine_->seats().dismissChannelRequest(dj); }

}  // namespace velvane::app
