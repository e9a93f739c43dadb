#pragma once
// Which guest a guest's message counts for. Guest ids come from message bodies, and the core
// lets one address introduce several of them, so song requests, Crowd Queue messages and
// votes count for the guest the core knows at the sender's address: the first of the party's
// guests heard from there, in the core's order. Every other id at that address counts as that
// guest.
//
// A book is an immutable picture of the core's records, made on the main queue at each roster
// change and read from any queue (EngineShared keeps the current one). An id the book does not
// know yet (its record is younger than the last roster) is looked up in the core's own
// records, which are current for every id the core has taken a message from.

#include "network/host_guest_record.h"
#include "protocol/uuid.h"

#include <optional>
#include <unordered_map>
#include <vector>

namespace velvane::engine {


class GuestAddressBook {
public:
    GuestAddressBook() = default;
    explicit GuestAddressBook(const std::vector<network::HostGuestRecord>& records);

    // The guest `id` counts as; none when the book does not know the id.
    [[nodiscard]] std::optional<protocol::Uuid> countedAs(const protocol::Uuid& id) const;
    // Whether `id` is a guest of the book that counts for its address (the first one there).
    [[nodiscard]] bool counts(const protocol::Uuid& id) const;

private:
    std::unordered_map<protocol::Uuid, protocol::Uuid> countedAs_;
};

}  // namespace velvane::engine
