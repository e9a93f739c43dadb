/*
 * Derives from the engine's state what the audio queue may send, and hands it across threads as a
 * whole copy under one lock.
 */
#include "dj/role/dj_send_snapshot.h"

namespace velvane::dj {

DJSendSnapshot makeSendSnapshot(DJPhase phase, bool sendPaused, std::optional<protocol::VelvaneChannel> channel,
                                protocol::VelvaneCodec codec, std::int64_t bitrate, double gainDb) noexcept {
    // Waiting and dropped must let frames through: a sent frame is what makes DJSending report
    // frameSent to the role. Requiring live here would block that switch.
    const bool sendingPhase = phase == DJPhase::waiting || phase == DJPhase::live || phase == DJPhase::dropped;
    DJSendSnapshot snapshot;
    snapshot.channel = channel;
    snapshot.codec = codec;
    snapshot.bitrate = bitrate;
    snapshot.gainDb = gainDb;
    snapshot.active = !sendPaused && sendingPhase;
    snapshot.needsLiveUI = phase == DJPhase::waiting || phase == DJPhase::dropped;
    return snapshot;
}

void DJSendGate::refresh(const DJSendSnapshot& snapshot) {
    platform::MutexLock lock(mutex_);
    snapshot_ = snapshot;
}

DJSendSnapshot DJSendGate::read() const {
    platform::MutexLock lock(mutex_);
    return snapshot_;
}

bool DJSendGate::needsLiveUI() const {
    platform::MutexLock lock(mutex_);
    return snapshot_.needsLiveUI;
}

}  // namespace velvane::dj
