/*
 * Builds the details pane's texts from engine values, without state or locale. The guest cells
 * share one number formatter, fixedText, and one dash for missing values; guestTableCells gathers
 * the same cell functions a table can call singly, so both ways give equal text. The mode question
 * takes its guest count from outside, normally from listeningGuests.
 */
#include "app/details_pane/details_pane_text.h"

#include "audio/core/audio_quality_counters.h"
#include "engine/guest_grades.h"
#include "engine/support_values.h"
#include "protocol/channel.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace velvane::app {
namespace {

constexpr std::string_view kNone = "\u2014";

}  // namespace

std::int64_t listeningGuests(const engine::HostPublishedState& state) {
    std::int64_t count = 0;
    for (const auto& guest : state.guests.guests) {
        // The channel is tested first because a guest still in the lobby has none to index with. A
        // guest on a channel that is not streaming hears nothing and is not counted.
        if (guest.channel && state.channels.channels[protocol::rawValue(*guest.channel)].isStreaming) ++count;
    }
    return count;
}

std::optional<ModeSwitchQuestion> modeSwitchQuestion(engine::HostMode current, engine::HostMode requested,
                                                     std::int64_t listening) {
    // Only a real change to click mode that would silence somebody needs a question. With 1
    // listener the detail says "1 guest stops", with 3 "3 guests stop".
    if (requested != engine::HostMode::click || current == requested || listening <= 0) return std::nullopt;
    ModeSwitchQuestion question;
    question.title = "Switch to Click test?";
    question.detail = "Every channel stops while the click test runs: " + std::to_string(listening) +
                      (listening == 1 ? " guest stops" : " guests stop") +
                      " hearing music. Live audio starts those channels again.";
    question.confirm = "Switch to Click test";
    question.cancel = "Keep playing";
    return question;
}

std::string fixedText(double value, int decimals, bool sign) {
    // Handled before the conversion so that the sign of a NaN never shows and no "+" is put before
    // it.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : (sign ? "+inf" : "inf");
    // The largest double has 309 digits before the point; with a sign, the point and two decimals
    // that makes 313 characters, so 400 leaves room for up to 89 decimals. Should the text not
    // fit, the result is "0".
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    std::string text = error == std::errc() ? std::string(buffer, end) : std::string("0");
    // The sign is judged on the written text, not the value: -0.001 with two decimals is "-0.00"
    // and gets no "+", while 0 becomes "+0.00".
    if (sign && text.front() != '-') text.insert(text.begin(), '+');
    return text;
}

std::string bufferDelayLabel(double ms) {
    // Within a 64-bit integer: the largest double below 2^63 converts without overflow.
    constexpr double kLimit = 9223372036854775807.0;
    // The limit's literal is rounded to 2^63 itself, so the comparisons must stay strict:
    // converting 2^63 would be undefined. The cast cuts toward zero, so -0.5 also reads "0 ms".
    const std::int64_t whole = std::isfinite(ms) && ms > -kLimit && ms < kLimit ? static_cast<std::int64_t>(ms) : 0;
    return std::to_string(whole) + " ms";
}

std::span<const extras::HostPartyLogEvent> recentPartyEvents(const std::vector<extras::HostPartyLogEvent>& events,
                                                             std::size_t limit) {
    // Clamped because last() must not be asked for more than the span holds: 3 events with a limit
    // of 8 give all 3. The result points into the caller's vector and is valid only while that
    // vector lives unchanged.
    const std::size_t shown = std::min(limit, events.size());
    return std::span<const extras::HostPartyLogEvent>(events).last(shown);
}

std::string partyLogReplaceQuestion(std::string_view fileName) {
    return "\u201C" + std::string(fileName) + "\u201D already exists. Do you want to replace it?";
}

std::string partyLogReplaceDetail(std::string_view folderName) {
    return "A file with the same name already exists in \u201C" + std::string(folderName) +
           "\u201D. Replacing it will overwrite its current contents.";
}

std::string partyLogSaveErrorText(std::string_view reason) {
    return "Could not save the party log: " + std::string(reason);
}

std::string partyLogSaveFailureLogLine(std::string_view file, std::string_view reason) {
    return "Party log export failed: " + std::string(file) + ": " + std::string(reason);
}

std::string guestChannelCell(const engine::GuestInfo& guest) {
    return guest.channel ? std::string(protocol::channelWord(*guest.channel)) : std::string(kNone);
}
std::string guestOffsetCell(const engine::GuestInfo& guest) {
    // Nanoseconds to milliseconds: 1,500,000 gives "+1.50 ms".
    return fixedText(static_cast<double>(guest.offsetNs) / 1'000'000.0, 2, true) + " ms";
}
std::string guestRttCell(const engine::GuestInfo& guest) {
    return fixedText(static_cast<double>(guest.rttNs) / 1'000'000.0, 2) + " ms";
}
std::string guestLostCell(const engine::GuestInfo& guest) { return fixedText(engine::lossPercent(guest), 1); }
std::string guestBufferCell(const engine::GuestInfo& guest) { return std::to_string(guest.bufferMs) + " ms"; }
std::string guestLinkCell(const engine::GuestInfo& guest) {
    return std::string(engine::linkGradeLabel(engine::linkGrade(guest)));
}
std::string guestDelayCell(const engine::GuestInfo& guest) {
    // The route decides, not the number: a delay of 0 on a known route shows "+0.0 ms", and
    // without a route any delay is hidden behind the dash.
    return guest.headphoneRoute.empty() ? std::string(kNone) : fixedText(guest.headphoneDelayMs, 1, true) + " ms";
}
std::string guestRouteCell(const engine::GuestInfo& guest) {
    return guest.headphoneRoute.empty() ? std::string(kNone) : guest.headphoneRoute;
}
std::string guestQualityCell(const engine::GuestInfo& guest) {
    // Copied field by field so that the wording stays with the audio counters' own summary. A
    // counter added here must also be compared in GuestTableRows::changedRoles, or its cell goes
    // stale.
    audio::AudioQualityCounters counters;
    counters.framesPlayed = guest.framesPlayed;
    counters.concealed = guest.concealed;
    counters.late = guest.late;
    counters.dropped = guest.dropped;
    counters.underruns = guest.underruns;
    counters.driftCorrections = guest.driftCorrections;
    counters.renderStalls = guest.renderStalls;
    return counters.summary();
}

GuestTableCells guestTableCells(const engine::GuestInfo& guest) {
    // The values are matched to GuestTableCells by position, and nearly all are strings, so a
    // swapped pair would still compile.
    return {engine::guestDisplayName(guest.name, guest.id),
            engine::versionWithBuild(guest.appVersion, guest.appBuild),
            guestChannelCell(guest),
            guestOffsetCell(guest),
            guestRttCell(guest),
            guestLostCell(guest),
            guestBufferCell(guest),
            guestLinkCell(guest),
            guestDelayCell(guest),
            guestRouteCell(guest),
            guestQualityCell(guest)};
}

std::string_view clickButtonTitle(bool playing) noexcept { return playing ? "Stop" : "Start"; }
std::string_view clickStateText(bool playing) noexcept { return playing ? "Playing" : "Idle"; }

}  // namespace velvane::app
