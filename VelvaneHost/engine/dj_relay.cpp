/*
 * Takes one DJ frame at a time through a size check, re-timing, the send to guests and, if there
 * is a local feed, decoding. The send comes before the decode, so a packet that fails to decode
 * still reaches the guests. Decoders are kept per channel from frame to frame, because Opus
 * decoding carries state from one packet to the next, until dropDecoder discards one.
 */
#include "engine/dj_relay.h"

#include "protocol/channel.h"

namespace velvane::engine {

// The timelines are built from the member shared_, since the parameter has been moved from by
// then. This needs shared_ to be declared before timelines_ and to be non-null.
DJRelay::DJRelay(platform::TaskQueue& audioQueue, std::shared_ptr<EngineShared> shared)
    : audio_(audioQueue),
      shared_(std::move(shared)),
      timelines_(audioQueue, shared_->wallClock, shared_->djSeatBoard, shared_->djHeardAudio) {}

std::optional<DJRelayOutcome> DJRelay::relay(const protocol::Uuid& dj, protocol::VelvaneAudioFrame&& frame,
                                             const LocalFeed& feed) {
    RUN_ON(audio_);
    if (frame.pcm.size() > kMaxPayloadBytes) {
        oversized_.fetch_add(1);
        return std::nullopt;
    }
    const double delayMs = shared_->audio.delayMs();
    const auto nowNs = shared_->hostClock.nowNs();
    auto retimed = timelines_.retime(dj, std::move(frame), nowNs, delayMs);
    // Done before the early return, so the counts are passed on even when this frame is not
    // relayed.
    noteTimelines();
    if (!retimed) return std::nullopt;
    // Points into retimed, which must stay alive and unchanged until the outcome is built.
    const dj::DJRelayFrame* relayed = &retimed->frame;

    if (auto core = shared_->core()) {
        core->sendAudio(relayed->channel, relayed->sequence, relayed->presentationNs, relayed->payload, relayed->codec);
    }

    // Owns the decoded samples that pcm views, so it is declared outside the branches to outlive
    // the feed call.
    std::optional<std::vector<std::uint8_t>> decoded;
    std::span<const std::uint8_t> pcm;
    if (!feed) {
        // Nothing listens locally: no decode.
    } else if (relayed->codec != protocol::rawValue(protocol::VelvaneCodec::opus)) {
        pcm = relayed->payload;
    } else {
        auto& decoder = decoders_[protocol::rawValue(relayed->channel)];
        if (!decoder) {
            // Never refused at 48 kHz stereo; a failure stores nothing and the next frame tries again.
            if (auto made = audio::OpusDecoder::make(48000, 2)) decoder = std::move(*made);
        }
        if (decoder) decoded = decoder->decode(std::span<const std::uint8_t>(relayed->payload), false);
        if (decoded) pcm = *decoded;
    }
    // Empty when there is no feed, no decoder or no decoded result, so the feed is never called
    // without samples.
    if (!pcm.empty()) feed(relayed->channel, pcm, relayed->presentationNs, relayed->sequence);
    return DJRelayOutcome{relayed->channel, relayed->sequence, retimed->wasLive};
}

void DJRelay::noteTimelines() {
    const auto counts = timelines_.takeTimelineCounts();
    for (const auto channel : protocol::kAllChannels) {
        const auto& count = counts[protocol::rawValue(channel)];
        if (count.moves + count.dropped == 0) continue;
        if (const auto core = shared_->core()) core->noteChannelTimeline(channel, {0, count.moves, count.dropped});
    }
}

void DJRelay::dropDecoder(VelvaneChannel channel) {
    RUN_ON(audio_);
    decoders_[protocol::rawValue(channel)].reset();
}

bool DJRelay::hasDecoder(VelvaneChannel channel) const {
    RUN_ON(audio_);
    return decoders_[protocol::rawValue(channel)] != nullptr;
}

}  // namespace velvane::engine
