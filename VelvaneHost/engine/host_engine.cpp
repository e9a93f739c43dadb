/*
 * Builds the host engine, brings it up once and passes the window's party, log and query calls to
 * the parts that own them. create() must come first, since it gives the core the weak lifetime
 * that posted closures check; prepare() then restores saved values into the published state, wires
 * the sources and starts the timers. Slow work takes one path: a job on the sources queue holds
 * the engine weakly, then posts its outcome to the main queue, where the engine is locked and the
 * state edited. State changes here go through edit(), so observers hear of them.
 */
#include "engine/host_engine.h"

#include "audio/playback/click_player.h"
#include "audio/sources/track_title.h"
#include "diagnostics/day_log.h"
#include "engine/test_track_registry.h"
#include "extras/ffmpeg_song_tag_reader.h"
#include "extras/local_folder_source.h"
#include "extras/locale_collator.h"
#include "protocol/text_rules.h"

#include <algorithm>
#include <filesystem>

namespace velvane::engine {
namespace {

// Keys into the saved defaults, read back by prepare(). A changed string would no longer find the
// value stored under the old one.
constexpr std::string_view kPartyNameKey = "velvane.partyName";
constexpr std::string_view kChosenFilePathKey = "velvane.chosenFilePath";

}  // namespace

// The constructor is private, so make_shared cannot reach it. The lifetime is set after
// construction because weak_from_this() is still empty while the constructor runs.
std::shared_ptr<HostEngine> HostEngine::create(HostEngineEnvironment environment) {
    auto engine = std::shared_ptr<HostEngine>(new HostEngine(std::move(environment)));
    engine->core_.setLifetime(engine);
    return engine;
}

// Members are made in the order the header declares them, not the order written here. core_ comes
// first because env_ and queues_ refer into it, and libraryCollator_ comes before folderSource_,
// which takes it. Without a click output factory click_ stays null.
HostEngine::HostEngine(HostEngineEnvironment environment)
    : core_(std::move(environment)),
      libraryCollator_(std::make_shared<extras::LocaleCollator>()),
      folderSource_(std::make_shared<extras::LocalFolderSource>(
          queues_.sources, env_.defaults,
          env_.tagReader ? env_.tagReader : std::make_shared<extras::FfmpegSongTagReader>(), libraryCollator_)),
      click_(env_.makeClickOutput ? std::make_shared<audio::ClickPlayer>(env_.makeClickOutput()) : nullptr) {}

HostEngine::~HostEngine() {
    RUN_ON(main_);
    // Sources' frames run the send path, which reaches the other parts: none may arrive while
    // the parts are destroyed.
    sources_.closeGate();
}

void HostEngine::dayLog(const std::string& line) const { core_.dayLog(line); }

// --- Lifecycle ---

void HostEngine::prepare() {
    RUN_ON(main_);
    if (didPrepare_) return;
    // Set before the work starts: the edits below call observers, and one that called prepare()
    // again would otherwise run it twice.
    didPrepare_ = true;
    migrateGuestDownloadURL(env_.defaults);
    // A stored name is cleaned again before use, even an empty one; the default name is for when
    // nothing is stored.
    setDraftPartyName([&] {
        auto stored = env_.defaults.string(kPartyNameKey);
        return stored ? cleanedPartyName(*stored, env_.hostName) : defaultPartyName(env_.hostName);
    }());
    // Copies the draft, so it has to follow the edit that sets it.
    edit(StateGroup::party, [](HostPublishedState& s) { s.party.advertisedName = s.party.draftPartyName; });

    // This system has no app sandbox, so bookmarks never resolve and the slots' paths are used.
    (void)migrateTestTracksFromSlots(env_.defaults, false);
    auto tracks = loadTestTracks(env_.defaults);
    // Names are registered before the edit, which moves the list away and lets observers see the
    // tracks.
    registerTestTrackNames(tracks);
    edit(StateGroup::party, [&](HostPublishedState& s) { s.party.testTracks = std::move(tracks); });

    if (auto path = env_.defaults.string(kChosenFilePathKey)) {
        std::error_code error;
        // The error_code overload returns false for a missing or unreadable path instead of
        // throwing, so a file deleted since the last run is passed over.
        if (!path->empty() && std::filesystem::is_regular_file(*path, error)) {
            const std::filesystem::path file(*path);
            edit(StateGroup::party, [&](HostPublishedState& s) { s.party.chosenFileURL = file; });
            // Reading the file's title opens it: on the sources queue.
            auto decoder = env_.fileDecoder;
            queues_.sources.post([decoder, file, weak = weak_from_this(), &main = main_] {
                // Without a decoder the title is the file name less its extension: "My Set.wav"
                // gives "My Set".
                auto title = decoder ? audio::trackDisplayTitle(file, *decoder)
                                     : protocol::trimmedWhitespaceAndNewlines(file.stem().string());
                // A name of blanks alone trims to nothing, and the placeholder title is shown
                // instead.
                if (title.empty()) title = std::string(audio::kChooseFileTitle);
                main.post([weak, file, title] {
                    auto engine = weak.lock();
                    // Another file may have been chosen while this one was read; its title must
                    // not be overwritten by the late answer.
                    if (!engine || engine->state().party.chosenFileURL != file) return;
                    engine->edit(StateGroup::party, [&](HostPublishedState& s) { s.party.chosenFileTitle = title; });
                });
            });
        }
    }
    headphones_.prepare();
    // The player is asked for once headphones_.prepare() has run; keep this order.
    sendPath_->setMonitorPlayer(headphones_.player());
    trackLibrary_.restoreMusicFolder();
    channels_.publishAudioSnapshot({}, false);
    startClickPlayer();
    dayLog("host prepare " + env_.hostName);
    sources_.wire();
    timers_.start();
    edit(StateGroup::status, [](HostPublishedState& s) { s.status.status = kSetupStatus; });
    edit(StateGroup::party, [](HostPublishedState& s) { s.party.partyPhase = HostPartyPhase::setup; });
    session_.refreshDiscovery();
}

void HostEngine::startClickPlayer() {
    RUN_ON(main_);
    if (!click_) return;
    // The sound server may take seconds to answer: never on the main queue.
    queues_.sources.post([click = click_, weak = weak_from_this(), &main = main_] {
        // The job owns a share of the click player, so a start that takes seconds outlives the
        // engine without harm to the object it runs on.
        auto status = click->start();
        // Success posts nothing back. A failure described as "no device" would show as "Audio: no
        // device" in lastError.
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

void HostEngine::startParty() { session_.startParty(); }
void HostEngine::newParty() { session_.newParty(); }
void HostEngine::endParty() { session_.endParty(); }
void HostEngine::setMode(HostMode mode) { session_.setMode(mode); }

// --- Logs ---

void HostEngine::appendConnectionLog(network::ConnectionLogStage stage, const std::string& detail) {
    core_.appendConnectionLog(stage, detail);
}

void HostEngine::logPartyEvent(const std::string& kind, const std::string& detail) { core_.logPartyEvent(kind, detail); }

// --- Queries ---

PartyListeningRecap HostEngine::listeningRecap() const { return session_.listeningRecap(); }
double HostEngine::partyElapsed() const { return session_.partyElapsed(); }
std::shared_ptr<network::HostNetworkCore> HostEngine::network() const { return session_.core(); }
bool HostEngine::networkWired() const { return session_.networkWired(); }

// --- The party ---

std::optional<std::string> HostEngine::joinCode() const {
    RUN_ON(main_);
    // The namespace is spelled out because the member of the same name hides the free function;
    // joinPayload() does the same.
    return engine::joinCode(state());
}

std::optional<std::string> HostEngine::joinPayload() const {
    RUN_ON(main_);
    return engine::joinPayload(state());
}

}  // namespace velvane::engine
