/*
 * Guards the values that main publishes for other queues: the current core, the listener counts
 * and the guest book. Getters return copies or shared owners, so the lock is held only for the
 * copy and a caller may keep using a core or book after it has been replaced.
 */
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

// Pass an empty book, not null, when there are no guests: countedGuest() dereferences it
// unchecked.
void EngineShared::setGuestBook(std::shared_ptr<const GuestAddressBook> book) {
    platform::MutexLock lock(mutex_);
    guestBook_ = std::move(book);
}

std::shared_ptr<const GuestAddressBook> EngineShared::guestBook() const {
    platform::MutexLock lock(mutex_);
    return guestBook_;
}

protocol::Uuid countedGuest(const EngineShared& shared, const protocol::Uuid& id) {
    if (auto counted = shared.guestBook()->countedAs(id)) return *counted;
    if (auto core = shared.core()) {
        // Builds a temporary book over all the core's records, a cost paid only for ids the
        // current book lacks.
        if (auto counted = GuestAddressBook(*core->guestsSnapshot()).countedAs(id)) return *counted;
    }
    return id;
}

}  // namespace velvane::engine
