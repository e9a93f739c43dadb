/*
 * Passes the calls of the DJ page's two interfaces straight to the DJEngine the port was built
 * with, one engine call for each port call. The port adds no checks, caching or state, so what a
 * call does, and whether it is valid at that moment, is decided in the engine. It holds the engine
 * by reference, so the engine must outlive it. The full engine header is included here alone, and
 * users of the port's header need just the forward declaration.
 */
#include "app/dj_page/dj_page_model_ports.h"

#include "dj/role/dj_engine.h"

namespace velvane::app {

const dj::DJEngineState& DJEnginePort::state() const { return engine_.state(); }
// The raw pointer goes on to the engine and the port keeps no list, so destroying the port
// unregisters nothing: each observer still needs its removeObserver call.
void DJEnginePort::addObserver(dj::DJEngineObserver* observer) { engine_.addObserver(observer); }
void DJEnginePort::removeObserver(dj::DJEngineObserver* observer) { engine_.removeObserver(observer); }
platform::HostNanos DJEnginePort::nowNs() const { return engine_.nowNs(); }
// Read from the same engine as nowNs, so the two values can be compared directly, as
// djEveryoneResyncEnabled does.
std::optional<platform::HostNanos> DJEnginePort::everyoneResyncPauseEndsNs() const {
    return engine_.everyoneResyncPauseEndsNs();
}
std::shared_ptr<audio::PlaybackSpectrum> DJEnginePort::spectrum() const { return engine_.spectrum(); }

void DJEnginePort::start() { engine_.start(); }
void DJEnginePort::stop() { engine_.stop(); }
void DJEnginePort::connect(const dj::DJDiscoveredParty& party, std::int64_t attempt, const std::string& reason) {
    engine_.connect(party, attempt, reason);
}
void DJEnginePort::retry() { engine_.retry(); }
void DJEnginePort::leave(bool notifyHost) { engine_.leave(notifyHost); }
void DJEnginePort::setDisplayName(std::string name) { engine_.setDisplayName(std::move(name)); }
// The value is not clamped here; a caller that wants the page's -12 to +12 range applies
// djClampedGainDb first.
void DJEnginePort::setGainDb(double gainDb) { engine_.setGainDb(gainDb); }
void DJEnginePort::setConfirmLeave(bool showing) { engine_.setConfirmLeave(showing); }
void DJEnginePort::setNowPlayingText(std::string text) { engine_.setNowPlayingText(std::move(text)); }
void DJEnginePort::commitNowPlaying() { engine_.commitNowPlaying(); }
void DJEnginePort::togglePause() { engine_.togglePause(); }
void DJEnginePort::requestChannel(protocol::VelvaneChannel channel) { engine_.requestChannel(channel); }
void DJEnginePort::setAcceptingRequests(bool accepting) { engine_.setAcceptingRequests(accepting); }
void DJEnginePort::approveSongRequest(const extras::SongRequestItem& item) { engine_.approveSongRequest(item); }
void DJEnginePort::skipSongRequest(const extras::SongRequestItem& item) { engine_.skipSongRequest(item); }
void DJEnginePort::clearSongRequests() { engine_.clearSongRequests(); }
void DJEnginePort::toggleGuestMute(const protocol::DJGuestWire& row) { engine_.toggleGuestMute(row); }
void DJEnginePort::kickGuest(const protocol::Uuid& guestID) { engine_.kickGuest(guestID); }
void DJEnginePort::hardResyncGuest(const protocol::Uuid& guestID) { engine_.hardResyncGuest(guestID); }
void DJEnginePort::resyncEveryone() { engine_.resyncEveryone(); }
void DJEnginePort::pruneReactionBubbles() { engine_.pruneReactionBubbles(); }
void DJEnginePort::restartAudio() { engine_.restartAudio(); }
void DJEnginePort::switchToSafeSource() { engine_.switchToSafeSource(); }
void DJEnginePort::recheckPermission() { engine_.recheckPermission(); }
void DJEnginePort::setDidSendUserToSettings() { engine_.setDidSendUserToSettings(); }
void DJEnginePort::copyDiagnostics() { engine_.copyDiagnostics(); }

}  // namespace velvane::app
