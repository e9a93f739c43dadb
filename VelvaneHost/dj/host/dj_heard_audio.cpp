/*
 * Copies a whole set of entries under one lock, so a lookup by DJ and epoch sees a single publish,
 * never a mix of two.
 */
#include "dj/host/dj_heard_audio.h"

namespace velvane::dj {

void DJHeardAudioBoard::publish(const std::array<DJHeardAudio, 3>& heard) noexcept {
    platform::MutexLock lock(mutex_);
    heard_ = heard;
}

std::optional<DJHeardAudio> DJHeardAudioBoard::find(const protocol::Uuid& dj, std::uint64_t audioEpoch) const {
    if (dj.isNil()) return std::nullopt;
    platform::MutexLock lock(mutex_);
    for (const auto& entry : heard_) {
        // A zero time counts as no audio.
        if (entry.dj == dj && entry.audioEpoch == audioEpoch && entry.lastAudioNs != 0) return entry;
    }
    return std::nullopt;
}

}  // namespace velvane::dj
