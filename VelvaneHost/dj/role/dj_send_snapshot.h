#pragma once
// DJSendGate: the only state the DJ's audio queue reads from the rest of the engine, copied
// under one lock. The main queue (and the network queue, after a stream configuration from
// the host) writes it through refresh; the send path reads it once per frame. The lock is
// held only for the copy, never across an encode or a send.

#include <cstdint>
#include <optional>

#include "dj/role/dj_model.h"
#include "platform/mutex.h"
#include "protocol/channel.h"

namespace velvane::dj {

struct DJSendSnapshot {
    std::optional<protocol::VelvaneChannel> channel;
    protocol::VelvaneCodec codec = protocol::VelvaneCodec::opus;
    std::int64_t bitrate = 144000;   // bit/s, as the host announced it (unchecked)
    bool active = false;             // frames may be sent
    bool needsLiveUI = false;        // a sent frame must switch the page to live
    double gainDb = 0.0;

    friend bool operator==(const DJSendSnapshot&, const DJSendSnapshot&) = default;
};

// The snapshot the engine's state gives: active when not paused and the phase is waiting,
// live or dropped; the live switch wanted in waiting and dropped.
[[nodiscard]] DJSendSnapshot makeSendSnapshot(DJPhase phase, bool sendPaused,
                                              std::optional<protocol::VelvaneChannel> channel,
                                              protocol::VelvaneCodec codec, std::int64_t bitrate,
                                              double gainDb) noexcept;

class DJSendGate {
public:
    void refresh(const DJSendSnapshot& snapshot);
    [[nodiscard]] DJSendSnapshot read() const;
    [[nodiscard]] bool needsLiveUI() const;

private:
    mutable platform::Mutex mutex_;
    DJSendSnapshot snapshot_ VELVANE_GUARDED_BY(mutex_);
};

}  // namespace velvane::dj
