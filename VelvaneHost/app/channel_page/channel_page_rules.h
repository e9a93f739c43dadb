#pragma once
// The host's channel page as pure values: the caption it sends, the status line under the level
// bars, the headphone monitor button's texts, the sync-tools warning, the crowd reactions of
// the channel, the Crowd Queue rows and when "Resync everyone" may be pressed. Derived from the
// engine's published state and values the engine gives; plain C++, any thread.

#include "dj/host/remote_dj_info.h"
#include "engine/published_state.h"
#include "platform/clock.h"
#include "protocol/channel.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velvane::app {

// --- Caption ---
// What "Send" hands the engine: line feeds, then tabs, become blanks; white space and line
// breaks are trimmed from both ends; the UTF-8 form is cut to at most 48 bytes without splitting
// a character; bytes that are not UTF-8 give the empty text.
[[nodiscard]] std::string cleanedChannelCaption(std::string_view text);
inline constexpr std::size_t kChannelCaptionBytes = 48;
// The channel's caption, the empty text when it has none.
[[nodiscard]] std::string channelCaption(const engine::ChannelsState& channels, protocol::VelvaneChannel channel);

// --- Status line ---
// "Waiting", "Connecting", "Live", "Dropped".
[[nodiscard]] std::string_view djStatusWord(dj::DJLinkStatus status) noexcept;
// The DJ holding the channel as published (the roster entry whose channel it is); none without.
[[nodiscard]] std::optional<dj::RemoteDJInfo> djOnChannel(const engine::DJsState& djs,
                                                          protocol::VelvaneChannel channel);
// "DJ · <name> · <status word>" while a DJ holds the channel (the name as the caller shows it);
// else "Off" when the source is off; else the source's title.
[[nodiscard]] std::string channelStatusLine(const std::optional<std::pair<std::string, dj::DJLinkStatus>>& dj,
                                            bool sourceOff, std::string_view sourceTitle);

// --- Header ---
// The party's name, or "Party" when it is empty.
[[nodiscard]] std::string pageTitle(std::string_view partyName);

struct MonitorButtonTexts {
    bool monitoringThis = false;
    std::optional<protocol::VelvaneChannel> dot;  // the monitored channel, shown when another one is heard
    std::string help;                             // the blocked reason when there is one
    std::string name;
};
[[nodiscard]] MonitorButtonTexts monitorButtonTexts(protocol::VelvaneChannel channel,
                                                    std::optional<protocol::VelvaneChannel> monitored,
                                                    std::optional<std::string_view> blockedReason);

// The sync-tools gear's warning: the room's sync is fair or poor, the party is not advertised,
// or the monitor is heard with no headphone delay measured yet.
[[nodiscard]] bool channelPageSyncWarning(engine::GuestSyncQuality overall, bool isAdvertising, bool hearWhatCrowdHears,
                                          bool delayMeasured) noexcept;

// Listeners on red, green and blue; guests without a channel count nowhere.
[[nodiscard]] std::array<std::int64_t, 3> attendanceCounts(const std::vector<engine::GuestInfo>& guests);

// --- Crowd ---
// The summary's emoji in display order with their count on the channel, those above 0, at
// most `limit` of them.
[[nodiscard]] std::vector<std::pair<std::string, std::int64_t>> channelReactionCells(
    const extras::VelvaneReactionSummary& summary, protocol::VelvaneChannel channel, std::size_t limit = 8);
// The Crowd Queue's now-playing line: "<artist> · <added by>".
[[nodiscard]] std::string crowdQueueNowPlayingLine(std::string_view artist, std::string_view addedBy);
// What the source box shows for the channel's source.
enum class SourceBox { none, crowdQueue, syncCheck };
[[nodiscard]] SourceBox sourceBoxFor(const protocol::VelvaneAudioSource& source) noexcept;
inline constexpr std::string_view kSyncCheckLine = "Click \u00B7 4/4 at 60 BPM";

// --- Resync everyone ---
// May be pressed unless the engine's pause for the channel ends after `now` (host time).
[[nodiscard]] bool resyncEveryoneAllowed(std::optional<platform::HostNanos> pausedUntil,
                                         platform::HostNanos now) noexcept;

}  // namespace velvane::app
