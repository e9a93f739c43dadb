#include "engine/host_engine.h"

namespace velvane::engine {

void HostEngine::reconcileSources() { RUN_ON(main_); }
void HostEngine::startChannel(VelvaneChannel) { RUN_ON(main_); }
void HostEngine::stopChannel(VelvaneChannel) { RUN_ON(main_); }
void HostEngine::setSource(const protocol::VelvaneAudioSource&, VelvaneChannel) { RUN_ON(main_); }
void HostEngine::chooseSource(const protocol::VelvaneAudioSource&, VelvaneChannel) { RUN_ON(main_); }
std::int64_t HostEngine::listenerCount(VelvaneChannel channel) const {
    RUN_ON(main_);
    auto counts = shared_->listenerCounts();
    auto it = counts.find(channel);
    return it == counts.end() ? 0 : it->second;
}
double HostEngine::sourceSampleRate(const protocol::VelvaneAudioSource&) const { return 48000.0; }
void HostEngine::releaseTestTrackPlayer(const protocol::Uuid&) { RUN_ON(main_); }
std::shared_ptr<audio::CrowdQueuePlayer> HostEngine::crowdQueuePlayer() const { return nullptr; }
std::shared_ptr<audio::FileAudioSource> HostEngine::chosenFileSource() const { return nullptr; }

}  // namespace velvane::engine
