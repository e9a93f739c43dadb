#pragma once
// The DJ role's published model: the role states, a party found on the network, and the
// values the DJ page shows, as plain values. DJEngine (dj_engine.h) owns one DJEngineState on
// its main queue and replaces fields there only; observers are told which group changed.
//
// Everything here is a plain value or a pure function, safe on any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dj/role/guest_network_link.h"
#include "extras/reaction_summary.h"
#include "extras/song_request_item.h"
#include "network/connection_log.h"
#include "network/network_link.h"
#include "protocol/channel.h"
#include "protocol/dj_wire.h"
#include "protocol/reaction_wire.h"

namespace velvane::dj {

enum class DJPhase : std::uint8_t { browse, requesting, waiting, live, dropped, denied, kicked };

// "browse", "requesting", ... "kicked".
[[nodiscard]] std::string_view rawValue(DJPhase phase) noexcept;
// The phase whose raw value is exactly text; none otherwise.
[[nodiscard]] std::optional<DJPhase> djPhaseFromRaw(std::string_view text) noexcept;

// One party found by DNS-SD. Its identity in lists is the name alone; two records are equal
// only when the endpoint is equal too.
struct DJDiscoveredParty {
    std::string name;
    DJLinkEndpoint endpoint;

    [[nodiscard]] const std::string& id() const noexcept { return name; }
    friend bool operator==(const DJDiscoveredParty& a, const DJDiscoveredParty& b) {
        return a.name == b.name && a.endpoint.host == b.endpoint.host && a.endpoint.port == b.endpoint.port;
    }
};

// The status texts the engine sets; the channel forms are built by onChannelStatus and
// startingCaptureStatus.
namespace djstatus {
inline constexpr std::string_view kInitial = "Find a party";
inline constexpr std::string_view kFindParty = "Find a party on this Wi-Fi";
inline constexpr std::string_view kAsking = "Asking to DJ…";
inline constexpr std::string_view kWaitingApproval = "Waiting for the host to approve…";
inline constexpr std::string_view kCouldNotReach = "Couldn’t reach the host";
inline constexpr std::string_view kHostStoppedAnswering = "The host stopped answering";
inline constexpr std::string_view kHostRestarted = "The host restarted";
inline constexpr std::string_view kCaptureStopped = "Sound capture stopped — trying again…";
inline constexpr std::string_view kChannelDropped = "Channel dropped — keep playing, it will recover";
inline constexpr std::string_view kApproved = "Approved";
inline constexpr std::string_view kNoFreeChannel = "No free channel right now";
inline constexpr std::string_view kHostDidNotApprove = "The host didn’t approve";
inline constexpr std::string_view kTakenBack = "The host took this channel back";
inline constexpr std::string_view kSeatEnded = "The host ended this DJ seat";
inline constexpr std::string_view kPaused = "Send paused — guests see this channel idle";
inline constexpr std::string_view kCouldNotCapture = "Couldn’t capture system audio";
inline constexpr std::string_view kNoTestAudio = "Set a test audio file in Settings first";
inline constexpr std::string_view kSafeSourceFailed = "Couldn’t switch to a safe source";
inline constexpr std::string_view kSafeSource = "Safe source";
inline constexpr std::string_view kSafeSourceRestarted = "Safe source restarted";
}  // namespace djstatus

// "On RED" (GREEN, BLUE).
[[nodiscard]] std::string onChannelStatus(protocol::VelvaneChannel channel);
// "On RED — starting capture", or "Approved" without a channel.
[[nodiscard]] std::string startingCaptureStatus(std::optional<protocol::VelvaneChannel> channel);

// Which part of the published state changed, for observers.
enum class DJStateGroup : std::uint8_t {
    role,        // phase, status, channel, connected, lastError, retryingCopy, connectAttempt, partyName, displayName, confirmLeave
    parties,     // parties
    crowd,       // listeners, crowdListeners, reactions, reactionOrder, reactionBubbles, channelGuests
    controls,    // sendPaused, gainDb, nowPlayingText, acceptingRequests
    requests,    // songRequests
    link,        // rttNs, packetLossPercent, networkStatus, connectionHint
    capture,     // permissionMissing, permissionNeedsRelaunch, recordingAdvice, captureAlert
    connectionLog,
};

// The DJ page's view of the engine. Read and written on the engine's main queue only.
struct DJEngineState {
    DJPhase phase = DJPhase::browse;
    std::vector<DJDiscoveredParty> parties;  // sorted by name
    std::string displayName;
    std::string partyName;
    std::optional<protocol::VelvaneChannel> channel;
    std::int64_t listeners = 0;
    protocol::VelvaneCrowdSnapshot crowdListeners;
    std::vector<protocol::VelvaneReactionCount> reactions;
    std::vector<std::string> reactionOrder;
    std::vector<extras::HostReactionBubble> reactionBubbles;  // at most 12
    bool sendPaused = false;
    double gainDb = 0.0;  // applied clamped to -12...+12
    std::string nowPlayingText;
    std::uint64_t rttNs = 0;
    double packetLossPercent = 0.0;
    bool connected = false;
    bool permissionMissing = false;
    bool permissionNeedsRelaunch = false;
    // What the user can do to let this computer's sound be recorded (start the sound server,
    // connect an output), the same advice the host shows; empty once capture starts or access
    // is granted.
    std::string recordingAdvice;
    std::optional<std::string> lastError;
    std::optional<std::string> captureAlert;
    std::string status{djstatus::kInitial};
    bool confirmLeave = false;
    network::ConnectionLogState connectionLog;
    network::NetworkLinkDisplay networkStatus;
    std::int64_t connectAttempt = 0;
    std::string connectionHint;
    std::string retryingCopy;
    bool acceptingRequests = false;
    std::vector<extras::SongRequestItem> songRequests;
    std::vector<protocol::DJGuestWire> channelGuests;
};

class DJEngineObserver {
public:
    virtual ~DJEngineObserver() = default;
    // On the engine's main queue, after the group's fields changed.
    virtual void djStateChanged(DJStateGroup group) = 0;
};

}  // namespace velvane::dj
