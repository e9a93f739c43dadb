#pragma once
// Published values as the window's properties and roles carry them: texts made safe to draw
// (display_text.h) as QString, and channels as numbers.

#include "protocol/channel.h"
#include "viewmodel/display_text.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velvane::viewmodel {

// A text of the engine or of another device; none gives the empty text.
[[nodiscard]] inline QString shownText(std::string_view text) { return QString::fromStdString(displayText(text)); }
[[nodiscard]] inline QString shownText(const std::string& text) { return shownText(std::string_view(text)); }
[[nodiscard]] inline QString shownText(const std::optional<std::string>& text) {
    return text ? shownText(*text) : QString();
}
// A text of several lines (a log).
[[nodiscard]] inline QString shownLines(std::string_view text) { return QString::fromStdString(displayLines(text)); }
// A text of the window's own (a label, a rule's line, a formatted figure), UTF-8 as it is.
[[nodiscard]] inline QString ownText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
// A name of a guest, a DJ or a party, isolated from the text around it.
[[nodiscard]] inline QString shownName(std::string_view name) { return QString::fromStdString(displayName(name)); }

// A channel: 0 red, 1 green, 2 blue, kNoChannel for none.
inline constexpr int kNoChannel = -1;
[[nodiscard]] constexpr int channelNumber(std::optional<protocol::VelvaneChannel> channel) noexcept {
    return channel ? static_cast<int>(protocol::rawValue(*channel)) : kNoChannel;
}
// The channel a number names; none for kNoChannel or any number that names no channel.
[[nodiscard]] inline std::optional<protocol::VelvaneChannel> channelFromNumber(int number) noexcept {
    if (number < 0 || number > 255) return std::nullopt;
    return protocol::channelFromRaw(static_cast<std::uint8_t>(number));
}

}  // namespace velvane::viewmodel
