#pragma once
// DJRelay: one remote DJ's reassembled frame onto its channel. Its channel timelines
// (HostDJTimelines, following the seat map the main queue publishes) re-time the frame; the
// relay sends it to the channel's guests exactly as the DJ encoded it, and decodes it (Opus)
// only so the channel's spectrum and the headphone monitor can hear it.
//
// Owning queue: the engine's audio queue ("…host.audio"). Every method but the constructor
// and oversizedDrops runs there; the timelines and the Opus decoders (one per DJ channel, made
// on the first Opus frame of that channel) are created, used and dropped only there.
//
// Locks: the audio snapshot's lock is taken only to copy the buffer delay, the DJ boards'
// locks only inside the timelines (to copy the seat map pointer and publish when the DJ was
// heard). They are never nested and none is held across a send, a decode or the local feed.
//
// The DJ channels' grid moves and frames dropped as too early or too late go into the network
// core's per-channel timeline counts, like the host's own channels'.
//
// Errors: none reported. A frame from an unknown, unseated or paused DJ changes nothing; a
// payload above kMaxPayloadBytes is dropped before the timelines see it (it would fragment into
// every guest's datagrams); an Opus packet that does not decode is still sent, only the
// spectrum and the monitor miss it.

#include "audio/core/opus_decoder.h"
#include "dj/host/host_dj_timelines.h"
#include "engine/engine_shared.h"
#include "platform/sequence_checker.h"
#include "platform/task_queue.h"
#include "protocol/audio_packet.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace velvane::engine {

// What relaying one frame did, for the caller's first-audio step.
struct DJRelayOutcome {
    VelvaneChannel channel = VelvaneChannel::red;
    std::uint32_t sequence = 0;
    // The main queue knew of this run of the DJ's audio (see HostDJTimelines::Retimed); false
    // asks for djAudioStarted.
    bool wasLive = false;
};

class DJRelay {
public:
    // The host's own encoder never makes a larger packet; neither may a DJ.
    static constexpr std::size_t kMaxPayloadBytes = 4000;

    // Where the decoded (or PCM) frame goes for local listening: the channel, 3840 bytes of
    // 48 kHz stereo PCM16, the relayed presentation time (host ns) and sequence.
    using LocalFeed = std::function<void(VelvaneChannel channel, std::span<const std::uint8_t> pcm,
                                         std::uint64_t presentationNs, std::uint32_t sequence)>;

    DJRelay(platform::TaskQueue& audioQueue, std::shared_ptr<EngineShared> shared);
    DJRelay(const DJRelay&) = delete;
    DJRelay& operator=(const DJRelay&) = delete;

    // Audio queue. None when nothing was sent.
    std::optional<DJRelayOutcome> relay(const protocol::Uuid& dj, protocol::VelvaneAudioFrame&& frame,
                                        const LocalFeed& feed);
    // Audio queue: the channel's next Opus frame makes a fresh decoder.
    void dropDecoder(VelvaneChannel channel);

    // Audio queue (tests and diagnostics).
    [[nodiscard]] bool hasDecoder(VelvaneChannel channel) const;
    [[nodiscard]] dj::HostDJTimelines& timelines() { return timelines_; }
    // Any thread: frames refused for their size since construction.
    [[nodiscard]] std::uint64_t oversizedDrops() const noexcept { return oversized_.load(); }

private:
    // Hands the timelines' grid moves and dropped frames to the channels' send metrics.
    void noteTimelines() VELVANE_REQUIRES(audio_);

    platform::TaskQueue& audio_;
    const std::shared_ptr<EngineShared> shared_;
    dj::HostDJTimelines timelines_;
    std::array<std::unique_ptr<audio::OpusDecoder>, 3> decoders_ VELVANE_GUARDED_BY(audio_);
    std::atomic<std::uint64_t> oversized_{0};
};

}  // namespace velvane::engine
