#pragma once
// The party's lifecycle and its network side: the current network core, its wiring, start,
// end and teardown, the stream configuration, the click and live modes, and what one party
// keeps (publish status, listening totals). Part of the host engine; owns these fields.
//
// Owning queue: main. Each party gets a fresh core with a new session id: a core that was
// stopped, or whose start failed, is dropped and never started again. The core's stop waits
// on the network queue, never the other way round.
//
// Status texts: the party is said to be "Advertising as …" only once the core reports the
// name published; until then the status says the name is being published, and when it
// cannot be (no DNS-SD daemon, every name refused) it gives the publisher's sentence.

#include "engine/published_state.h"
#include "network/dns_sd_publisher.h"
#include "network/host_network_callbacks.h"
#include "network/host_network_core.h"
#include "platform/clock.h"
#include "platform/sequence_checker.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

namespace velvane::dj {
class HostDJSeats;
}

namespace velvane::engine {

class EngineCore;
class GuestRoster;
struct ReactionTotals;

inline constexpr const char* kSetupStatus = "Name tonight\u2019s party";
inline constexpr const char* kLiveModeStatus = "Live audio \u2014 assign a source and start a channel";

// The stream configuration announced for a codec and bit rate: Opus at the bit rate clamped to
// 128000...160000 with FEC, PCM with neither.
[[nodiscard]] protocol::VelvaneStreamConfig streamConfigFor(const ChannelsState& channels);

class PartySession {
public:
    // What the session needs of the other parts (main queue).
    class Host {
    public:
        virtual ~Host() = default;
        // The providers and callbacks a new core gets.
        [[nodiscard]] virtual network::HostNetworkCallbacks makeNetworkCallbacks() = 0;
        virtual void refreshNetworkStatus() = 0;
        // The DJ seats (main queue).
        [[nodiscard]] virtual dj::HostDJSeats& djSeats() = 0;
        virtual void stopAllChannels() = 0;
        virtual void startChannel(VelvaneChannel channel) = 0;
        virtual void stopClick() = 0;
        virtual void stopMonitorPlayer() = 0;
        virtual void beginCrowdQueueParty() = 0;
        virtual void endCrowdQueueParty() = 0;
        virtual void publishCrowdQueueSnapshot() = 0;
        // A party starts: the reaction hub and the song requests start empty, and no
        // channel's resync of everyone is paused.
        virtual void resetReactions() = 0;
        virtual void resetSongRequests() = 0;
        virtual void resetResyncPauses() = 0;
        [[nodiscard]] virtual std::shared_ptr<const ReactionTotals> reactionTotals() const = 0;
    };

    PartySession(EngineCore& core, Host& host, GuestRoster& roster);
    PartySession(const PartySession&) = delete;
    PartySession& operator=(const PartySession&) = delete;
    ~PartySession();

    void startParty();
    void newParty();
    void endParty();
    void teardownNetwork();
    void wireNetwork();
    void pushStreamConfig();
    // Click mode stops every channel; live audio starts again those it stopped (unless a DJ
    // holds one by then), each through the ordinary start with its source of that moment.
    void setMode(HostMode mode);
    void stopClick();

    void handleListen(std::uint16_t port);
    void handleAdvertisedName(const std::string& name);
    void handlePublishStatus(const network::PublishStatus& status);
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
    [[nodiscard]] std::shared_ptr<network::HostNetworkCore> makeCore() const;
    void resetPartyState();
    [[nodiscard]] HostPartySummary buildSummary(const std::string& name, double elapsed) const;
    void tellDJsPartyEnded();

    EngineCore& core_;
    Host& host_;
    GuestRoster& roster_;
    platform::TaskQueue& main_;
    std::shared_ptr<network::HostNetworkCore> network_ VELVANE_GUARDED_BY(main_);
    bool networkWired_ VELVANE_GUARDED_BY(main_) = false;
    std::optional<network::PublishStatus> publish_ VELVANE_GUARDED_BY(main_);
    std::optional<platform::WallTime> lastListenSample_ VELVANE_GUARDED_BY(main_);
    std::map<VelvaneChannel, double> channelListenSeconds_ VELVANE_GUARDED_BY(main_);
    std::unordered_map<protocol::Uuid, double> guestListenSeconds_ VELVANE_GUARDED_BY(main_);
    // The channels click mode stopped, for live audio to start again; empty at each party.
    std::set<VelvaneChannel> resumeOnLive_ VELVANE_GUARDED_BY(main_);
};

}  // namespace velvane::engine
