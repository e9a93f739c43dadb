#include "engine/host_engine.h"

namespace velvane::engine {

void HostEngine::sendFrame(const protocol::VelvaneAudioSource&, std::span<const std::uint8_t>, std::uint64_t) {}
bool HostEngine::monitorHears(VelvaneChannel) const { return false; }
void HostEngine::startSendJitterWatch(const std::string&) {}
void HostEngine::dropOpusEncoders() {}
void HostEngine::dropOpusEncoder(VelvaneChannel) {}

}  // namespace velvane::engine
