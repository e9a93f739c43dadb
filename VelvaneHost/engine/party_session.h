#pragma once
// The party's lifecycle and its network side: the current network core, its wiring, start,
// end and teardown, the stream configuration, the click and live modes, and what one party
// keeps (publish status, listening totals). Part of the host engine; owns these fields. It
// hears the core's own events (listener, names, publish status, error: PartyNetworkEvents) and
// tells the areas of the party's turns through the hooks they register (PartyHooks); it asks
// nothing of the engine.
//
// Owning queue: main. Each party gets a fresh core with a new session id: a core that was
// stopped, or whose start failed, is dropped and never started again. The core's stop waits
// on the network queue, never the other way round.
//
// Status texts: the party is said to be "Advertising as …" only once the core reports the
// name published; until then the status says the name is being published, and when it
// cannot be (no DNS-SD daemon, every name refused) it gives the publisher's sentence.

#include "engine/network_wiring.h"
#include "engine/published_state.h"
#include "network/dns_sd_publisher.h"
#include "network/host_network_callbacks.h"
#include "network/host_network_core.h"
#include "platform/clock.h"
#include "platform/sequence_checker.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace velvane::dj {
class HostDJSeats;
}

namespace velvane::engine {

class EngineCore;
class GuestRoster;
class ReactionIntake;

inline constexpr const char* kSetupStatus = "Name tonight\u2019s party";
inline constexpr const char* kLiveModeStatus = "Live audio \u2014 assign a source and start a channel";

// The stream configuration announced for a codec and bit rate: Opus at the bit rate clamped to
// 128000...160000 with FEC, PCM with neither.
[[nodiscard]] protocol::VelvaneStreamConfig streamConfigFor(const ChannelsState& channels);

// What an area does at the party's turns (main queue). An area registers itself once, when it
// is made (PartySession::addHooks); at each turn the session runs the hooks of every area in
// the order they registered. A hook an area does not override does nothing.
// Why every sound stops.
enum class SoundStop : std::uint8_t { partyEnd, newParty, clickTest };

class PartyHooks {
public:
    virtual ~PartyHooks() = default;
    // A party starts, before its new core hears anyone.
    virtual void partyOpening() {}
    // A party starts, its core listening: what the area keeps for one party starts empty.
    virtual void partyStarting() {}
    // A party has started (it is live): last of the start.
    virtual void partyStarted() {}
    // Every sound stops: at a party's end (after the DJs were told), at a new party, and when
    // click mode begins; `why` is which.
    virtual void soundStopping(SoundStop why) { (void)why; }
    // A party ends, after every sound stopped and the party's values were cleared, before its
    // core stops.
    virtual void partyEnding() {}
    // Live audio begins again (click mode ends), before the mode changes.
    virtual void liveModeStarting() {}
    // Live audio has begun: `resumed` are the channels click mode stopped.
    virtual void liveModeStarted(const std::set<VelvaneChannel>& resumed) { (void)resumed; }
};

class PartySession final : public PartyNetworkEvents {
public:
    // `wiring` makes each new core's callbacks; the party's DJs (told of its end) are `djSeats`'
    // and its reaction totals (for the recap) `reactions`'.
    PartySession(EngineCore& core, GuestRoster& roster, dj::HostDJSeats& djSeats, const ReactionIntake& reactions,
                 const NetworkWiring& wiring);
    PartySession(const PartySession&) = delete;
    PartySession& operator=(const PartySession&) = delete;
    ~PartySession() override;

    // Main queue, while the engine is made: `hooks` hears of every turn from now on, after the
    // areas that registered before it.
    void addHooks(PartyHooks& hooks);

    void startParty();
    void newParty();
    void endParty();
    void teardownNetwork();
    void wireNetwork();
    void pushStreamConfig();
    // Click mode stops every sound (soundStopping); live audio ends the click (liveModeStarting)
    // and starts again the channels click mode stopped (liveModeStarted: unless a DJ holds one
    // by then, each through the ordinary start with its source of that moment).
    void setMode(HostMode mode);

    // The status that says where publishing stands, for the current party name.
    [[nodiscard]] std::string advertisingStatus() const;
    // Publishes the discovery status (published_state.h) when it changed: while live, where
    // publishing stands; in setup, whether the DNS-SD daemon answers (asked of the backend, so
    // the engine's timer calls this too).
    void refreshDiscovery();

    void accountListening(platform::WallTime until);
    [[nodiscard]] PartyListeningRecap listeningRecap() const;
    [[nodiscard]] double partyElapsed() const;

    [[nodiscard]] std::shared_ptr<network::HostNetworkCore> core() const {
        RUN_ON(main_);
        return network_;
    }
    [[nodiscard]] bool networkWired() const {
        RUN_ON(main_);
        return networkWired_;
    }

private:
    // The core's events (the wiring posts them to the main queue).
    void handleListen(std::uint16_t port) override;
    void handleAdvertisedName(const std::string& name) override;
    void handlePublishStatus(const network::PublishStatus& status) override;
    // lastError and "Failed to listen: …", whatever the phase.
    void handleNetworkError(const platform::Error& error) override;

    [[nodiscard]] std::shared_ptr<network::HostNetworkCore> makeCore() const;
    void resetPartyState();
    [[nodiscard]] HostPartySummary buildSummary(const std::string& name, double elapsed) const;
    void tellDJsPartyEnded();
    // Runs `hook` of every registered area, in order.
    template <class Hook, class... Args>
    void runHooks(Hook hook, const Args&... args) {
        RUN_ON(main_);
        for (PartyHooks* hooks : hooks_) (hooks->*hook)(args...);
    }

    EngineCore& core_;
    GuestRoster& roster_;
    dj::HostDJSeats& djSeats_;
    const ReactionIntake& reactions_;
    const NetworkWiring& wiring_;
    platform::TaskQueue& main_;
    std::shared_ptr<network::HostNetworkCore> network_ VELVANE_GUARDED_BY(main_);
    bool networkWired_ VELVANE_GUARDED_BY(main_) = false;
    std::optional<network::PublishStatus> publish_ VELVANE_GUARDED_BY(main_);
    std::optional<platform::WallTime> lastListenSample_ VELVANE_GUARDED_BY(main_);
    std::map<VelvaneChannel, double> channelListenSeconds_ VELVANE_GUARDED_BY(main_);
    std::unordered_map<protocol::Uuid, double> guestListenSeconds_ VELVANE_GUARDED_BY(main_);
    // The channels click mode stopped, for live audio to start again; empty at each party.
    std::set<VelvaneChannel> resumeOnLive_ VELVANE_GUARDED_BY(main_);
    std::vector<PartyHooks*> hooks_ VELVANE_GUARDED_BY(main_);
};

}  // namespace velvane::engine
