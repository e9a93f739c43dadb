/*
 * Turns one captured PCM frame into one djAudio datagram: gate check, gain, spectrum, presentation
 * time, optional Opus, packet, send. The frame is worked on in buffers kept between calls, and the
 * encoder, its failure mark, the sequence and the first-audio mark also last from frame to frame.
 * The reset methods clear different parts of that state, and all of it belongs to the audio queue.
 */
#include "dj/role/dj_send_path.h"

#include "audio/core/pcm_frame.h"
#include "dj/role/dj_rules.h"
#include "platform/sequence_checker.h"
#include "protocol/audio_packet.h"
#include "protocol/message_type.h"
#include "protocol/velvane_message.h"

namespace velvane::dj {
namespace {
constexpr std::size_t kMessageHeaderBytes = 8;
}

DJSendPath::DJSendPath(platform::TaskQueue& audioQueue, const DJSendGate& gate, const ClockSyncEstimator& estimator,
                       audio::PlaybackSpectrum& spectrum, const platform::HostClock& clock, Sender send)
    : queue_(audioQueue),
      gate_(gate),
      estimator_(estimator),
      spectrum_(spectrum),
      clock_(clock),
      send_(std::move(send)),
      pcm_(audio::kPCMFrameBytes),
      writer_(kMessageHeaderBytes + protocol::kAudioPacketFieldBytes + audio::kPCMFrameBytes) {}

std::optional<DJFrameSent> DJSendPath::sendFrame(std::span<const std::uint8_t> pcm, std::uint64_t captureNs,
                                                 bool captureRunning, std::optional<DJBitrateNote>* bitrateNote) {
    RUN_ON(queue_);
    if (!captureRunning || pcm.size() != audio::kPCMFrameBytes) return std::nullopt;
    const DJSendSnapshot snapshot = gate_.read();
    if (!snapshot.channel || !snapshot.active) return std::nullopt;

    // The caller's frame is read-only, while gain and encoding work in place.
    std::copy(pcm.begin(), pcm.end(), pcm_.begin());
    applyGainDb(pcm_, snapshot.gainDb);
    // Counted before the packet is written, so a failed write leaves a gap in the numbers.
    sequence_ += 1;  // wraps at 2^32
    spectrum_.ingest(pcm_, 48000.0);
    const std::uint64_t now = clock_.nowNs();
    const std::int64_t offset = estimator_.offsetAt(static_cast<std::int64_t>(now));
    // With now at 1000 ms, capture at 990 and offset 200, the result is 990 + 200 + 750 = 1940 ms.
    const std::uint64_t presentation = presentationTimeNs(offset, captureNs, now);

    std::span<const std::uint8_t> payload = pcm_;
    protocol::VelvaneCodec codec = protocol::VelvaneCodec::pcm16;
    if (snapshot.codec == protocol::VelvaneCodec::opus) {
        // The failure mark stops a refused rate from being tried, and noted, again on every frame.
        if (!encoder_ && !encoderFailed_) {
            auto usable = usableOpusBitrate(snapshot.bitrate);
            if (usable) {
                auto made = audio::OpusEncoder::make(*usable, true);
                if (made) encoder_ = std::move(*made);
                else usable.reset();  // libopus refused: PCM16 like a refused rate
            }
            encoderFailed_ = !usable;  // a refused rate stays PCM16 until the next configuration
            if (bitrateNote && (!usable || *usable != snapshot.bitrate)) {
                *bitrateNote = DJBitrateNote{snapshot.bitrate, usable};
            }
        }
        if (encoder_) {
            const auto packet = encoder_->encodeInPlace(pcm_);
            // An empty packet sends this one frame as PCM16; the encoder stays for the next.
            if (!packet.empty()) {
                payload = packet;
                codec = protocol::VelvaneCodec::opus;
            }
        }
    }

    writer_.clear();
    protocol::appendMessageHeader(writer_, protocol::VelvaneMessageType::djAudio);
    if (!protocol::writeAudioPacket(writer_, protocol::rawValue(*snapshot.channel), protocol::rawValue(codec),
                                    sequence_, presentation, 0, 1, payload)) {
        return std::nullopt;
    }
    send_(writer_.bytes());

    DJFrameSent sent;
    sent.channel = *snapshot.channel;
    sent.sequence = sequence_;
    sent.presentationNs = presentation;
    sent.codec = codec;
    sent.firstSinceConnect = !loggedFirstAudio_;
    loggedFirstAudio_ = true;
    // Read afresh, since the main queue may have changed the page during the encode.
    sent.needsLiveUI = gate_.needsLiveUI();
    return sent;
}

// Clearing the failure mark gives the new rate its own try; the sequence runs on.
void DJSendPath::dropEncoder() {
    RUN_ON(queue_);
    encoder_.reset();
    encoderFailed_ = false;
}

void DJSendPath::resetEncoderAndSequence() {
    RUN_ON(queue_);
    encoder_.reset();
    encoderFailed_ = false;
    sequence_ = 0;
}

void DJSendPath::resetFirstAudioLog() {
    RUN_ON(queue_);
    loggedFirstAudio_ = false;
}

void DJSendPath::resetAll() {
    RUN_ON(queue_);
    encoder_.reset();
    encoderFailed_ = false;
    sequence_ = 0;
    loggedFirstAudio_ = false;
}

std::uint32_t DJSendPath::sequence() const {
    RUN_ON(queue_);
    return sequence_;
}

}  // namespace velvane::dj
