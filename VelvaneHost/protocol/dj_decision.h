#pragma once
// The host's answer to a DJ about its seat: the status and reason bytes of the djDecision
// message, as the host writes them and the DJ role reads them. Readers pass the bytes on as
// they are; the consuming code turns them into these types (a status byte of 0 or 5 and
// above, or a reason byte of 6 and above, gives none).

#include <cstdint>
#include <optional>
#include <string_view>

namespace velvane::protocol {

enum class DJDecisionStatus : std::uint8_t {
    approved = 1,    // seated on the decision's channel
    denied = 2,      // not seated (the reason says why)
    seatEnded = 3,   // the seat is over (the reason says why)
    reassigned = 4,  // moved to the decision's channel
};

// Why a seat was given, refused or ended. The host's DJ seats report their failures with it.
enum class DJDecisionReason : std::uint8_t {
    ok = 0,
    noFreeChannel = 1,
    partyEnded = 2,
    hostDenied = 3,
    takenBack = 4,
    replaced = 5,
};

[[nodiscard]] constexpr std::uint8_t rawValue(DJDecisionStatus status) noexcept {
    return static_cast<std::uint8_t>(status);
}

[[nodiscard]] constexpr std::uint8_t rawValue(DJDecisionReason reason) noexcept {
    return static_cast<std::uint8_t>(reason);
}

// The status for a raw byte 1 to 4; nothing for 0 and 5 and above.
[[nodiscard]] constexpr std::optional<DJDecisionStatus> decisionStatusFromRaw(std::uint8_t raw) noexcept {
    if (raw < 1 || raw > 4) return std::nullopt;
    return static_cast<DJDecisionStatus>(raw);
}

// The reason for a raw byte 0 to 5; nothing for 6 and above.
[[nodiscard]] constexpr std::optional<DJDecisionReason> decisionReasonFromRaw(std::uint8_t raw) noexcept {
    if (raw > 5) return std::nullopt;
    return static_cast<DJDecisionReason>(raw);
}

// "ok", "noFreeChannel", "partyEnded", "hostDenied", "takenBack", "replaced": the words of
// both roles' log lines.
[[nodiscard]] constexpr std::string_view text(DJDecisionReason reason) noexcept {
    switch (reason) {
    case DJDecisionReason::ok: return "ok";
    case DJDecisionReason::noFreeChannel: return "noFreeChannel";
    case DJDecisionReason::partyEnded: return "partyEnded";
    case DJDecisionReason::hostDenied: return "hostDenied";
    case DJDecisionReason::takenBack: return "takenBack";
    case DJDecisionReason::replaced: return "replaced";
    }
    return "ok";
}

}  // namespace velvane::protocol
