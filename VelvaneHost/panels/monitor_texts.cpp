/*
 * Builds the monitor buttons' texts by joining a verb chosen from the button's state, the
 * channel's word and, for mute and solo help, a closing note. The names go through named() and the
 * longer helps through monitorOnlyHelp(). Both join their pieces without adding separators, so the
 * spaces belong to the pieces.
 */
#include "panels/monitor_texts.h"

namespace velvane::panels {
namespace {

// Needs its space at both ends: "Mute " + "RED" + this + kMonitorOnly would otherwise run words
// together.
constexpr std::string_view kHeadphones = " in your headphones. ";

// "<verb><CH><middle>Monitor only, guests unaffected".
std::string monitorOnlyHelp(std::string_view verb, VelvaneChannel channel, std::string_view middle) {
    std::string text(verb);
    text += protocol::channelWord(channel);
    text += middle;
    text += kMonitorOnly;
    return text;
}

std::string named(std::string_view prefix, VelvaneChannel channel) {
    return std::string(prefix) + std::string(protocol::channelWord(channel));
}

}  // namespace

std::string monitorButtonHelp(VelvaneChannel channel, bool active, std::optional<std::string_view> blockedReason) {
    // A present reason wins whatever `active` says. Without one, the help is the same text as the
    // button's name.
    if (blockedReason) return std::string(*blockedReason);
    return monitorButtonName(channel, active);
}

std::string monitorButtonName(VelvaneChannel channel, bool active) {
    return named(active ? "Stop monitoring " : "Monitor ", channel);
}

std::string monitorMuteHelp(VelvaneChannel channel, bool muted) {
    return monitorOnlyHelp(muted ? "Unmute " : "Mute ", channel, kHeadphones);
}

std::string monitorMuteName(VelvaneChannel channel, bool muted) {
    return named(muted ? "Unmute monitoring " : "Mute monitoring ", channel);
}

std::string monitorSoloHelp(VelvaneChannel channel, bool soloed) {
    // Only starting a solo mentions the headphones; stopping one passes ". " as the middle, which
    // closes the sentence before the note.
    return soloed ? monitorOnlyHelp("Stop soloing ", channel, ". ") : monitorOnlyHelp("Solo ", channel, kHeadphones);
}

std::string monitorSoloName(VelvaneChannel channel, bool soloed) {
    return named(soloed ? "Stop solo " : "Solo ", channel);
}

}  // namespace velvane::panels
