#include "engine/diagnostics_report.h"

namespace velvane::engine {

std::string_view syncGradeWord(GuestSyncQuality quality) noexcept {
    switch (quality) {
    case GuestSyncQuality::good: return "good";
    case GuestSyncQuality::fair: return "fair";
    case GuestSyncQuality::poor: return "poor";
    }
    return "good";
}

std::string diagnosticsChannels(const std::array<ChannelState, 3>& channels) {
    std::string text;
    for (const auto& channel : channels) {
        if (!text.empty()) text += ", ";
        text += protocol::channelWord(channel.channel);
        text += "=";
        text += channel.source.title();
        if (channel.isStreaming) text += "*";
    }
    return text;
}

std::string diagnosticsReport(const DiagnosticsParts& parts) {
    std::string text = parts.partyLog;
    text += "\n";
    text += "\n";
    text += "listener delay " + parts.listenerDelay + "\n";
    text += "channels " + diagnosticsChannels(parts.channels) + "\n";
    text += "sync ";
    text += syncGradeWord(parts.sync);
    text += " drifting=" + std::to_string(parts.drifting) + "\n";
    text += parts.connectionLog;
    return text;
}

}  // namespace velvane::engine
