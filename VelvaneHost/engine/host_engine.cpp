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
    monitor_->prepare();
    sendPath_->setMonitorPlayer(monitor_->player());
    restoreMusicFolder();
    publishAudioSnapshot({}, false);
    startClickPlayer();
    dayLog("host prepare " + env_.hostName);
    sources_->wire();
    if (const auto& chosen = state().party.chosenFileURL) sources_->chosenFileSource()->setURL(*chosen);
    timers_->start();
    edit(StateGroup::status, [](HostPublishedState& s) { s.status.status = kSetupStatus; });
    edit(StateGroup::party, [](HostPublishedState& s) { s.party.partyPhase = HostPartyPhase::setup; });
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
            engine->publishCrowdQueueSnapshot();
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

void HostEngine::startParty() { session_->startParty(); }
void HostEngine::newParty() { session_->newParty(); }
void HostEngine::endParty() { session_->endParty(); }
void HostEngine::teardownNetwork() { session_->teardownNetwork(); }
void HostEngine::pushStreamConfig() { session_->pushStreamConfig(); }
void HostEngine::setMode(HostMode mode) { session_->setMode(mode); }
void HostEngine::stopClick() { clickMode_->stopClick(); }

void HostEngine::stopAllChannels() {
    RUN_ON(main_);
    for (auto channel : protocol::kAllChannels) {
        edit(StateGroup::channels,
             [&](HostPublishedState& s) { s.channels.channels[protocol::rawValue(channel)].isStreaming = false; });
    }
    publishAudioSnapshot({}, false);
    reconcileSources();
}

void HostEngine::publishAudioSnapshot(const std::set<VelvaneChannel>& resetting, bool reanchorMonitor) {
    RUN_ON(main_);
    shared_->audio.publish(state().channels, resetting, reanchorMonitor);
    // The reset channels' send intervals start afresh.
    if (!resetting.empty()) {
        queues_.audio.post(
            platform::weakly(sendPath_, [resetting](SendPath& path) { path.forgetSendTimes(resetting); }));
    }
    auto core = session_->core();
    core->setChannelsLive(shared_->audio.liveMask());
    session_->pushStreamConfig();
}

void HostEngine::setChannelCaption(std::string_view text, VelvaneChannel channel) {
    RUN_ON(main_);
    std::string flat(text);
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    std::replace(flat.begin(), flat.end(), '\t', ' ');
    const auto caption = protocol::utf8Truncated(protocol::trimmedWhitespaceAndNewlines(flat), 48);
    edit(StateGroup::channels, [&](HostPublishedState& s) {
        if (caption.empty()) {
            s.channels.channelCaptions.erase(channel);
        } else {
            s.channels.channelCaptions[channel] = caption;
        }
    });
    if (state().party.partyPhase == HostPartyPhase::live) {
        session_->core()->broadcast(
            protocol::VelvaneMessage::ChannelCaption{protocol::ChannelCaptionWire{protocol::rawValue(channel), caption}},
            2);
    }
}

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

void HostEngine::applyGuestRecords(const std::vector<network::HostGuestRecord>& records) {
    RUN_ON(main_);
    if (state().party.partyPhase != HostPartyPhase::live) return;
    auto change = roster_.apply(records, state().guests.guests, state().party.peakListeners);
    std::map<VelvaneChannel, std::int64_t> listeners;
    for (const auto& guest : change.guests) {
        if (guest.channel) ++listeners[*guest.channel];
    }
    shared_->setListenerCounts(std::move(listeners));
    auto book = std::make_shared<const GuestAddressBook>(records);
    shared_->setGuestBook(book);
    crowdCommands_->postVoteSweep(std::move(book), crowdOutlet());
    edit(StateGroup::guests, [&](HostPublishedState& s) { s.guests.guests = std::move(change.guests); });
    edit(StateGroup::party, [&](HostPublishedState& s) { s.party.peakListeners = change.peakListeners; });
    for (const auto& event : change.events) logPartyEvent(event.kind, event.detail);
    accountListening(env_.wallClock.now());
}

