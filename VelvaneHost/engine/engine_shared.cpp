#include "engine/engine_shared.h"

namespace velvane::engine {

void EngineShared::setCore(std::shared_ptr<network::HostNetworkCore> core) {
    platform::MutexLock lock(mutex_);
    core_ = std::move(core);
}

std::shared_ptr<network::HostNetworkCore> EngineShared::core() const {
    platform::MutexLock lock(mutex_);
    return core_;
}

void EngineShared::setListenerCounts(std::map<VelvaneChannel, std::int64_t> counts) {
    platform::MutexLock lock(mutex_);
    listeners_ = std::move(counts);
}

std::map<VelvaneChannel, std::int64_t> EngineShared::listenerCounts() const {
    platform::MutexLock lock(mutex_);
    return listeners_;
}

}  // namespace velvane::engine
