/*
 * Maps every guest id to the first id recorded at the same address, in one pass over the records.
 * With A and B at one address and C at another, A and B count as A, and C as C.
 */
#include "engine/guest_address_book.h"

#include "network/socket_address.h"

namespace velvane::engine {

GuestAddressBook::GuestAddressBook(const std::vector<network::HostGuestRecord>& records) {
    std::unordered_map<network::PeerKey, protocol::Uuid, network::PeerKeyHash> firstAt;
    countedAs_.reserve(records.size());
    for (const auto& record : records) {
        // try_emplace leaves an existing entry alone, so record order decides who is first.
        const auto first = firstAt.try_emplace(network::PeerKey::of(record.address), record.id).first;
        countedAs_.try_emplace(record.id, first->second);
    }
}

std::optional<protocol::Uuid> GuestAddressBook::countedAs(const protocol::Uuid& id) const {
    const auto it = countedAs_.find(id);
    if (it == countedAs_.end()) return std::nullopt;
    return it->second;
}

bool GuestAddressBook::counts(const protocol::Uuid& id) const {
    const auto it = countedAs_.find(id);
    return it != countedAs_.end() && it->second == id;
}

}  // namespace velvane::engine
