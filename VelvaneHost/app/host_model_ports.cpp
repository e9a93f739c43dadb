/*
 * Passes the window's calls straight on to one shared host engine. Calls about the party as a
 * whole go to the engine itself, and the rest to its tools, channels or seats. The published state
 * comes back by reference, so a reader sees the engine's own values and not a snapshot.
 */
#include "app/host_model_ports.h"

#include "engine/host_engine.h"

namespace velvane::app {

// Sharing ownership keeps the engine alive as long as the port. The calls below use the pointer
// without a check, so it must not be null.
HostEnginePort::HostEnginePort(std::shared_ptr<engine::HostEngine> engine) : engine_(std::move(engine)) {}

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

double HostEnginePort::partyElapsed() const { return engine_->partyElapsed(); }
void HostEnginePort::setDraftPartyName(std::string name) { engine_->setDraftPartyName(std::move(name)); }
void HostEnginePort::startParty() { engine_->startParty(); }
void HostEnginePort::confirmDJSwap() { engine_->seats().confirmDJSwap(); }
void HostEnginePort::cancelDJSwap() { engine_->seats().cancelDJSwap(); }

}  // namespace velvane::app
