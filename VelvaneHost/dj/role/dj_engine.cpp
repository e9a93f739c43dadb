// DJEngine: the areas wired together, start and stop, the few settings the page writes
// directly, and the diagnostics text.

#include "dj/role/dj_engine.h"

#include <utility>

#include "dj/role/dj_hints.h"

namespace velvane::dj {

using network::ConnectionLogStage;

DJEngine::DJEngine(DJEnvironment environment)
    : core_(std::move(environment)),
      udp_(std::make_unique<GuestNetworkLink>(GuestNetworkLink::Callbacks{
          [this](const DJLinkStateEvent& event) { link_.handleLinkState(event); },
          [this](std::span<const std::uint8_t> bytes, LinkConnectionID id) { intake_.received(bytes, id); },
          {},
          [this](std::string_view line) { core_.dayLog("dj " + std::string(line)); }})),
      discovery_(core_),
      link_(core_, *udp_),
      sending_(core_, *udp_),
      seat_(core_, link_, sending_),
      crowd_(core_, link_),
      intake_(core_, link_, seat_, crowd_),
      connection_(core_, DJConnection::Areas{link_, discovery_, seat_, crowd_, sending_}) {
    // Nothing starts here.
}

DJEngine::~DJEngine() {
    core_.retire();
    udp_->close();
    // The devices stop on the capture queue, behind the capture work already running there.
    seat_.close();
    sending_.close();
    // The queues outlive the engine and keep running: a task that found the flags up just
    // before they went down finishes before any member goes.
    core_.netQueue().sync([] {});
    core_.audioQueue().sync([] {});
}

void DJEngine::start() {
    RUN_ON(core_.mainQueue());
    if (!didPrepare_) {
        didPrepare_ = true;
        const auto& load = core_.environment().loadDisplayName;
        core_.edit().displayName = core_.cleanName(load ? load().value_or("") : "");
        seat_.wire();
        discovery_.wire();
    }
    discovery_.beginBrowsing();
    core_.role().started();
    core_.publishRole(true);
    discovery_.checkNetwork(true);
    discovery_.startStatusTick();
    core_.logConnection(ConnectionLogStage::browse, "looking for a party");
}

void DJEngine::stop() {
    RUN_ON(core_.mainQueue());
    connection_.leave(false);
    discovery_.stop();
}

void DJEngine::setDisplayName(std::string name) {
    core_.edit().displayName = std::move(name);
    core_.changed(DJStateGroup::role);
}

void DJEngine::setGainDb(double gainDb) {
    core_.edit().gainDb = gainDb;
    core_.refreshSendSnapshot();
    core_.changed(DJStateGroup::controls);
}

void DJEngine::setConfirmLeave(bool showing) {
    core_.edit().confirmLeave = showing;
    core_.changed(DJStateGroup::role);
}

void DJEngine::setNowPlayingText(std::string text) {
    core_.edit().nowPlayingText = std::move(text);
    core_.changed(DJStateGroup::controls);
}

std::string DJEngine::diagnosticsText() const {
    const auto& state = core_.state();
    return djDiagnosticsText(state.partyName, state.channel, state.status, state.packetLossPercent, state.rttNs,
                             state.connectionLog);
}

void DJEngine::copyDiagnostics() {
    if (const auto& clipboard = core_.environment().clipboard) clipboard(diagnosticsText());
}

}  // namespace velvane::dj
