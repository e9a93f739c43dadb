/*
 * Looks up and prunes kick dates through the one isRecent test, so an entry exactly 180 s old
 * neither blocks nor stays.
 */
#include "protocol/guest_kick_cooldown.h"

#include <iterator>

namespace velvane::protocol {

bool GuestKickCooldown::isCoolingDown(const Uuid& guestID, Date now) const {
    auto it = kickedAt_.find(guestID);
    return it != kickedAt_.end() && isRecent(it->second, now);
}

void GuestKickCooldown::pruneExpired(Date now) {
    std::erase_if(kickedAt_, [now](const auto& entry) { return !isRecent(entry.second, now); });
}

}  // namespace velvane::protocol
