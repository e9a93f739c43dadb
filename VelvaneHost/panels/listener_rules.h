#pragma once
// The texts and figures of the listener views shared by the host's channel page and the DJ
// booth: the attendance circles with their listen dot, and the listener grid with its guest
// cards. Pure functions, safe on any thread; the QML singleton ListenerTexts hands them to the
// views.

#include "engine/guest_info.h"
#include "panels/link_panel_text.h"
#include "protocol/channel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velvane::panels {

// --- Attendance circles ---

// The spoken name of one circle: "<count> on <CHANNEL>", then, when the circles are clickable,
// "current channel" for the selected one or "show <CHANNEL>" for the others, then "listening in
// headphones" for the monitored one, joined with ", ".
[[nodiscard]] std::string attendanceAccessibilityLabel(protocol::VelvaneChannel channel, long long count,
                                                       bool selected, bool monitored, bool clickable);
// The hover help of a clickable circle: "Show RED".
[[nodiscard]] std::string attendanceHelp(protocol::VelvaneChannel channel);

// The listen dot's pulse phase p = 0.5 + 0.5 sin(4.2 s), s in seconds since 1 January 2001
// 00:00:00 UTC; `unixMs` is the wall time in milliseconds since 1970. Under reduce motion the
// dot stands still: p is 1.
[[nodiscard]] double listenPulse(double unixMs, bool reduceMotion) noexcept;
// The dot's scale (0.78 + 0.28 p) and opacity (0.7 + 0.3 p); both 1 under reduce motion.
struct ListenDotLook {
    double scale = 1;
    double opacity = 1;
};
[[nodiscard]] ListenDotLook listenDotLook(double unixMs, bool reduceMotion) noexcept;

// --- Listener grid and guest card ---

// "good", "fair", "poor": how the window's models hand a guest's sync quality to the card.
[[nodiscard]] std::string_view syncQualityName(engine::GuestSyncQuality quality) noexcept;
[[nodiscard]] std::optional<engine::GuestSyncQuality> syncQualityFromName(std::string_view name) noexcept;
// The card's dot: good the bright green, fair the yellow, poor the bright red.
[[nodiscard]] Rgb syncQualityColour(engine::GuestSyncQuality quality) noexcept;

// The card's spoken name: "<name>, Good".
[[nodiscard]] std::string guestCardAccessibleName(std::string_view name, engine::GuestSyncQuality quality);
inline constexpr std::string_view kGuestCardHint = "Shows mute, resync, kick, and app version";

// The back's mute button: "Mute" at opacity 1 for a guest who hears the channel, "Unmute" at
// 0.55 for a muted one.
struct MuteButtonLook {
    std::string_view label;
    double opacity = 1;
};
[[nodiscard]] MuteButtonLook guestMuteButton(bool muted) noexcept;

// The grid's flipped card after a click on the card of `guest`: that card, unless it was the
// flipped one, which turns back (so at most one card shows its back).
[[nodiscard]] std::optional<std::string> toggledFlippedGuest(const std::optional<std::string>& flipped,
                                                             std::string_view guest);

// "Resync everyone": shown only with an action and at least one guest; at 0.75 while it may be
// pressed, else at 0.35 and disabled.
[[nodiscard]] bool showsResyncEveryone(bool hasAction, long long guestCount) noexcept;
[[nodiscard]] double resyncEveryoneOpacity(bool enabled) noexcept;
// "Waiting for listeners…" at 0.55 while the channel streams, else 0.4.
[[nodiscard]] double waitingLineOpacity(bool live) noexcept;

// Where a listener grid stands. The host's channel page lists its listeners in a box that stops
// at 176 points and scrolls; the DJ booth's section is a card of its own (black 0.12, corner
// radius 16, padding 12, 8 between its rows) whose grid grows with the listeners, as the host
// sends at most a datagram's worth of rows (never more than 255).
enum class ListenerSection : std::uint8_t { channelPage, booth };
struct ListenerSectionLook {
    bool headerInCaption2 = true;      // "ON THIS CHANNEL" in caption 2, else caption
    double headerTracking = 1.2;
    double headerOpacity = 0.5;
    double waitingOpacity = 0.55;      // "Waiting for listeners…"
    std::optional<double> maxListHeight;  // none: the grid grows with its rows
    double rowSpacing = 6;             // between the header, the grid and the waiting line
    friend bool operator==(const ListenerSectionLook&, const ListenerSectionLook&) = default;
};
// The booth's waiting line is 0.45 whether or not the DJ streams.
[[nodiscard]] ListenerSectionLook listenerSectionLook(ListenerSection section, bool live) noexcept;

// "RED listeners": the grid's accessible container name.
[[nodiscard]] std::string listenersContainerName(protocol::VelvaneChannel channel);

// How many columns the adaptive grid lays out in `width` points: as many of at least 108
// points with 6 between them as fit, at least 1.
[[nodiscard]] int listenerGridColumns(double width) noexcept;

}  // namespace velvane::panels