void HostEngine::noteGuestKicked(const protocol::Uuid& guest) {
    RUN_ON(main_);
    roster_.noteKicked(guest);
    edit(StateGroup::guests, [&](HostPublishedState& s) {
        auto& guests = s.guests.guests;
        guests.erase(std::remove_if(guests.begin(), guests.end(), [&](const GuestInfo& g) { return g.id == guest; }),
                     guests.end());
    });
}

void HostEngine::handleGuestHardResync(const protocol::GuestHardResyncWire& record) {
    RUN_ON(main_);
    const auto reason = record.reasonCode();
    if (reason != 1 && reason != 2 && reason != 3) return;
    logPartyEvent(reason == 1 ? "hard-resync-manual" : "hard-resync-auto", moderatedName(record.guestID));
}

// --- Logs ---

void HostEngine::appendConnectionLog(network::ConnectionLogStage stage, const std::string& detail) {
    core_.appendConnectionLog(stage, detail);
}

void HostEngine::logPartyEvent(const std::string& kind, const std::string& detail) { core_.logPartyEvent(kind, detail); }

// --- Queries ---

std::optional<VelvaneChannel> HostEngine::channel(const protocol::VelvaneAudioSource& playing) const {
    return channelPlaying(state().channels.channels, playing);
}

std::optional<protocol::VelvaneAudioSource> HostEngine::safeSource() const {
    if (auto first = firstTestTrackSource(existingTestTracks(state().party.testTracks))) return first;
    const auto& chosen = state().party.chosenFileURL;
    std::error_code error;
    if (chosen && std::filesystem::exists(*chosen, error)) return protocol::VelvaneAudioSource::chosenFile();
    return std::nullopt;
}

PartyListeningRecap HostEngine::listeningRecap() const { return session_->listeningRecap(); }
double HostEngine::partyElapsed() const { return session_->partyElapsed(); }
std::shared_ptr<network::HostNetworkCore> HostEngine::network() const { return session_->core(); }
bool HostEngine::networkWired() const { return session_->networkWired(); }
void HostEngine::accountListening(platform::WallTime until) { session_->accountListening(until); }

network::HostNetworkCallbacks HostEngine::makeNetworkCallbacks() {
    RUN_ON(main_);
    return engine::makeNetworkCallbacks(WiringTargets{weak_from_this(), shared_, session_->core(), main_,
                                                      queues_.reactions, queues_.queueControl, queues_.audio,
                                                      syncCheckStartNsReader(), crowdCommands_, crowdOutlet(),
                                                      reactionIntake_, makeDJAudioFrameHandler()});
}

// --- Timers ---

void HostEngine::pruneTick() {
    RUN_ON(main_);
    session_->core()->pruneStaleGuests();
    if (state().party.partyPhase != HostPartyPhase::live) return;
    pruneStaleDJs();
}

void HostEngine::metricsTick() {
    RUN_ON(main_);
    auto metrics = session_->core()->metricsSnapshot();
    edit(StateGroup::channels, [&](HostPublishedState& s) { s.channels.sendMetrics = std::move(metrics); });
    refreshNetworkStatus();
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
    session_->core()->broadcast(protocol::VelvaneMessage::CrowdSnapshot{crowdCounts()}, 1);
    sendChannelInfoToDJs();
    main_.post([weak = weak_from_this()] {
        if (auto engine = weak.lock()) engine->publishReactionSummary();
    });
}

void HostEngine::refreshNetworkStatus() {
    RUN_ON(main_);
    const auto wifi = env_.wifiStatus ? env_.wifiStatus() : std::nullopt;
    const auto grade = gradeLink(wifi ? std::optional<int>(wifi->rssiDbm) : std::nullopt);
    network::NetworkLinkDisplay display;
    display.ssid = shownNetworkName(wifi ? wifi->ssid : std::nullopt);
    display.quality = grade.quality;
    display.rssi = grade.rssi;
    display.localIPv4 = env_.localIPv4 ? env_.localIPv4() : std::nullopt;
    edit(StateGroup::status, [&](HostPublishedState& s) { s.status.networkStatus = std::move(display); });
}

}  // namespace velvane::engine
