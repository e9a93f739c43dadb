#include "engine/host_engine.h"

#include "audio/playback/click_player.h"
#include "audio/sources/track_title.h"
#include "diagnostics/day_log.h"
#include "engine/click_mode.h"
#include "engine/engine_timers.h"
#include "engine/headphone_monitor.h"
#include "engine/network_wiring.h"
#include "engine/party_session.h"
#include "engine/test_track_registry.h"
#include "extras/ffmpeg_song_tag_reader.h"
#include "extras/local_folder_source.h"
#include "extras/locale_collator.h"
#include "protocol/text_rules.h"

#include <algorithm>
#include <filesystem>

namespace velvane::engine {
namespace {

constexpr std::string_view kPartyNameKey = "velvane.partyName";
constexpr std::string_view kChosenFilePathKey = "velvane.chosenFilePath";

}  // namespace

std::shared_ptr<HostEngine> HostEngine::create(HostEngineEnvironment environment) {
    auto engine = std::shared_ptr<HostEngine>(new HostEngine(std::move(environment)));
    engine->core_.setLifetime(engine);
    return engine;
}

HostEngine::HostEngine(HostEngineEnvironment environment)
    : core_(std::move(environment)),
      roster_(main_, collator_),
      libraryCollator_(std::make_shared<extras::LocaleCollator>()),
      folderSource_(std::make_shared<extras::LocalFolderSource>(
          queues_.sources, env_.defaults,
          env_.tagReader ? env_.tagReader : std::make_shared<extras::FfmpegSongTagReader>(), libraryCollator_)),
      click_(env_.makeClickOutput ? std::make_shared<audio::ClickPlayer>(env_.makeClickOutput()) : nullptr),
      session_(std::make_unique<PartySession>(core_, *this, roster_)) {}

HostEngine::~HostEngine() {
    RUN_ON(main_);
    // Sources' frames run the send path, which reaches the other parts: none may arrive while
    // the parts are destroyed.
    sources_->closeGate();
}

void HostEngine::dayLog(const std::string& line) const { core_.dayLog(line); }

// --- Lifecycle ---

void HostEngine::prepare() {
    RUN_ON(main_);
    if (didPrepare_) return;
    didPrepare_ = true;
    migrateGuestDownloadURL(env_.defaults);
    setDraftPartyName([&] {
        auto stored = env_.defaults.string(kPartyNameKey);
        return stored ? cleanedPartyName(*stored, env_.hostName) : defaultPartyName(env_.hostName);
    }());
    edit(StateGroup::party, [](HostPublishedState& s) { s.party.advertisedName = s.party.draftPartyName; });

    // This system has no app sandbox, so bookmarks never resolve and the slots' paths are used.
    (void)migrateTestTracksFromSlots(env_.defaults, false);
    auto tracks = loadTestTracks(env_.defaults);
    registerTestTrackNames(tracks);
    edit(StateGroup::party, [&](HostPublishedState& s) { s.party.testTracks = std::move(tracks); });

    if (auto path = env_.defaults.string(kChosenFilePathKey)) {
        std::error_code error;
        if (!path->empty() && std::filesystem::is_regular_file(*path, error)) {
            const std::filesystem::path file(*path);
            edit(StateGroup::party, [&](HostPublishedState& s) { s.party.chosenFileURL = file; });
            // Reading the file's title opens it: on the sources queue.
            auto decoder = env_.fileDecoder;
            queues_.sources.post([decoder, file, weak = weak_from_this(), &main = main_] {
                auto title = decoder ? audio::trackDisplayTitle(file, *decoder)
                                     : protocol::trimmedWhitespaceAndNewlines(file.stem().string());
                if (title.empty()) title = std::string(audio::kChooseFileTitle);
                main.post([weak, file, title] {
                    auto engine = weak.lock();
                    if (!engine || engine->state().party.chosenFileURL != file) return;
                    engine->edit(StateGroup::party, [&](HostPublishedState& s) { s.party.chosenFileTitle = title; });
                });
            });
        }
    }
    headphones_->prepare();
    sendPath_->setMonitorPlayer(headphones_->player());
    restoreMusicFolder();
    channels_.publishAudioSnapshot({}, false);
    startClickPlayer();
    dayLog("host prepare " + env_.hostName);
    sources_->wire();
    timers_->start();
    edit(StateGroup::status, [](HostPublishedState& s) { s.status.status = kSetupStatus; });
    edit(StateGroup::party, [](HostPublishedState& s) { s.party.partyPhase = HostPartyPhase::setup; });
    session_->refreshDiscovery();
}

void HostEngine::restoreMusicFolder() {
    RUN_ON(main_);
    queues_.sources.post([source = folderSource_, weak = weak_from_this(), &main = main_] {
        if (auto folder = source->folder()) (void)source->rescan(*folder);
        const auto count = static_cast<std::int64_t>(source->songCount());
        main.post([weak, count] {
            auto engine = weak.lock();
            if (!engine) return;
            engine->edit(StateGroup::party, [&](HostPublishedState& s) { s.party.queueLibraryCount = count; });
            engine->crowd().publishCrowdQueueSnapshot();
        });
    });
}

void HostEngine::startClickPlayer() {
    RUN_ON(main_);
    if (!click_) return;
    // The sound server may take seconds to answer: never on the main queue.
    queues_.sources.post([click = click_, weak = weak_from_this(), &main = main_] {
        auto status = click->start();
        if (status) return;
        main.post([weak, text = "Audio: " + status.error().description] {
            if (auto engine = weak.lock()) {
                engine->edit(StateGroup::status, [&](HostPublishedState& s) { s.status.lastError = text; });
            }
        });
    });
}

void HostEngine::setDraftPartyName(std::string name) {
    edit(StateGroup::party, [&](HostPublishedState& s) { s.party.draftPartyName = std::move(name); });
}

void HostEngine::setFocusedChannel(std::optional<VelvaneChannel> channel) {
    edit(StateGroup::party, [&](HostPublishedState& s) { s.party.focusedChannel = channel; });
}

void HostEngine::setShowSuperlatives(bool show) {
    edit(StateGroup::party, [&](HostPublishedState& s) { s.party.showSuperlatives = show; });
}

void HostEngine::startParty() { session_->startParty(); }
void HostEngine::newParty() { session_->newParty(); }
void HostEngine::endParty() { session_->endParty(); }
void HostEngine::teardownNetwork() { session_->teardownNetwork(); }
void HostEngine::pushStreamConfig() { session_->pushStreamConfig(); }
void HostEngine::setMode(HostMode mode) { session_->setMode(mode); }
// --- Network events ---

void HostEngine::handleListen(std::uint16_t port) { session_->handleListen(port); }
void HostEngine::handleAdvertisedName(const std::string& name) { session_->handleAdvertisedName(name); }
void HostEngine::handlePublishStatus(const network::PublishStatus& status) { session_->handlePublishStatus(status); }

void HostEngine::handleNetworkError(const platform::Error& error) {
    edit(StateGroup::status, [&](HostPublishedState& s) {
        s.status.lastError = error.message;
        s.status.status = "Failed to listen: " + error.message;
    });
}

// --- Logs ---

void HostEngine::appendConnectionLog(network::ConnectionLogStage stage, const std::string& detail) {
    core_.appendConnectionLog(stage, detail);
}

void HostEngine::logPartyEvent(const std::string& kind, const std::string& detail) { core_.logPartyEvent(kind, detail); }

// --- Queries ---

PartyListeningRecap HostEngine::listeningRecap() const { return session_->listeningRecap(); }
double HostEngine::partyElapsed() const { return session_->partyElapsed(); }
std::shared_ptr<network::HostNetworkCore> HostEngine::network() const { return session_->core(); }
bool HostEngine::networkWired() const { return session_->networkWired(); }

network::HostNetworkCallbacks HostEngine::makeNetworkCallbacks() {
    RUN_ON(main_);
    return engine::makeNetworkCallbacks(WiringTargets{weak_from_this(), shared_, session_->core(), main_,
                                                      queues_.reactions, queues_.queueControl, queues_.audio,
                                                      channels_.syncCheckStartNsReader(), crowdCommands_,
                                                      crowd_.outlet(), reactionIntake_,
                                                      seats_.makeDJAudioFrameHandler()});
}

// --- Timers ---

void HostEngine::pruneTick() {
    RUN_ON(main_);
    session_->core()->pruneStaleGuests();
    if (state().party.partyPhase != HostPartyPhase::live) return;
    seats_.pruneStaleDJs();
}

void HostEngine::metricsTick() {
    RUN_ON(main_);
    auto metrics = session_->core()->metricsSnapshot();
    edit(StateGroup::channels, [&](HostPublishedState& s) { s.channels.sendMetrics = std::move(metrics); });
    refreshNetworkStatus();
    // In setup nothing reports the DNS-SD daemon's coming and going: it is asked here.
    session_->refreshDiscovery();
}

void HostEngine::watchdogTick() {
    RUN_ON(main_);
    const auto& channels = state().channels.channels;
    sources_->capture().checkStall(std::any_of(channels.begin(), channels.end(), [](const ChannelState& c) {
        return c.isStreaming && c.source == protocol::VelvaneAudioSource::system();
    }));
    timers_->checkDJAudio();
}

void HostEngine::crowdTick() {
    RUN_ON(main_);
    if (state().party.partyPhase != HostPartyPhase::live) return;
    session_->core()->broadcast(protocol::VelvaneMessage::CrowdSnapshot{guests_.crowdCounts()}, 1);
    seats_.sendChannelInfoToDJs();
    main_.post([weak = weak_from_this()] {
        if (auto engine = weak.lock()) engine->guests().publishReactionSummary();
    });
}

// --- The party ---

std::optional<std::string> HostEngine::joinCode() const {
    RUN_ON(main_);
    return engine::joinCode(state());
}

std::optional<std::string> HostEngine::joinPayload() const {
    RUN_ON(main_);
    return engine::joinPayload(state());
}

// --- The parts' interfaces, handed to the areas ---

void HostEngine::applyGuestRecords(const std::vector<network::HostGuestRecord>& records) {
    guests_.applyGuestRecords(records);
}
void HostEngine::handleDJHello(const protocol::Uuid& dj, const std::string& name) { seats_.handleDJHello(dj, name); }
void HostEngine::handleDJLeave(const protocol::Uuid& dj) { seats_.handleDJLeave(dj); }
void HostEngine::touchDJ(const protocol::Uuid& dj) { seats_.touchDJ(dj); }
void HostEngine::handleGuestHardResync(const protocol::GuestHardResyncWire& record) {
    guests_.handleGuestHardResync(record);
}
void HostEngine::handleSongRequest(const protocol::SongRequestWire& record) { crowd_.handleSongRequest(record); }
void HostEngine::handleDJControl(const protocol::DJControlWire& control) { seats_.handleDJControl(control); }
void HostEngine::handleDJGuestModeration(const protocol::Uuid& dj, const protocol::VelvaneMessage& message) {
    guests_.handleDJGuestModeration(dj, message);
}
void HostEngine::drainReactionBubbles() { guests_.drainReactionBubbles(); }
void HostEngine::publishReactionSummary() { guests_.publishReactionSummary(); }
bool HostEngine::refreshDJLiveness(std::uint64_t nowNs) { return seats_.refreshDJLiveness(nowNs); }
void HostEngine::syncDJChannelStreaming() { seats_.syncDJChannelStreaming(); }
void HostEngine::refreshDJLists() { seats_.refreshDJLists(); }
void HostEngine::sendChannelInfoToDJs() { seats_.sendChannelInfoToDJs(); }
void HostEngine::refreshNetworkStatus() { tools_.refreshNetworkStatus(); }
void HostEngine::stopAllChannels() { channels_.stopAllChannels(); }
void HostEngine::startChannel(VelvaneChannel channel) { channels_.startChannel(channel); }
void HostEngine::stopClick() { tools_.stopClick(); }
void HostEngine::stopMonitorPlayer() { monitorControls_.stopMonitorPlayer(); }
void HostEngine::beginCrowdQueueParty() { crowd_.beginCrowdQueueParty(); }
void HostEngine::endCrowdQueueParty() { crowd_.endCrowdQueueParty(); }
void HostEngine::publishCrowdQueueSnapshot() { crowd_.publishCrowdQueueSnapshot(); }
void HostEngine::resetReactions() { guests_.resetReactions(); }
void HostEngine::resetSongRequests() { crowd_.resetSongRequests(); }
void HostEngine::resetResyncPauses() { guests_.resetResyncPauses(); }
std::shared_ptr<const ReactionTotals> HostEngine::reactionTotals() const { return guests_.reactionTotals(); }
void HostEngine::sourceFailed(const protocol::VelvaneAudioSource& source, const std::optional<std::string>& text) {
    channels_.sourceFailed(source, text);
}
void HostEngine::loadCrowdQueueSongIntoPlayer(bool skipCurrent) { crowd_.loadCrowdQueueSongIntoPlayer(skipCurrent); }
void HostEngine::broadcastQueueState() { crowd_.broadcastQueueState(); }
void HostEngine::broadcastSyncCheckState() { channels_.broadcastSyncCheckState(); }
std::function<std::optional<std::filesystem::path>()> HostEngine::makeCrowdQueueNext() {
    return crowd_.makeCrowdQueueNext();
}
std::shared_ptr<audio::HostMonitorPlayer> HostEngine::monitorPlayer() const { return monitorControls_.monitorPlayer(); }
double HostEngine::sourceSampleRate(const protocol::VelvaneAudioSource& source) const {
    return channels_.sourceSampleRate(source);
}
void HostEngine::setSource(const protocol::VelvaneAudioSource& source, VelvaneChannel channel) {
    channels_.setSource(source, channel);
}
void HostEngine::stopChannel(VelvaneChannel channel) { channels_.stopChannel(channel); }
void HostEngine::reconcileSources() { channels_.reconcileSources(); }
void HostEngine::releaseTestTrackPlayer(const protocol::Uuid& id) { channels_.releaseTestTrackPlayer(id); }
void HostEngine::startSendJitterWatch(const std::string& reason) { channels_.startSendJitterWatch(reason); }
void HostEngine::reannounceChannelsLive() { channels_.reannounceChannelsLive(); }
void HostEngine::queueApprovedSong(extras::Song song, const protocol::Uuid& guest, std::string name) {
    crowd_.queueApprovedSong(std::move(song), guest, std::move(name));
}
void HostEngine::recalculateHeadphoneDelay() { monitorControls_.recalculateHeadphoneDelay(); }

}  // namespace velvane::engine
