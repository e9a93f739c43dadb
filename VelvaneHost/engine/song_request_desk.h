#pragma once
// SongRequestDesk: the host's side of song requests. Guests ask for songs on a channel that
// accepts requests (5 accepted a guest per 300 s, all channels together); the host user and
// the channel's DJ approve, skip or clear them. Every change republishes the list and tells
// guests and DJs the entry's new state (2 copies while live).
//
// Who may do what. A songRequest carries no sender: the core has already dropped a record
// whose id is a registered DJ's unless it came from that DJ's address. So:
//   - a request (action 0) is a guest's: a record with any DJ's id (pending or seated) is
//     ignored;
//   - done, remove, approve and clear (1 to 4) are taken only from a DJ that holds a seat now,
//     so a pending DJ (registered at its address, not yet approved) cannot clear the crowd's
//     requests;
//   - a DJ's done record is told to the phones under the party's session id, as the clear is,
//     so a DJ's id never reaches a guest.
// Refusals go to the guest alone: queueReject reason 10 (too many requests), 11 (the channel
// does not accept requests, or its list already holds the most open requests a channel
// keeps; that refusal is also written to the day log, at most once a second with a count of
// the ones held back). A guest's requests count against the guest the core knows at its
// address (guest_address_book.h), so ids a phone makes up share one limit.
//
// Owning queue: main, which owns the request store too, as are the DJ seats. It sends through
// the party's core (PartySession) and asks the areas for the rest through the three interfaces
// below, each answered by the area named.

#include "extras/local_folder_source.h"
#include "extras/song_request_engine.h"
#include "extras/song_request_item.h"
#include "network/host_network_core.h"
#include "platform/sequence_checker.h"
#include "platform/system_log.h"
#include "protocol/channel.h"
#include "protocol/song_request_wire.h"
#include "protocol/uuid.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velvane::dj {
class HostDJSeats;
}

namespace velvane::engine {

class EngineCore;
class PartySession;

class SongRequestDesk {
public:
    static constexpr std::uint8_t kRejectTooMany = 10;
    static constexpr std::uint8_t kRejectNotAccepting = 11;

    // What the desk asks of the DJ seats (HostSeats; main queue).
    class Seats {
    public:
        virtual ~Seats() = default;
        // A seated DJ's accepting flag changed: the published DJ lists follow.
        virtual void refreshDJLists() = 0;
    };
    // What the desk asks of the channels (HostChannels; main queue).
    class Channels {
    public:
        virtual ~Channels() = default;
        // The request mask changed: the live-channel announcement follows.
        virtual void reannounceChannelsLive() = 0;
    };
    // What the desk asks of the Crowd Queue (HostCrowd; main queue).
    class Crowd {
    public:
        virtual ~Crowd() = default;
        // The Crowd Queue's add of an approved request (posted to its own queue).
        virtual void queueApprovedSong(extras::Song song, const protocol::Uuid& guest, std::string name) = 0;
    };

    SongRequestDesk(EngineCore& core, PartySession& session, dj::HostDJSeats& djSeats, Seats& seats,
                    Channels& channels, Crowd& crowd, std::shared_ptr<extras::LocalFolderSource> library);
    SongRequestDesk(const SongRequestDesk&) = delete;
    SongRequestDesk& operator=(const SongRequestDesk&) = delete;

    void handle(const protocol::SongRequestWire& record);
    void approve(const extras::SongRequestItem& item);
    void skip(const extras::SongRequestItem& item, bool logEvent);
    void setAccepting(bool accepting, protocol::VelvaneChannel channel);
    // Every request of the channel goes; the list is republished and guests and DJs are told
    // the channel was cleared (under the session id), also when it held none.
    void clearChannel(protocol::VelvaneChannel channel);
    void publish();
    void broadcast(const protocol::SongRequestWire& record);
    // A party starts or ends: no request is open and no guest has asked.
    void reset();
    // The open requests (of one channel, or all), in the store's order.
    [[nodiscard]] std::vector<extras::SongRequestItem> items(std::optional<protocol::VelvaneChannel> channel = {}) const;
    // Guests whose requests are counted against their limit now.
    [[nodiscard]] std::size_t trackedGuestCount() const;

private:
    void submitGuestRequest(const protocol::SongRequestWire& record);
    void logListFull(const protocol::Uuid& guest, protocol::VelvaneChannel channel);
    void removeAndTell(const extras::SongRequestItem& item);
    // Registered with the core (seated or pending) or known to the DJ seats.
    [[nodiscard]] bool isAnyDJ(const protocol::Uuid& id) const;
    // Registered with the core and holding a channel in the seats.
    [[nodiscard]] bool isSeatedDJ(const protocol::Uuid& id) const;
    [[nodiscard]] protocol::SongRequestWire sessionRecord(std::uint8_t channel, std::uint8_t action,
                                                          std::uint64_t trackID) const;

    [[nodiscard]] std::shared_ptr<network::HostNetworkCore> network() const;

    EngineCore& core_;
    PartySession& session_;
    dj::HostDJSeats& djSeats_;
    Seats& seats_;
    Channels& channels_;
    Crowd& crowd_;
    platform::TaskQueue& main_;
    const std::shared_ptr<extras::LocalFolderSource> library_;
    platform::RateLimiter listFullLog_;
    extras::SongRequestEngine requests_ VELVANE_GUARDED_BY(main_){main_};
};

}  // namespace velvane::engine
