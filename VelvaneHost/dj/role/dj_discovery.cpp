// DJDiscovery: the party list, the hints, the status tick and the network check.

#include "dj/role/dj_discovery.h"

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
// Tested on each status tick and after each published list, not by a timer of its own, so with no
// list arriving the hint can come up to one tick late: with ticks 3.5 s and 5.5 s after browsing
// began, it shows at 5.5 s.
constexpr auto kNoPartyHintAfter = 4s;
}  // namespace

// The browse start is set here too, so the no-party wait has a defined beginning even before the
// first beginBrowsing.
DJDiscovery::DJDiscovery(DJEngineCore& core)
    : core_(core), main_(core.mainQueue()), probe_(core.networkProbe()), browseStartedAt_(core.wallClock().now()) {}

void DJDiscovery::wire() {
    RUN_ON(main_);
    if (auto* discovery = core_.environment().discovery.get()) {
        // The callback holds a bare this and ends in a main-queue method, so the browser has to
        // deliver its results on the main queue.
        discovery->onParties = [this](std::vector<DJDiscoveredParty> parties) { publishParties(std::move(parties)); };
    }
}

void DJDiscovery::beginBrowsing() {
    RUN_ON(main_);
    auto* discovery = core_.environment().discovery.get();
    // Returning before the start time is touched means a repeated call while browsing does not put
    // off the no-party hint.
    if (!discovery || discovery->running()) return;
    browseStartedAt_ = core_.wallClock().now();
    discovery->start();
}

void DJDiscovery::browseAgain() {
    RUN_ON(main_);
    // Stopping comes first because beginBrowsing does nothing while a browse runs; the new browse
    // also restarts the 4 s wait.
    if (auto* discovery = core_.environment().discovery.get()) discovery->stop();
    beginBrowsing();
}

void DJDiscovery::startStatusTick() {
    RUN_ON(main_);
    // Scheduled whenever none runs, so the status and hints refresh again after a stop.
    if (!statusTimer_.active()) statusTimer_ = main_.repeating(kStatusTickPeriod, core_.wrap([this] { statusTick(); }));
}

// A network probe already under way is not cancelled here: its reading is still applied while the
// engine lives.
void DJDiscovery::stop() {
    RUN_ON(main_);
    if (auto* discovery = core_.environment().discovery.get()) discovery->stop();
    statusTimer_.cancel();
}

bool DJDiscovery::statusTickRunning() const {
    RUN_ON(main_);
    return statusTimer_.active();
}

void DJDiscovery::publishParties(std::vector<DJDiscoveredParty> parties) {
    RUN_ON(main_);
    // Nameless entries go before the comparison below, so a list holding nothing else counts as
    // empty.
    std::erase_if(parties, [](const DJDiscoveredParty& p) { return p.name.empty(); });
    static const extras::LocaleCollator collator;
    // A stable sort keeps parties whose names compare equal in the order the browser gave them.
    std::stable_sort(parties.begin(), parties.end(), [](const DJDiscoveredParty& a, const DJDiscoveredParty& b) {
        return collator.less(a.name, b.name);
    });
    // The names are copied out before the list is moved into the state.
    std::vector<std::string> names;
    names.reserve(parties.size());
    for (const auto& party : parties) names.push_back(party.name);
    core_.edit().parties = std::move(parties);
    core_.changed(DJStateGroup::parties);
    // A party that changes its address but not its name is published without a log line. The
    // remembered names start empty, so an empty first result logs nothing; "not found" needs an
    // earlier list with names.
    if (names != lastBrowseNames_) {
        lastBrowseNames_ = names;
        if (!names.empty()) {
            std::string joined;
            for (const auto& name : names) joined += (joined.empty() ? "" : ",") + name;
            core_.logConnection(ConnectionLogStage::browse,
                                "found count=" + std::to_string(names.size()) + " names=" + joined);
            core_.edit().connectionHint.clear();
            core_.changed(DJStateGroup::link);
        } else {
            core_.logConnection(ConnectionLogStage::browse, "not found");
        }
    }
    // Runs after the new list is stored, because it reads the list from the state: when the last
    // party vanishes 10 s into a browse, the hint appears at once.
    updateBrowseHint();
    if (partiesListener_) partiesListener_();
}

void DJDiscovery::setPartiesListener(std::function<void()> listener) {
    partiesListener_ = std::move(listener);
}

DJLinkEndpoint DJDiscovery::currentEndpoint(const std::string& name, const DJLinkEndpoint& known) {
    RUN_ON(main_);
    if (auto* discovery = core_.environment().discovery.get(); discovery && discovery->running()) {
        discovery->resolveAgain(name);
    }
    return listedEndpoint(name).value_or(known);
}

std::optional<DJLinkEndpoint> DJDiscovery::listedEndpoint(const std::string& name) const {
    RUN_ON(main_);
    // Names need not be unique: of two entries with the same name, one with port 0 and one with
    // port 7000, the second is returned.
    for (const auto& party : core_.state().parties) {
        // Listed without an address: its lookup failed, which says nothing of where it is.
        if (party.name == name && party.endpoint.port != 0) return party.endpoint;
    }
    return std::nullopt;
}

