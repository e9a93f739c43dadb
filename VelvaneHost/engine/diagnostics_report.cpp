/*
 * Turns host state that has already been gathered into the plain text of the diagnostics report.
 * The report function lays out the parts in a fixed order and calls the other functions for the
 * channel, send and sync text. Those return bare fragments, so the caller adds each prefix and
 * line feed. Everything is read from the arguments and nothing is kept between calls.
 */
#include "engine/diagnostics_report.h"

namespace velvane::engine {

std::string_view syncGradeWord(GuestSyncQuality quality) noexcept {
    switch (quality) {
    case GuestSyncQuality::good: return "good";
    case GuestSyncQuality::fair: return "fair";
    case GuestSyncQuality::poor: return "poor";
    }
    // Reached only by a value outside the three enumerators, which then reads as good.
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

std::string diagnosticsSend(const protocol::HostSendMetrics& metrics) {
    std::string text;
    for (auto channel : protocol::kAllChannels) {
        // The channel's raw value is its index in each of the per-channel metrics arrays.
        const auto c = protocol::rawValue(channel);
        if (!text.empty()) text += ", ";
        text += protocol::channelWord(channel);
        text += " skipped=" + std::to_string(metrics.skippedFrames[c]);
        text += " reanchors=" + std::to_string(metrics.reanchors[c]);
        text += " dropped=" + std::to_string(metrics.droppedFrames[c]);
    }
    text += "; refused=" + std::to_string(metrics.sendErrors);
    text += " jobs_dropped=" + std::to_string(metrics.queueDropped);
    text += " unreachable=" + std::to_string(metrics.unreachableReports);
    text += " paused_guests=" + std::to_string(metrics.guestsSkipped);
    return text;
}

std::string diagnosticsReport(const DiagnosticsParts& parts) {
    std::string text = parts.partyLog;
    // The first line feed ends the log's last line and the second makes the empty line; a log that
    // already ends in a line feed gives two empty lines.
    text += "\n";
    text += "\n";
    text += "listener delay " + parts.listenerDelay + "\n";
    text += "channels " + diagnosticsChannels(parts.channels) + "\n";
    text += "send " + diagnosticsSend(parts.send) + "\n";
    text += "sync ";
    text += syncGradeWord(parts.sync);
    text += " drifting=" + std::to_string(parts.drifting) + "\n";
    text += parts.connectionLog;
    return text;
}

}  // namespace velvane::engine
