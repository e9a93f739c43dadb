/*
 * Fills a DJEngineState with fixed data for one page state at a time. Each filler starts by
 * resetting the whole state through common() and then sets only what differs, so fillers can
 * follow one another on the same state and nothing of the earlier one remains. Times are taken
 * from the `now` passed in, which lets a test's own clock decide the age of log lines and bubbles.
 */
#include "app/dj_page/helpers/dj_page_states.h"

#include "protocol/uuid.h"

#include <chrono>

namespace velvane::testing {
namespace {

using protocol::VelvaneChannel;

// The same `n` gives the same id on every run, and different numbers give different ids. The fixed
// first byte keeps even numbered(0) from being the all-zero id.
protocol::Uuid numbered(std::uint8_t n) {
    protocol::Uuid::Bytes bytes{};
    bytes[0] = 0x44;  // 'D'
    bytes[15] = n;
    return protocol::Uuid(bytes);
}

void logLines(dj::DJEngineState& s, platform::WallTime now) {
    s.connectionLog.append(network::ConnectionLogStage::browse, "Looking for parties", now);
    s.connectionLog.append(network::ConnectionLogStage::resolve, "Roof Party at 192.168.1.20:5000", now);
}

void common(dj::DJEngineState& s, platform::WallTime now) {
    // The reset must come first: the fillers append guests and bubbles, so a second fill without
    // it would double them.
    s = {};
    s.displayName = "DJ Nova";
    s.networkStatus.ssid = "Roof Wi-Fi";
    s.networkStatus.quality = network::GuestSignalQuality::good;
    s.networkStatus.localIPv4 = "192.168.1.34";
    logLines(s, now);
}

}  // namespace

void fillDJJoin(dj::DJEngineState& s, platform::WallTime now) {
    common(s, now);
    s.phase = dj::DJPhase::browse;
    s.status = std::string(dj::djstatus::kFindParty);
    s.networkStatus.peerIPv4 = "10.0.0.7";
    s.networkStatus.differentSubnet = true;
    s.networkStatus.quality = network::GuestSignalQuality::ok;
}

void fillDJDenied(dj::DJEngineState& s, platform::WallTime now) {
    common(s, now);
    s.phase = dj::DJPhase::denied;
    s.status = std::string(dj::djstatus::kHostDidNotApprove);
    s.parties = {{"Roof Party", {"192.168.1.20", 5000}}, {"Studio B", {"192.168.1.21", 5000}}};
}

void fillDJWaiting(dj::DJEngineState& s, platform::WallTime now) {
    common(s, now);
    s.phase = dj::DJPhase::waiting;
    s.partyName = "Roof Party";
    s.status = std::string(dj::djstatus::kWaitingApproval);
    s.connected = true;
    s.rttNs = 800'000;
}

void fillDJLiveGreen(dj::DJEngineState& s, platform::WallTime now) {
    common(s, now);
    s.phase = dj::DJPhase::live;
    s.partyName = "Roof Party";
    s.channel = VelvaneChannel::green;
    s.status = dj::onChannelStatus(VelvaneChannel::green);
    s.connected = true;
    s.rttNs = 12'000'000;
    s.packetLossPercent = 0.2;
    s.listeners = 6;
    // The middle figure repeats `listeners` and the six guests added below; keep the three in
    // step.
    s.crowdListeners = {3, 6, 1};
    s.gainDb = 2.5;
    s.nowPlayingText = "Midnight City";
    s.acceptingRequests = true;
    const char* names[] = {"Ana", "Bo", "", "Chen", "Dara", "Eli"};
    for (std::uint8_t i = 0; i < 6; ++i) {
        s.channelGuests.push_back(
            {numbered(i), static_cast<std::uint8_t>(i == 3 ? 1 : 0), names[i], static_cast<std::uint8_t>(i % 4)});
    }
    s.reactionOrder = {"\xF0\x9F\x94\xA5", "\xE2\x9D\xA4\xEF\xB8\x8F", "\xF0\x9F\x99\x8C", "\xF0\x9F\x98\x82"};
    // The first emoji has two entries, 5 and 1, while the last one in reactionOrder has none.
    s.reactions = {{"\xF0\x9F\x94\xA5", 1, 5},
                   {"\xE2\x9D\xA4\xEF\xB8\x8F", 1, 3},
                   {"\xF0\x9F\x99\x8C", 0, 2},
                   {"\xF0\x9F\x94\xA5", 2, 1}};
    extras::SongRequestItem a;
    a.trackID = 11;
    a.title = "Song for Tonight";
    a.artist = "The Band";
    a.addedByName = "Ana";
    a.channel = VelvaneChannel::green;
    a.count = 3;
    // Copied from `a`, so the artist and channel stay the same.
    extras::SongRequestItem b = a;
    b.trackID = 12;
    b.title = "Another One";
    b.addedByName = "";
    b.count = 1;
    s.songRequests = {a, b};
    for (std::uint64_t i = 1; i <= 3; ++i) {
        extras::HostReactionBubble bubble;
        bubble.id = i;
        bubble.emoji = "\xF0\x9F\x94\xA5";
        bubble.channel = VelvaneChannel::green;
        // Born 300, 600 and 900 ms before `now`, so with a 3 s life they have 2.7, 2.4 and 2.1 s
        // left.
        bubble.born = now - std::chrono::milliseconds(300 * i);
        bubble.xNorm = 0.2 + 0.25 * static_cast<double>(i);
        bubble.size = 40;
        bubble.duration = 3.0;
        s.reactionBubbles.push_back(bubble);
    }
}

void fillDJPaused(dj::DJEngineState& s, platform::WallTime now) {
    // Has to run before the edits below, since it resets the state.
    fillDJLiveGreen(s, now);
    s.sendPaused = true;
    s.status = std::string(dj::djstatus::kPaused);
}

}  // namespace velvane::testing
