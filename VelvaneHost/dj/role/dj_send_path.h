#pragma once
// DJSendPath: one step per captured 20 ms frame on the DJ's audio queue
// ("com.corvant.velvane.dj.audio"): gain, spectrum, the estimator's offset, the presentation
// time, Opus at the host's announced bit rate (or PCM16), and one djAudio datagram.
//
// Owning queue: the audio queue; every method but the constructor runs there. It reads the
// send snapshot (DJSendGate) once per frame, the estimator under its own lock, and hands the
// datagram to `send` (the link, which never blocks). It allocates nothing per frame once the
// encoder exists (the encoder is made lazily, once per capture run or stream configuration).
//
// What it reports: sendFrame returns what happened, so the engine can log the first frame
// and switch the page to live on its main queue.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/core/opus_encoder.h"
#include "audio/core/playback_spectrum.h"
#include "dj/role/clock_sync_estimator.h"
#include "dj/role/dj_send_snapshot.h"
#include "platform/clock.h"
#include "platform/task_queue.h"
#include "protocol/wire_writer.h"

namespace velvane::dj {

struct DJFrameSent {
    protocol::VelvaneChannel channel = protocol::VelvaneChannel::red;
    std::uint32_t sequence = 0;
    std::uint64_t presentationNs = 0;
    protocol::VelvaneCodec codec = protocol::VelvaneCodec::pcm16;
    bool firstSinceConnect = false;  // log it once per connect
    bool needsLiveUI = false;        // the page still shows waiting or dropped
};

// Bit-rate decisions the engine logs (the host's figure is outside input).
struct DJBitrateNote {
    std::int64_t announced = 0;
    std::optional<std::int32_t> used;  // none: PCM16 instead
};

class DJSendPath {
public:
    using Sender = std::function<void(std::span<const std::uint8_t> datagram)>;

    DJSendPath(platform::TaskQueue& audioQueue, const DJSendGate& gate, const ClockSyncEstimator& estimator,
               audio::PlaybackSpectrum& spectrum, const platform::HostClock& clock, Sender send);

    // One frame (3840 bytes; others are dropped). Nothing when capture is not running, the
    // snapshot is inactive or has no channel. bitrateNote is set when the announced rate had
    // to be clamped or refused, once per encoder made.
    [[nodiscard]] std::optional<DJFrameSent> sendFrame(std::span<const std::uint8_t> pcm, std::uint64_t captureNs,
                                                       bool captureRunning,
                                                       std::optional<DJBitrateNote>* bitrateNote = nullptr);

    void dropEncoder();            // a new stream configuration: the next Opus frame makes a new one
    void resetEncoderAndSequence();  // capture stopped: fresh encoder, frames from 1 again
    void resetFirstAudioLog();     // every connect and leave
    void resetAll();               // leave: encoder, sequence and first-audio log

    [[nodiscard]] std::uint32_t sequence() const;

private:
    platform::TaskQueue& queue_;
    const DJSendGate& gate_;
    const ClockSyncEstimator& estimator_;
    audio::PlaybackSpectrum& spectrum_;
    const platform::HostClock& clock_;
    Sender send_;

    std::unique_ptr<audio::OpusEncoder> encoder_ VELVANE_GUARDED_BY(queue_);
    bool encoderFailed_ VELVANE_GUARDED_BY(queue_) = false;  // for this configuration: PCM16
    std::uint32_t sequence_ VELVANE_GUARDED_BY(queue_) = 0;
    bool loggedFirstAudio_ VELVANE_GUARDED_BY(queue_) = false;
    std::vector<std::uint8_t> pcm_ VELVANE_GUARDED_BY(queue_);
    protocol::WireWriter writer_ VELVANE_GUARDED_BY(queue_);
};

}  // namespace velvane::dj
