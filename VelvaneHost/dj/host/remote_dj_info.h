#pragma once
// The host's view of remote DJs as plain values: one roster entry, its seat status, the
// outcome of a move, a swap awaiting confirmation, one relayed
// frame, and the small rules the host window and the seats share (channel choice, name order,
// picker label, swap prompt, effective monitor channel). Everything here is a value or a pure
// function, safe on any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "protocol/channel.h"
#include "protocol/channel_mask.h"
#include "protocol/dj_decision.h"
#include "protocol/uuid.h"

namespace velvane::dj {

using protocol::Uuid;
using protocol::VelvaneChannel;

// Where a DJ's seat stands.
enum class DJLinkStatus : std::uint8_t {
    pending,  // asked for a seat, holds no channel
    waiting,  // approved; no audio relayed since the approval
    live,     // audio relayed
    dropped,  // audio stopped arriving while live
};

// "pending", "waiting", "live", "dropped".
[[nodiscard]] std::string_view text(DJLinkStatus status) noexcept;

// Why a seat was given, refused or ended (the djDecision message's reason byte). Seat
// operations report their failures with it.
using protocol::DJDecisionReason;
using protocol::decisionReasonFromRaw;

// One DJ in the host's roster. lastHeard is the wall-clock date shown to people; HostDJSeats
// judges staleness on its own monotonic reading, never on this date.
struct RemoteDJInfo {
    Uuid id;
    std::string name;  // cleaned DJ display name, at most 32 UTF-8 bytes
    std::optional<VelvaneChannel> channel;
    DJLinkStatus status = DJLinkStatus::pending;
    platform::WallTime lastHeard{};
    bool sendPaused = false;
    std::optional<VelvaneChannel> requestedChannel;  // another channel it asked to move to
    std::string nowPlaying;                          // at most 48 UTF-8 bytes
    bool acceptingRequests = false;

    // The name alone without a channel; else name, " · " and "Red", "Green" or "Blue".
    [[nodiscard]] std::string pickerLabel() const;

    friend bool operator==(const RemoteDJInfo&, const RemoteDJInfo&) = default;
};

// What a reassign did.
struct DJReassignOutcome {
    enum class Kind : std::uint8_t { moved, swapped };
    Kind kind = Kind::moved;
    VelvaneChannel from = VelvaneChannel::red;  // swapped: the mover's old channel
    VelvaneChannel to = VelvaneChannel::red;    // moved: the channel held now; swapped: the mover's new one
    Uuid otherID;                               // swapped: the DJ that moved the other way

    [[nodiscard]] static DJReassignOutcome moved(VelvaneChannel channel) { return {Kind::moved, channel, channel, {}}; }
    [[nodiscard]] static DJReassignOutcome swapped(VelvaneChannel from, VelvaneChannel to, const Uuid& other) {
        return {Kind::swapped, from, to, other};
    }
    friend bool operator==(const DJReassignOutcome&, const DJReassignOutcome&) = default;
};

// A swap waiting for the host user's confirmation.
struct DJSwapProposal {
    Uuid movingID;
    std::string movingName;
    VelvaneChannel from = VelvaneChannel::red;
    Uuid occupantID;
    std::string occupantName;
    VelvaneChannel to = VelvaneChannel::red;

    // "Swap <moving> and <occupant> between <From> and <To>?" with "Red", "Green", "Blue".
    [[nodiscard]] std::string prompt() const;
    friend bool operator==(const DJSwapProposal&, const DJSwapProposal&) = default;
};

// One DJ frame re-timed onto its channel, ready for the fan-out.
struct DJRelayFrame {
    VelvaneChannel channel = VelvaneChannel::red;
    std::uint32_t sequence = 0;
    std::uint64_t presentationNs = 0;  // host time
    std::vector<std::uint8_t> payload;
    std::uint8_t codec = 0;  // VelvaneCodec raw value

    friend bool operator==(const DJRelayFrame&, const DJRelayFrame&) = default;
};

// The preferred channel when given and not occupied, else the first free of red, green, blue,
// else none.
[[nodiscard]] std::optional<VelvaneChannel> pickFreeChannel(protocol::ChannelMask occupied,
                                                            std::optional<VelvaneChannel> preferred) noexcept;

// The mask of the given channels.
[[nodiscard]] protocol::ChannelMask makeChannelSet(const std::vector<VelvaneChannel>& channels) noexcept;

// Sorts by name, case-insensitively in the user's locale (collation at secondary strength:
// accents count, case does not). Stable.
void sortRemoteDJsByName(std::vector<RemoteDJInfo>& djs);

// The channel the headphone monitor plays: none when not hearing what the crowd hears; with
// a non-zero solo mask the lowest of its bits 0, 1, 2 (none when none of them is set); else
// the monitor channel.
[[nodiscard]] std::optional<VelvaneChannel> effectiveMonitorChannel(bool hearWhatCrowdHears,
                                                                    std::optional<VelvaneChannel> monitorChannel,
                                                                    std::uint8_t soloMask) noexcept;

}  // namespace velvane::dj
