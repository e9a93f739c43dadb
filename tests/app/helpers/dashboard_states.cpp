/*
 * Builds host states for the dashboard by plain assignment, with no engine behind them.
 * fillLiveDashboard replaces the whole state, and the click and details variants call it first and
 * then edit its result, so a change to the live party reaches them too. Figures that an engine
 * would derive from one another are written separately here and have to be kept consistent by
 * hand. Bubble births and log dates are offsets from the `now` passed in, so a fixed clock gives
 * the same ages each time.
 */
#include "app/helpers/dashboard_states.h"

#include "app/helpers/model_fixtures.h"

#include <chrono>

namespace velvane::testing {

using protocol::VelvaneAudioSource;
using protocol::VelvaneChannel;

// Drift and size are the same for every bubble; the caller chooses the rest. The emoji is taken by
// value so that it can be moved into the bubble.
extras::HostReactionBubble bubbleAt(std::uint64_t id, VelvaneChannel channel, platform::WallTime born, double xNorm,
                                    double duration, std::string emoji) {
    extras::HostReactionBubble bubble;
    bubble.id = id;
    bubble.emoji = std::move(emoji);
    bubble.channel = channel;
    bubble.born = born;
    bubble.xNorm = xNorm;
    bubble.drift = 0.08;
    bubble.size = 40;
    bubble.duration = duration;
    return bubble;
}

void fillLiveDashboard(engine::HostPublishedState& s, platform::WallTime now) {
    using std::chrono::milliseconds;
    // Copied from a named fresh state, not moved from a temporary: gcc 12 reads the
    // moved-from temporary's map in its destructor as uninitialized (-Wmaybe-uninitialized).
    const engine::HostPublishedState fresh;
    s = fresh;
    s.party.partyPhase = engine::HostPartyPhase::live;
    s.party.mode = engine::HostMode::live;
    s.party.partyName = "Friday night";
    s.party.advertisedName = "Friday night (2)";
    s.party.chosenFileTitle = "Night Drive";

    auto& channels = s.channels.channels;
    channels[0].source = VelvaneAudioSource::system();
    channels[0].isStreaming = true;
    channels[1].source = VelvaneAudioSource::chosenFile();
    channels[1].isStreaming = true;
    // One bit per channel, bit 0 being channels[0]: mask 1 mutes the first channel and mask 2
    // solos the second.
    s.channels.monitorMuteMask = 1;
    s.channels.monitorSoloMask = 2;
    s.channels.hearWhatCrowdHears = true;

    // The number fixes both the guest's identity and its name. An empty channel puts the guest in
    // the lobby.
    auto guest = [](std::uint32_t n, std::optional<VelvaneChannel> channel, std::uint16_t protocolVersion = 2) {
        engine::GuestInfo info = guestNumbered(n, "Guest " + std::to_string(n));
        info.channel = channel;
        info.protocolVersion = protocolVersion;
        return info;
    };
    s.guests.guests = {guest(1, VelvaneChannel::red), guest(2, VelvaneChannel::green), guest(3, VelvaneChannel::green),
                       guest(4, std::nullopt), guest(5, std::nullopt, 1)};

    // Not computed from the guest list: red has 3 here although only one guest listens to it.
    s.party.reactionSummary.skipUnique = {
        {VelvaneChannel::red, 3}, {VelvaneChannel::green, 0}, {VelvaneChannel::blue, 0}};
    // The map key and each bubble's own channel are given separately and must match. The first
    // bubble is 1250 ms into a 2.5 s life, so half way; the second is just born.
    s.party.channelBubbles[VelvaneChannel::red] = {
        bubbleAt(1, VelvaneChannel::red, now - milliseconds(1250), 0.3, 2.5),
        bubbleAt(2, VelvaneChannel::red, now, 0.7, 2.5, "\xE2\x9D\xA4\xEF\xB8\x8F")};
    s.party.channelBubbles[VelvaneChannel::green] = {
        bubbleAt(3, VelvaneChannel::green, now - milliseconds(400), 0.5, 3.0, "\xE2\x9D\xA4")};  // U+2764 alone
    s.status.status = "Streaming RED";
}

void fillClickDashboard(engine::HostPublishedState& s, platform::WallTime now) {
    fillLiveDashboard(s, now);
    // Set after the fill, which would otherwise put live mode back.
    s.party.mode = engine::HostMode::click;
}

void fillDetailsPane(engine::HostPublishedState& s, platform::WallTime now) {
    fillLiveDashboard(s, now);
    s.channels.bufferDelayMs = 750.0;
    auto& guests = s.guests.guests;
    // Drops the fifth guest, the one on protocol version 1. The other four keep their places,
    // which the indexed edits below rely on.
    guests.resize(4);
    guests[0].name = " iPhone ";
    // This was the only guest on red, so the channel still streams but has no listener in this
    // state.
    guests[0].channel.reset();
    guests[1].name = "Mia";
    guests[1].appVersion = "2.1";
    guests[1].appBuild = "40";
    guests[1].offsetNs = -1'234'567;
    guests[1].rttNs = 12'345'678;
    // 3 lost of 200 expected is 1.5 %; the next guest's 100 of 1000 is 10 %, which gives one mild
    // and one heavy loss.
    guests[1].packetsExpected = 200;
    guests[1].packetsLost = 3;
    guests[1].bufferMs = 120;
    guests[1].headphoneDelayMs = 23.46;
    guests[1].headphoneRoute = "AirPods Pro";
    guests[1].framesPlayed = 1200;
    guests[1].concealed = 3;
    guests[2].name = "Theo";
    guests[2].rttNs = 80'000'000;
    guests[2].packetsExpected = 1000;
    guests[2].packetsLost = 100;
    guests[2].bufferMs = 250;
    guests[2].framesPlayed = 900;
    guests[2].late = 12;
    guests[3].name = "Ana";
    guests[3].packetsExpected = 500;
    guests[3].rttNs = 4'000'000;
    guests[3].framesPlayed = 3000;
    s.logs.partyEvents.clear();
    const char* kinds[] = {"party-start",  "guest-join",  "channel-start", "guest-join", "guest-join", "reaction",
                           "channel-stop", "guest-leave", "channel-start", "guest-mute", "guest-join", "channel-stop"};
    // The bound has to match the number of entries in `kinds`.
    for (int i = 0; i < 12; ++i) {
        extras::HostPartyLogEvent event;
        // Only the id of the numbered guest is used. Numbers 900 to 911 stay clear of the party's
        // guests, 1 to 5.
        event.id = guestNumbered(static_cast<std::uint32_t>(900 + i), {}).id;
        // Oldest first: the first event is 12 s before `now` and the last is 1 s before.
        event.date = now - std::chrono::seconds(12 - i);
        event.kind = kinds[i];
        // Every third event, from the first, has no detail, so rows with and without one both
        // occur: empty, "event 2", "event 3", empty, "event 5".
        event.detail = i % 3 == 0 ? std::string() : "event " + std::to_string(i + 1);
        s.logs.partyEvents.push_back(std::move(event));
    }
}

// The award texts are finished strings, while the heroes carry a game id and a raw score. The
// names are not tied to any guest list.
extras::MiniGamePartySuperlatives everySuperlative() {
    extras::MiniGamePartySuperlatives s;
    s.lobbyLegend = extras::MiniGameSuperlative{"Lobby Legend", "Most games played", "Mia", "42 plays"};
    s.highScoreHeroes = {{protocol::MiniGameID::danceRun, "Theo", 1870}, {protocol::MiniGameID::lightKeys, "Ana", 640}};
    s.tryhard = extras::MiniGameSuperlative{"Tryhard", "Most time in games", "Ana", "12m 5s"};
    s.rageQuitter = extras::MiniGameSuperlative{"Rage Quitter", "Most rage quits", "Theo", "7 rage quits"};
    s.oneAndDone = extras::MiniGameSuperlative{"One and Done", "Played once", "Lou", "1 play"};
    s.specialist = extras::MiniGameSuperlative{"Specialist", "One game only", "Sam", "Sky Buds"};
    s.speedrunner = extras::MiniGameSuperlative{"Speedrunner", "Fastest run", "Kai", "Floor Climb in 9.5s"};
    return s;
}

}  // namespace velvane::testing
