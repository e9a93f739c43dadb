// DJEngine: construction, published state and observers, the send snapshot, start and stop,
// the party list, the status tick, the network check, hints, the connection log and the
// diagnostics text.

#include "dj/role/dj_engine.h"

#include <algorithm>
#include <utility>

#include "dj/role/dj_hints.h"
#include "dj/role/dj_rules.h"
#include "extras/locale_collator.h"

namespace velvane::dj {

using namespace std::chrono_literals;
using network::ConnectionLogStage;

namespace {
constexpr auto kStatusTickPeriod = 2s;
constexpr auto kNoPartyHintAfter = 4s;
}  // namespace

DJEngine::DJEngine(DJEnvironment environment)
    : env_(std::move(environment)),
      main_(*env_.mainQueue),
      net_(env_.makeQueue(kDJNetQueueLabel, platform::QueuePriority::userInitiated)),
      audio_(env_.makeQueue(kDJAudioQueueLabel, platform::QueuePriority::userInteractive)),
      captureQueue_(env_.makeQueue(kDJCaptureQueueLabel, platform::QueuePriority::userInitiated)),
      probeQueue_(env_.makeQueue(kDJProbeQueueLabel, platform::QueuePriority::utility)),
      networkProbe_(std::move(env_.network)),
      clock_(*env_.clock),
      wall_(*env_.wallClock),
      djID_(protocol::Uuid::random()),
      estimator_(256, 24, 40.0),
      spectrum_(std::make_shared<audio::PlaybackSpectrum>()),
      sendPath_(audio_, gate_, estimator_, *spectrum_, clock_,
                [this](std::span<const std::uint8_t> datagram) { link_.send(datagram); }),
      frameHop_(std::make_shared<DJFrameHop>(
          [this](std::span<const std::uint8_t> frame, std::uint64_t captureNs) { sendFrameOnAudio(frame, captureNs); })),
      capture_(main_, captureQueue_,
               DJCaptureDevices{env_.capture.get(), env_.safeSource.get(), env_.permission.get(), env_.testAudioURL,
                                env_.dayLog},
               [this](std::span<const std::uint8_t> frame, std::uint64_t captureNs) { forwardFrame(frame, captureNs); },
               *this),
      link_(GuestNetworkLink::Callbacks{
          [this](const DJLinkStateEvent& event) { handleLinkState(event); },
          [this](std::span<const std::uint8_t> bytes, LinkConnectionID id) { handleDatagram(bytes, id); },
          {},
          [this](std::string_view line) {
              if (env_.dayLog) env_.dayLog("dj " + std::string(line));
          }}) {
    // Only main-queue values are set here; nothing starts.
    browseStartedAt_ = wall_.now();
}

DJEngine::~DJEngine() {
    alive_.invalidate();
    link_.close();
    // The devices stop on the capture queue, behind the capture work already running there.
    capture_.close();
    // Drains already posted find the hop closed; the last task on the audio queue frees it.
    frameHop_->close();
    audio_.post([hop = std::move(frameHop_)] {});
    // The queues outlive the engine and keep running: a task that found the flags up just
    // before they went down finishes before any member goes.
    net_.sync([] {});
    audio_.sync([] {});
}

const DJEngineState& DJEngine::state() const {
    RUN_ON(main_);
    return state_;
}

void DJEngine::addObserver(DJEngineObserver* observer) {
    RUN_ON(main_);
    observers_.push_back(observer);
}

void DJEngine::removeObserver(DJEngineObserver* observer) {
    RUN_ON(main_);
    std::erase(observers_, observer);
}

void DJEngine::changed(DJStateGroup group) {
    RUN_ON(main_);
    if (group == DJStateGroup::role) mirrorToNet();
    const auto observers = observers_;
    for (auto* observer : observers) observer->djStateChanged(group);
}

void DJEngine::mirrorToNet() {
    RUN_ON(main_);
    net_.post(alive_.wrap([this, phase = state_.phase, hasChannel = state_.channel.has_value(),
                           name = protocol::cleanDJName(state_.displayName, env_.machineName ? env_.machineName() : "")] {
        RUN_ON(net_);
        netPhase_ = phase;
        netHasChannel_ = hasChannel;
        helloName_ = name;
    }));
}

void DJEngine::postToMain(std::function<void()> fn) { main_.post(alive_.wrap(std::move(fn))); }

void DJEngine::postToSession(std::function<void()> fn) {
    RUN_ON(net_);
    postToMain([this, session = netSession_, fn = std::move(fn)] {
        RUN_ON(main_);
        if (session == session_) fn();
    });
}

void DJEngine::publishRole(bool groupChanged) {
    RUN_ON(main_);
    if (role_.publish(state_)) {
        refreshSendSnapshot();
    } else if (!groupChanged) {
        return;
    }
    changed(DJStateGroup::role);
}

void DJEngine::refreshSendSnapshot() {
    RUN_ON(main_);
    gate_.refresh(
        makeSendSnapshot(state_.phase, state_.sendPaused, state_.channel, codecMain_, bitrateMain_, state_.gainDb));
}

bool DJEngine::captureRunning() const {
    RUN_ON(main_);
    return capture_.running();
}

bool DJEngine::statusTimerRunning() const {
    RUN_ON(main_);
    return statusTimer_.active();
}

protocol::VelvaneCodec DJEngine::codec() const {
    RUN_ON(main_);
    return codecMain_;
}

std::int64_t DJEngine::bitrate() const {
    RUN_ON(main_);
    return bitrateMain_;
}

void DJEngine::setDisplayName(std::string name) {
    RUN_ON(main_);
    state_.displayName = std::move(name);
    changed(DJStateGroup::role);
}

void DJEngine::setGainDb(double gainDb) {
    RUN_ON(main_);
    state_.gainDb = gainDb;
    refreshSendSnapshot();
    changed(DJStateGroup::controls);
}

void DJEngine::setConfirmLeave(bool showing) {
    RUN_ON(main_);
    state_.confirmLeave = showing;
    changed(DJStateGroup::role);
}

void DJEngine::setNowPlayingText(std::string text) {
    RUN_ON(main_);
    state_.nowPlayingText = std::move(text);
    changed(DJStateGroup::controls);
}

// --- Start, stop, browsing ---

void DJEngine::start() {
    RUN_ON(main_);
    if (!didPrepare_) {
        didPrepare_ = true;
        const std::string saved = env_.loadDisplayName ? env_.loadDisplayName().value_or("") : "";
        state_.displayName = protocol::cleanDJName(saved, env_.machineName ? env_.machineName() : "");
        capture_.wire();
        if (env_.discovery) {
            env_.discovery->onParties = [this](std::vector<DJDiscoveredParty> parties) {
                publishParties(std::move(parties));
            };
        }
    }
    beginBrowsing();
    role_.started();
    publishRole(true);
    checkNetwork(true);
    // Scheduled whenever none runs, so the status and hints refresh again after a stop.
    if (!statusTimer_.active()) {
        statusTimer_ = main_.repeating(kStatusTickPeriod, alive_.wrap([this] { statusTick(); }));
    }
    logConnection(ConnectionLogStage::browse, "looking for a party");
}

void DJEngine::stop() {
    RUN_ON(main_);
    leave(false);
    if (env_.discovery) env_.discovery->stop();
    statusTimer_.cancel();
}

void DJEngine::beginBrowsing() {
    RUN_ON(main_);
    if (!env_.discovery || env_.discovery->running()) return;
    browseStartedAt_ = wall_.now();
    env_.discovery->start();
}

void DJEngine::publishParties(std::vector<DJDiscoveredParty> parties) {
    RUN_ON(main_);
    std::erase_if(parties, [](const DJDiscoveredParty& p) { return p.name.empty(); });
    static const extras::LocaleCollator collator;
    std::stable_sort(parties.begin(), parties.end(), [](const DJDiscoveredParty& a, const DJDiscoveredParty& b) {
        return collator.less(a.name, b.name);
    });
    std::vector<std::string> names;
    names.reserve(parties.size());
    for (const auto& party : parties) names.push_back(party.name);
    state_.parties = std::move(parties);
    changed(DJStateGroup::parties);
    if (names != lastBrowseNames_) {
        lastBrowseNames_ = names;
        if (!names.empty()) {
            partiesSeen_ = std::max<std::int64_t>(partiesSeen_, static_cast<std::int64_t>(names.size()));
            std::string joined;
            for (const auto& name : names) joined += (joined.empty() ? "" : ",") + name;
            logConnection(ConnectionLogStage::browse,
                          "found count=" + std::to_string(names.size()) + " names=" + joined);
            state_.connectionHint.clear();
            changed(DJStateGroup::link);
        } else {
            logConnection(ConnectionLogStage::browse, "not found");
        }
    }
    updateBrowseHint();
}

// --- Status, network check, hints ---

void DJEngine::statusTick() {
    RUN_ON(main_);
    checkNetwork(!state_.connected);
    updateBrowseHint();
}

void DJEngine::checkNetwork(bool preferRSSI) {
    RUN_ON(main_);
    if (!networkProbe_) {
        applyNetworkReading(preferRSSI, DJNetworkReading{});
        return;
    }
    if (networkProbeInFlight_) {
        networkProbeAgain_ = preferRSSI;
        return;
    }
    networkProbeInFlight_ = true;
    // The probe task touches nothing of the engine, so the engine may go while it runs: it
    // holds the probe and the reading, and the main-queue half is a no-op once the engine is gone.
    auto reading = std::make_shared<DJNetworkReading>();
    reading->peerIPv4 = hostIPv4Main_;
    platform::Task apply = alive_.wrap([this, preferRSSI, reading] {
        RUN_ON(main_);
        networkProbeInFlight_ = false;
        applyNetworkReading(preferRSSI, *reading);
        if (const auto again = std::exchange(networkProbeAgain_, std::nullopt)) checkNetwork(*again);
    });
    probeQueue_.post([probe = networkProbe_, reading, apply = std::move(apply), &main = main_]() mutable {
        reading->wifiName = probe->wifiName();
        reading->rssiDbm = probe->rssiDbm();
        reading->localIPv4 = probe->localIPv4();
        reading->differentSubnet = probe->isDifferentSubnet(reading->localIPv4, reading->peerIPv4);
        reading->link = probe->linkKind(reading->localIPv4);
        main.post(std::move(apply));
    });
}

void DJEngine::applyNetworkReading(bool preferRSSI, const DJNetworkReading& reading) {
    RUN_ON(main_);
    network::NetworkLinkDisplay display;
    display.link = reading.link;
    // A link of unknown kind on a machine with Wi-Fi (no address yet, say) is its Wi-Fi; the
    // Wi-Fi's name and signal say nothing of another link (a wired one beside an idle Wi-Fi).
    const bool hasWiFi = reading.wifiName || reading.rssiDbm != 0;
    if (display.link == network::LinkKind::unknown && hasWiFi) display.link = network::LinkKind::wifi;
    const bool onWiFi = display.link == network::LinkKind::wifi;
    const int rssi = onWiFi ? reading.rssiDbm : 0;
    display.ssid = onWiFi ? shownWiFiName(reading.wifiName) : std::nullopt;
    // Linked, the grade is the link's (the booth's link pill shows the same grade); before that
    // and after it went, the Wi-Fi's signal, or OK.
    display.quality = djLinkQuality(preferRSSI || !state_.connected, rssi, state_.rttNs, jitterMainNs_,
                                    state_.packetLossPercent);
    display.localIPv4 = reading.localIPv4;
    display.peerIPv4 = reading.peerIPv4;
    display.differentSubnet = reading.differentSubnet;
    if (rssi != 0) display.rssi = rssi;
    state_.networkStatus = display;
    if (display.differentSubnet && state_.phase != DJPhase::browse &&
        state_.connectionHint.find(kDifferentSubnetHint) == std::string::npos) {
        state_.connectionHint = std::string(kDifferentSubnetHint);
    }
    changed(DJStateGroup::link);
}

void DJEngine::updateBrowseHint() {
    RUN_ON(main_);
    const bool joinScreen =
        state_.phase == DJPhase::browse || state_.phase == DJPhase::denied || state_.phase == DJPhase::kicked;
    if (joinScreen && state_.parties.empty() && wall_.now() - browseStartedAt_ >= kNoPartyHintAfter) {
        const std::string hint = noPartyHint();
        if (state_.connectionHint != hint) {
            state_.connectionHint = hint;
            changed(DJStateGroup::link);
        }
    }
}

std::string DJEngine::networkHint() const {
    RUN_ON(main_);
    return failedAttemptHint(state_.networkStatus.differentSubnet, connectFailed_, timedOut_, state_.parties.empty());
}

// --- Connection log and diagnostics ---

void DJEngine::logConnection(ConnectionLogStage stage, std::string detail) {
    if (env_.dayLog) env_.dayLog(network::connectionEventLogText("dj", stage, detail));
    main_.post(alive_.wrap([this, stage, detail = std::move(detail), at = wall_.now()]() mutable {
        RUN_ON(main_);
        state_.connectionLog.append(stage, std::move(detail), at);
        changed(DJStateGroup::connectionLog);
    }));
}

std::string DJEngine::diagnosticsText() const {
    RUN_ON(main_);
    return djDiagnosticsText(state_.partyName, state_.channel, state_.status, state_.packetLossPercent, state_.rttNs,
                             state_.connectionLog);
}

void DJEngine::copyDiagnostics() {
    RUN_ON(main_);
    if (env_.clipboard) env_.clipboard(diagnosticsText());
}

}  // namespace velvane::dj
