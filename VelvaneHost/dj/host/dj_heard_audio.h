#pragma once
// When each seated DJ's audio last reached the host, as the host's audio queue last published
// it, for the main queue's liveness and staleness checks (it never asks the audio queue).
//
// One writer (HostDJTimelines, on the audio queue, once per DJ frame) and readers on any
// queue. The board keeps a fixed copy of at most three entries (three channels, one DJ each):
// publishing copies them under a short lock and never allocates.

#include <array>
#include <cstdint>
#include <optional>

#include "platform/clock.h"
#include "platform/mutex.h"
#include "protocol/uuid.h"

namespace velvane::dj {

struct DJHeardAudio {
    protocol::Uuid dj;              // nil: an unused entry
    std::uint64_t audioEpoch = 0;   // the seat's audio epoch the audio arrived under (DJSeat)
    std::uint64_t lastAudioNs = 0;  // host time of the DJ's last frame
    platform::WallTime lastAudioAt{};

    friend bool operator==(const DJHeardAudio&, const DJHeardAudio&) = default;
};

class DJHeardAudioBoard {
public:
    DJHeardAudioBoard() = default;
    DJHeardAudioBoard(const DJHeardAudioBoard&) = delete;
    DJHeardAudioBoard& operator=(const DJHeardAudioBoard&) = delete;

    // The writer's queue: every DJ heard since its seat's audio epoch began.
    void publish(const std::array<DJHeardAudio, 3>& heard) noexcept;
    // Any queue: the DJ's entry under that audio epoch; none when no audio of the DJ arrived
    // under it.
    [[nodiscard]] std::optional<DJHeardAudio> find(const protocol::Uuid& dj, std::uint64_t audioEpoch) const;

private:
    mutable platform::Mutex mutex_;
    std::array<DJHeardAudio, 3> heard_ VELVANE_GUARDED_BY(mutex_){};
};

}  // namespace velvane::dj
