#include "engine/host_engine.h"

namespace velvane::engine {

void HostEngine::sendFrame(const protocol::VelvaneAudioSource& source, std::span<const std::uint8_t> pcm,
                           std::uint64_t timelineNs) {
    // The source's thread waits here until its frame is sent: a source cannot run ahead of the
    // send path, and two sources' frames are serialised by the audio queue. Inline when
    // already on the audio queue. The task captures two pointers, so it fits the task's own
    // storage and the hop allocates only the queue's bookkeeping.
    struct Frame {
        const protocol::VelvaneAudioSource& source;
        std::span<const std::uint8_t> pcm;
        std::uint64_t timelineNs;
    } const frame{source, pcm, timelineNs};
    queues_.audio.sync([this, &frame] { sendPath_->sendFrame(*this, frame.source, frame.pcm, frame.timelineNs); });
}

bool HostEngine::monitorHears(VelvaneChannel channel) const { return sendPath_->monitorHears(channel); }

void HostEngine::startSendJitterWatch(const std::string& reason) {
    queues_.audio.post(platform::weakly(sendPath_, [reason](SendPath& path) { path.startSendJitterWatch(reason); }));
}

void HostEngine::dropOpusEncoders() {
    queues_.audio.post(platform::weakly(sendPath_, [](SendPath& path) { path.dropOpusEncoders(); }));
}

std::shared_ptr<audio::PlaybackSpectrum> HostEngine::channelSpectrum(VelvaneChannel channel) const {
    return {sendPath_, &sendPath_->spectrum(channel)};
}

// Per-channel encoder drop (channel start and source switch): to be built with the send path.
void HostEngine::dropOpusEncoder(VelvaneChannel channel) {
    queues_.audio.post(platform::weakly(sendPath_, [channel](SendPath& path) { path.dropOpusEncoder(channel); }));
}

void HostEngine::forgetSendTime(VelvaneChannel channel) {
    queues_.audio.post(platform::weakly(sendPath_, [channel](SendPath& path) { path.forgetSendTimes({channel}); }));
}

}  // namespace velvane::engine