void DJDiscovery::statusTick() {
    RUN_ON(main_);
    checkNetwork(!core_.state().connected);
    updateBrowseHint();
}

void DJDiscovery::setHost(std::optional<std::string> ipv4) {
    RUN_ON(main_);
    hostIPv4_ = std::move(ipv4);
}

void DJDiscovery::setJitter(std::uint64_t jitterNs) {
    RUN_ON(main_);
    jitterNs_ = jitterNs;
}

void DJDiscovery::checkNetwork(bool preferRSSI) {
    RUN_ON(main_);
    if (!probe_) {
        applyNetworkReading(preferRSSI, DJNetworkReading{});
        return;
    }
    if (probeInFlight_) {
        // One slot holds the folded request and the latest value wins: true, then false, during
        // one probe leads to a single further probe with false.
        probeAgain_ = preferRSSI;
        return;
    }
    probeInFlight_ = true;
    // The probe task touches nothing of the engine, so the engine may go while it runs: it
    // holds the probe and the reading, and the main-queue half is a no-op once the engine is gone.
    auto reading = std::make_shared<DJNetworkReading>();
    // Copied here because the host address belongs to the main queue; a setHost during the probe
    // counts from the next reading.
    reading->peerIPv4 = hostIPv4_;
    platform::Task apply = core_.wrap([this, preferRSSI, reading] {
        RUN_ON(main_);
        // Cleared before the folded request runs, or checkNetwork would fold it again and no probe
        // would start.
        probeInFlight_ = false;
        applyNetworkReading(preferRSSI, *reading);
        if (const auto again = std::exchange(probeAgain_, std::nullopt)) checkNetwork(*again);
    });
    // The reading is filled on the probe queue and read on main after the post, so the two never
    // use it at once. The local address is queried before the subnet and link checks, which take
    // it as input.
    core_.probeQueue().post([probe = probe_, reading, apply = std::move(apply), &main = main_]() mutable {
        reading->wifiName = probe->wifiName();
        reading->rssiDbm = probe->rssiDbm();
        reading->localIPv4 = probe->localIPv4();
        reading->differentSubnet = probe->isDifferentSubnet(reading->localIPv4, reading->peerIPv4);
        reading->link = probe->linkKind(reading->localIPv4);
        main.post(std::move(apply));
    });
}

void DJDiscovery::applyNetworkReading(bool preferRSSI, const DJNetworkReading& reading) {
    RUN_ON(main_);
    auto& state = core_.edit();
    network::NetworkLinkDisplay display;
    display.link = reading.link;
    // A link of unknown kind on a machine with Wi-Fi (no address yet, say) is its Wi-Fi; the
    // Wi-Fi's name and signal say nothing of another link (a wired one beside an idle Wi-Fi).
    const bool hasWiFi = reading.wifiName || reading.rssiDbm != 0;
    if (display.link == network::LinkKind::unknown && hasWiFi) display.link = network::LinkKind::wifi;
    const bool onWiFi = display.link == network::LinkKind::wifi;
    // Zero stands for no signal reading: a wired link beside a Wi-Fi at -60 dBm is graded with 0
    // and leaves the displayed signal unset.
    const int rssi = onWiFi ? reading.rssiDbm : 0;
    display.ssid = onWiFi ? shownWiFiName(reading.wifiName) : std::nullopt;
    // Linked, the grade is the link's (the booth's link pill shows the same grade); before that
    // and after it went, the Wi-Fi's signal, or OK.
    display.quality =
        djLinkQuality(preferRSSI || !state.connected, rssi, state.rttNs, jitterNs_, state.packetLossPercent);
    display.localIPv4 = reading.localIPv4;
    display.peerIPv4 = reading.peerIPv4;
    display.differentSubnet = reading.differentSubnet;
    if (rssi != 0) display.rssi = rssi;
    state.networkStatus = display;
    // The subnet hint replaces another hint, but one that already contains its text stays whole.
    if (display.differentSubnet && state.phase != DJPhase::browse &&
        state.connectionHint.find(kDifferentSubnetHint) == std::string::npos) {
        state.connectionHint = std::string(kDifferentSubnetHint);
    }
    core_.changed(DJStateGroup::link);
}

void DJDiscovery::updateBrowseHint() {
    RUN_ON(main_);
    const auto& state = core_.state();
    const bool joinScreen =
        state.phase == DJPhase::browse || state.phase == DJPhase::denied || state.phase == DJPhase::kicked;
    if (joinScreen && state.parties.empty() && core_.wallClock().now() - browseStartedAt_ >= kNoPartyHintAfter) {
        std::string hint = noPartyHint();
        // Without this comparison the same hint would be published again on every tick.
        if (state.connectionHint != hint) {
            core_.edit().connectionHint = std::move(hint);
            core_.changed(DJStateGroup::link);
        }
    }
}

std::string DJDiscovery::networkHint(bool connectFailed, bool timedOut) const {
    RUN_ON(main_);
    const auto& state = core_.state();
    // Uses the last applied reading and the current party list; no new probe is started for the
    // hint.
    return failedAttemptHint(state.networkStatus.differentSubnet, connectFailed, timedOut, state.parties.empty());
}

}  // namespace velvane::dj
