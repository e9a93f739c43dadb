/*
 * Maps each phase to its text and back through one table, and builds the status lines that name a
 * channel.
 */
#include "dj/role/dj_model.h"

#include <array>

namespace velvane::dj {
namespace {
// A phase needs its row here: without one, rawValue would report it as browse and djPhaseFromRaw
// could not return it.
constexpr std::array<std::pair<DJPhase, std::string_view>, 7> kPhaseNames{{
    {DJPhase::browse, "browse"},
    {DJPhase::requesting, "requesting"},
    {DJPhase::waiting, "waiting"},
    {DJPhase::live, "live"},
    {DJPhase::dropped, "dropped"},
    {DJPhase::denied, "denied"},
    {DJPhase::kicked, "kicked"},
}};
}  // namespace

std::string_view rawValue(DJPhase phase) noexcept {
    for (const auto& [p, name] : kPhaseNames) {
        if (p == phase) return name;
    }
    // Reached only for a value with no row in the table.
    return "browse";
}

std::optional<DJPhase> djPhaseFromRaw(std::string_view text) noexcept {
    for (const auto& [p, name] : kPhaseNames) {
        if (name == text) return p;
    }
    return std::nullopt;
}

std::string onChannelStatus(protocol::VelvaneChannel channel) {
    return "On " + std::string(protocol::channelWord(channel));
}

std::string startingCaptureStatus(std::optional<protocol::VelvaneChannel> channel) {
    if (!channel) return std::string(djstatus::kApproved);
    return onChannelStatus(*channel) + " — starting capture";
}

}  // namespace velvane::dj
