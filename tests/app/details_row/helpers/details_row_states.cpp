/*
 * Builds party states for tests by editing or returning plain data. Both fill functions start from
 * fillLiveDashboard and then overwrite the parts their screen is about, so their own edits must
 * come after that call. The other builders return fresh values that a caller can put into a state.
 * Ids come from guestNumbered, with a number offset that differs between the seated DJs and the
 * numbered pending ones.
 */
#include "app/details_row/helpers/details_row_states.h"

#include "app/helpers/dashboard_states.h"
#include "app/helpers/model_fixtures.h"

namespace velvane::testing {

using protocol::VelvaneChannel;

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<std::string>& detailsEmoji() {
    static const std::vector<std::string> emoji = {
        "\xF0\x9F\x94\xA5",          // fire
        "\xF0\x9F\x91\x8E",          // thumbs down
        "\xE2\x9D\xA4\xEF\xB8\x8F",  // heart
        "\xF0\x9F\x8E\x89",          // party popper
        "\xF0\x9F\x98\x82",          // tears of joy
        "\xF0\x9F\x91\x8F",          // clapping
        "\xF0\x9F\x99\x8C",          // raised hands
        "\xF0\x9F\x92\x83",          // dancer
        "\xE2\x8F\xA9",              // fast forward
    };
    return emoji;
}

void fillDetailsRow(engine::HostPublishedState& s, platform::WallTime now) {
    fillLiveDashboard(s, now);
    s.party.isAdvertising = true;
    s.guests.guests.clear();
    for (std::uint32_t i = 0; i < 10; ++i) {
        engine::GuestInfo g = guestNumbered(i + 1, "Guest " + std::to_string(i + 1));
        // Even i is red and odd i green, so "Guest 1" is red and "Guest 2" green; the drifting
        // guest at i == 3 is "Guest 4", on green.
        g.channel = i % 2 == 0 ? VelvaneChannel::red : VelvaneChannel::green;
        g.protocolVersion = 2;
        if (i == 3) g.driftCorrections = 2;
        s.guests.guests.push_back(g);
    }
    // " iPhone ", shown by its id: "Guest 1A2B3C".
    protocol::Uuid::Bytes bytes{0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F};
    // This reference must not be used after Tess is pushed below, because push_back may reallocate
    // the vector.
    auto& phone = s.guests.guests[0];
    phone.id = protocol::Uuid(bytes);
    phone.name = " iPhone ";
    phone.packetsExpected = 100;
    phone.packetsLost = 1;
    engine::GuestInfo tess = guestNumbered(40, "Tess");
    tess.protocolVersion = 2;
    tess.packetsExpected = 500;
    tess.dropped = 2;
    s.guests.guests.push_back(tess);

    auto& summary = s.party.reactionSummary;
    // Cleared first because total and typeCount are only added to in the loop. The counts run 30,
    // 27 and so on down to 6, which makes a total of 162.
    summary = {};
    std::int64_t count = 30;
    for (const auto& emoji : detailsEmoji()) {
        summary.displayOrder.push_back(emoji);
        summary.windowCounts[emoji] = count;
        // Blue takes the remainder, so the three shares add up to count despite integer division:
        // 27 splits into 13, 9 and 5.
        summary.channelCounts[emoji] = {{0, count / 2}, {1, count / 3}, {2, count - count / 2 - count / 3}};
        summary.total += count;
        ++summary.typeCount;
        count -= 3;
    }
    // The 30 matches fire's window count, so the totals stay consistent.
    summary.channelCounts[detailsEmoji()[0]] = {{2, 30}};  // fire only from blue
    summary.skipUnique = {{VelvaneChannel::red, 3}, {VelvaneChannel::green, 0}, {VelvaneChannel::blue, 0}};
}

void fillMonitorAndDJs(engine::HostPublishedState& s, platform::WallTime now) {
    fillLiveDashboard(s, now);
    s.party.isAdvertising = true;
    s.channels.monitorChannel = VelvaneChannel::green;
    // Bit 0 stands for red.
    s.channels.monitorMuteMask = 1;
    s.channels.monitorSoloMask = 0;
    s.channels.hearWhatCrowdHears = true;
    // Index 2 is blue: its own source is off while it streams, which fits Nova holding that
    // channel below.
    s.channels.channels[2].source = protocol::VelvaneAudioSource::off();
    s.channels.channels[2].isStreaming = true;

    auto dj = [](std::uint32_t n, std::string name, std::optional<VelvaneChannel> channel,
                 std::optional<VelvaneChannel> requested) {
        dj::RemoteDJInfo info;
        info.id = guestNumbered(0xD0 + n, {}).id;
        info.name = std::move(name);
        info.channel = channel;
        info.requestedChannel = requested;
        // The status follows from the held channel alone, so Nova stays live while asking for red.
        info.status = channel ? dj::DJLinkStatus::live : dj::DJLinkStatus::pending;
        return info;
    };
    s.djs.pendingDJs = {dj(1, "Echo", std::nullopt, std::nullopt)};
    s.djs.remoteDJs = {dj(2, "Mira", VelvaneChannel::green, std::nullopt),
                       dj(3, "Nova", VelvaneChannel::blue, VelvaneChannel::red)};
}

std::vector<dj::RemoteDJInfo> seatedDJs(const engine::HostPublishedState& state) { return state.djs.remoteDJs; }

std::vector<dj::RemoteDJInfo> pendingDJsNumbered(std::size_t count) {
    std::vector<dj::RemoteDJInfo> djs;
    djs.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        dj::RemoteDJInfo info;
        // Numbers start at 0x400, clear of the 0xD0 range used by fillMonitorAndDJs.
        info.id = guestNumbered(static_cast<std::uint32_t>(0x400 + i), {}).id;
        info.name = "DJ " + std::to_string(i);
        info.status = dj::DJLinkStatus::pending;
        djs.push_back(std::move(info));
    }
    return djs;
}

std::vector<engine::GuestInfo> guestsWithWeakLinks(std::size_t count, std::size_t weakEvery,
                                                   const std::string& prefix) {
    std::vector<engine::GuestInfo> guests;
    guests.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        engine::GuestInfo g = guestNumbered(static_cast<std::uint32_t>(i), prefix + std::to_string(i));
        g.channel = protocol::kAllChannels[i % 3];
        g.protocolVersion = 2;
        g.packetsExpected = 1000;
        // Testing weakEvery first avoids a modulo by zero. With 3, guests 0, 3 and 6 lose 20 of
        // 1000 packets; guest 0 is weak for any nonzero value.
        if (weakEvery > 0 && i % weakEvery == 0) g.packetsLost = 20;
        guests.push_back(std::move(g));
    }
    return guests;
}

extras::VelvaneReactionSummary churningSummary(std::size_t types, std::size_t turn) {
    extras::VelvaneReactionSummary s;
    for (std::size_t i = 0; i < types; ++i) {
        // Rotates the ids: 3 types at turn 1 give e1, e2, e0 with counts 4, 3, 2. Counts fall
        // along the display order and never go below 1. With no types the loop is skipped, so the
        // modulo never sees zero.
        const std::size_t id = (i + turn) % types;
        const std::string emoji = "e" + std::to_string(id);
        const auto count = static_cast<std::int64_t>(types - i + (turn % 3));
        s.displayOrder.push_back(emoji);
        s.windowCounts[emoji] = count;
        // The channel comes from the id and not from the position, so an emoji keeps its channel
        // as the ranking turns.
        s.channelCounts[emoji] = {{static_cast<std::uint8_t>(id % 3), count}};
        s.total += count;
        ++s.typeCount;
    }
    return s;
}

}  // namespace velvane::testing
