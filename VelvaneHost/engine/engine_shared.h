#pragma once
// The part of the engine that closures running off the main queue reach: the clocks, the day
// log, the lock-guarded copies of main-queue values, the audio snapshot, the DJ seat and
// heard-audio boards, the current network core, the listener counts and the guest address
// book. The engines that keep party state (the Crowd Queue, reactions, song requests, the DJ
// seats and relay timelines) are not here: each belongs to the part on its owning queue, and
// other queues post to that part or read what it publishes. Held by shared_ptr; closures hold it
// weakly, so after the engine is gone they find nothing and do nothing. It holds only values
// and locks, so the last reference may drop on any queue.

#include "dj/host/dj_heard_audio.h"
#include "dj/host/dj_seat_map.h"
#include "engine/audio_snapshot.h"
#include "engine/guest_address_book.h"
#include "engine/published_state.h"
#include "network/host_network_core.h"
#include "platform/clock.h"
#include "platform/mutex.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace velvane::engine {

using DayLog = std::function<void(const std::string& line)>;

class EngineShared {
public:
    EngineShared(const platform::HostClock& hostClock, const platform::WallClock& wallClock, DayLog dayLog)
        : hostClock(hostClock), wallClock(wallClock), dayLog(std::move(dayLog)) {}
    EngineShared(const EngineShared&) = delete;
    EngineShared& operator=(const EngineShared&) = delete;

    const platform::HostClock& hostClock;
    const platform::WallClock& wallClock;
    const DayLog dayLog;  // any thread

    const std::shared_ptr<SharedPartyCell> partyCell = std::make_shared<SharedPartyCell>();
    AudioSnapshot audio;
    // The DJ seats as the main queue's HostDJSeats publishes them (read by the audio queue's
    // relay and send path and by the network queue), and when each seated DJ's audio last
    // arrived as the audio queue's HostDJTimelines publishes it (read by the seats).
    dj::DJSeatBoard djSeatBoard;
    dj::DJHeardAudioBoard djHeardAudio;
    // Guest reactions are taken (set on main while a party is live, read on the reactions queue).
    std::atomic<bool> reactionsEnabled{false};

    // The party's core, for senders off the main queue; none between parties.
    void setCore(std::shared_ptr<network::HostNetworkCore> core);
    [[nodiscard]] std::shared_ptr<network::HostNetworkCore> core() const;
    // Guests per channel, refreshed with every roster.
    void setListenerCounts(std::map<VelvaneChannel, std::int64_t> counts);
    [[nodiscard]] std::map<VelvaneChannel, std::int64_t> listenerCounts() const;
    // Which guest each guest counts as, refreshed with every roster; empty between parties.
    void setGuestBook(std::shared_ptr<const GuestAddressBook> book);
    [[nodiscard]] std::shared_ptr<const GuestAddressBook> guestBook() const;

private:
    mutable platform::Mutex mutex_;
    std::shared_ptr<network::HostNetworkCore> core_ VELVANE_GUARDED_BY(mutex_);
    std::map<VelvaneChannel, std::int64_t> listeners_ VELVANE_GUARDED_BY(mutex_);
    std::shared_ptr<const GuestAddressBook> guestBook_ VELVANE_GUARDED_BY(mutex_) =
        std::make_shared<const GuestAddressBook>();
};

// Any queue: the guest `id` counts as, from the current book, else from the core's records,
// else the id itself (a sender the core keeps no guest record for).
[[nodiscard]] protocol::Uuid countedGuest(const EngineShared& shared, const protocol::Uuid& id);

}  // namespace velvane::engine
