// DJSending: the frame hop and the send path.

#include "dj/role/dj_sending.h"

#include <string>
#include <utility>

namespace velvane::dj {

using network::ConnectionLogStage;

DJSending::DJSending(DJEngineCore& core, GuestNetworkLink& link)
    : core_(core),
      audio_(core.audioQueue()),
      sendPath_(audio_, core.gate(), core.estimator(), *core.spectrum(), core.clock(),
                [&link](std::span<const std::uint8_t> datagram) { link.send(datagram); }),
      frameHop_(std::make_shared<DJFrameHop>(
          [this](std::span<const std::uint8_t> frame, std::uint64_t captureNs) { sendFrame(frame, captureNs); })) {}

void DJSending::attach(const DJCaptureControl& capture) { capture_ = &capture; }

audio::PCMFrameCallback DJSending::frameSink() {
    // The device's thread: copy the frame into a fixed slot and wake the audio queue when no
    // drain is on its way; nothing else is touched here and nothing is allocated. The sink
    // holds the hop and the queue (which outlives the engine), not this object: a device may
    // deliver one last frame after its stop returned, when this object may be gone.
    return [hop = frameHop_, &audio = audio_](std::span<const std::uint8_t> frame, std::uint64_t captureNs) {
        if (hop->push(frame, captureNs)) audio.post(hop->drainTask());
    };
}

void DJSending::connecting() {
    audio_.post(core_.wrap([this] { sendPath_.resetFirstAudioLog(); }));
}

void DJSending::captureRunBegins() {
    audio_.post(core_.wrap([this] { sendPath_.resetEncoderAndSequence(); }));
}

void DJSending::streamFormatChanged() {
    audio_.post(core_.wrap([this] { sendPath_.dropEncoder(); }));
}

void DJSending::left() {
    audio_.post(core_.wrap([this] { sendPath_.resetAll(); }));
}

void DJSending::close() {
    // Drains already posted find the hop closed; the last task on the audio queue holds it too.
    // The hop stays here as well: a device's last delivery may still be on its way.
    frameHop_->close();
    audio_.post([hop = frameHop_] {});
}

void DJSending::sendFrame(std::span<const std::uint8_t> frame, std::uint64_t captureNs) {
    RUN_ON(audio_);
    const auto sent = sendPath_.sendFrame(frame, captureNs, capture_ && capture_->runningForAudio());
    if (!sent) return;
    if (sent->firstSinceConnect) {
        core_.logConnection(ConnectionLogStage::firstAudio,
                            "sent channel=" + std::string(protocol::channelWord(sent->channel)) +
                                " seq=" + std::to_string(sent->sequence));
    }
    if (sent->needsLiveUI) {
        core_.postToMain([this] {
            RUN_ON(core_.mainQueue());
            core_.role().frameSent();
            core_.publishRole();
        });
    }
}

}  // namespace velvane::dj
