#pragma once
// The seats of remote DJs as the host's main queue last published them, for the queues that
// cannot ask the main queue: the audio queue (which channel a DJ frame goes to, and whether
// the DJ's run of audio is already known) and the network queue (a DJ's seat).
//
// A DJSeatMap never changes once published. DJSeatBoard holds the latest one: one writer
// (HostDJSeats, on the main queue) and readers on any queue; its lock is held only to swap or
// copy the pointer, and nothing is called under it.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "dj/host/remote_dj_info.h"
#include "platform/mutex.h"
#include "protocol/channel_mask.h"

namespace velvane::dj {

// A DJ holding a channel.
struct DJSeat {
    Uuid dj;
    bool sendPaused = false;
    // The DJ is live and so is its channel: its frames continue a run the main queue knows of.
    bool live = false;
    // Changes when the host forgets the DJ's audio (an approval): frames heard before no longer
    // count for it.
    std::uint64_t audioEpoch = 0;
    // Grows each time the DJ pauses its sending: its next frame starts the grid again.
    std::uint64_t pauses = 0;

    friend bool operator==(const DJSeat&, const DJSeat&) = default;
};

struct DJSeatMap {
    // Grows with every published change.
    std::uint64_t version = 0;
    // By channel: red, green, blue.
    std::array<std::optional<DJSeat>, 3> seats;
    // By channel: changes when the channel's timeline is to start afresh.
    std::array<std::uint64_t, 3> timelineEpochs{};

    [[nodiscard]] const std::optional<DJSeat>& seat(VelvaneChannel channel) const noexcept {
        return seats[protocol::rawValue(channel)];
    }
    [[nodiscard]] std::optional<VelvaneChannel> channelOf(const Uuid& dj) const noexcept;
    [[nodiscard]] protocol::ChannelMask occupied() const noexcept;
    // The same seats and epochs, whatever the versions.
    [[nodiscard]] bool sameSeats(const DJSeatMap& other) const noexcept {
        return seats == other.seats && timelineEpochs == other.timelineEpochs;
    }
};

class DJSeatBoard {
public:
    DJSeatBoard() = default;
    DJSeatBoard(const DJSeatBoard&) = delete;
    DJSeatBoard& operator=(const DJSeatBoard&) = delete;

    // The owner's queue.
    void publish(std::shared_ptr<const DJSeatMap> map);
    // Any queue: the latest map (an empty one, version 0, before the first publish). Does not
    // allocate.
    [[nodiscard]] std::shared_ptr<const DJSeatMap> load() const;

private:
    mutable platform::Mutex mutex_;
    std::shared_ptr<const DJSeatMap> map_ VELVANE_GUARDED_BY(mutex_) = std::make_shared<const DJSeatMap>();
};

}  // namespace velvane::dj
