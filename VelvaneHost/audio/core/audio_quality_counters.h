#pragma once
// AudioQualityCounters: a guest's seven playback counters, as its reported statistics carry
// them, and the one-line text the host window shows for them.

#include "protocol/playback_counters.h"

#include <string>

namespace velvane::audio {

struct AudioQualityCounters : protocol::PlaybackCounters {
    bool operator==(const AudioQualityCounters&) const = default;

    // The counters in decimal, each followed by its letter, separated by one blank:
    // "1200p 3c 0l 1d 0u 2Δ 0s" (p played, c concealed, l late, d dropped, u underruns,
    // Δ drift corrections, s render stalls). UTF-8.
    [[nodiscard]] std::string summary() const;
};

}  // namespace velvane::audio
