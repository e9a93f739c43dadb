#pragma once
// The host's diagnostics report, the text "Copy diagnostics" puts on the clipboard: seven
// parts joined by line feeds, in this order:
//   1. the party-log export text;
//   2. an empty line;
//   3. "listener delay " + the listener-delay line;
//   4. "channels " + "RED=<source title>[*], GREEN=…, BLUE=…" ("*" while streaming);
//   5. "send " + what each channel's phones missed and what the system refused (below);
//   6. "sync " + the room's grade word ("good", "fair", "poor") + " drifting=" + a count;
//   7. the connection log as text.
// The send part, from the send metrics: "RED skipped=<n> reanchors=<n> dropped=<n>, GREEN …,
// BLUE …; refused=<datagrams> jobs_dropped=<n>".
// Pure; safe on any thread.

#include "engine/guest_info.h"
#include "engine/published_state.h"
#include "protocol/host_send_metrics.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace velvane::engine {

struct DiagnosticsParts {
    std::string partyLog;
    std::string listenerDelay;
    std::array<ChannelState, 3> channels = initialChannels();
    protocol::HostSendMetrics send;
    GuestSyncQuality sync = GuestSyncQuality::good;
    std::size_t drifting = 0;
    std::string connectionLog;
};

// "good", "fair", "poor".
[[nodiscard]] std::string_view syncGradeWord(GuestSyncQuality quality) noexcept;
// The fourth part without its "channels " prefix.
[[nodiscard]] std::string diagnosticsChannels(const std::array<ChannelState, 3>& channels);
// The fifth part without its "send " prefix.
[[nodiscard]] std::string diagnosticsSend(const protocol::HostSendMetrics& metrics);
[[nodiscard]] std::string diagnosticsReport(const DiagnosticsParts& parts);

}  // namespace velvane::engine
