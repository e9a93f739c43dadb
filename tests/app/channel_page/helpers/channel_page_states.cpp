/*
 * Builds ready-made published states of a live party for the channel page's tests. One function
 * writes the ordinary party over whatever the state held before, and the crowd, DJ and hostile
 * variants call it first and then change the fields that differ. That order matters, because the
 * base fill replaces the whole state and would wipe out edits made before it. Two local helpers
 * make the listeners and songs with fixed numbers, so ids can be told apart and repeat from run to
 * run.
 */
#include "app/channel_page/helpers/channel_page_states.h"

#include "app/helpers/hostile_names.h"
#include "app/helpers/model_fixtures.h"

#include <string>

namespace velvane::testing {
namespace {

using protocol::VelvaneAudioSource;
using protocol::VelvaneChannel;

// The late count is set against a fixed 1000 frames played, so 10 stands for one percent and 50
// for five.
engine::GuestInfo listener(std::uint32_t n, std::string name, VelvaneChannel channel, std::uint32_t late) {
    engine::GuestInfo guest = guestNumbered(n, std::move(name));
    guest.channel = channel;
    guest.framesPlayed = 1000;
    guest.late = late;  // 0 good, 10 fair, 50 poor
    guest.protocolVersion = 2;
    return guest;
}

// The song id differs from its neighbours by `n` in the last byte, so `n` must be unique within a
// queue. Voters are numbered from 100 + 10n for up and 200 + 10n for down: song 3 with 1 up and 3
// down gets 130, then 230, 231 and 232. Ten or more votes one way would reach into the next song's
// numbers.
extras::CrowdQueueItem song(std::uint8_t n, std::string title, std::string artist, std::string addedBy, int up,
                            int down) {
    extras::CrowdQueueItem item;
    protocol::Uuid::Bytes bytes{};
    bytes[0] = 0x53;  // 'S'
    bytes[15] = n;
    item.song.id = protocol::Uuid(bytes);
    item.song.title = std::move(title);
    item.song.artist = std::move(artist);
    item.addedByName = std::move(addedBy);
    for (int i = 0; i < up; ++i) item.up.insert(guestNumbered(100u + n * 10u + std::uint32_t(i), "").id);
    for (int i = 0; i < down; ++i) item.down.insert(guestNumbered(200u + n * 10u + std::uint32_t(i), "").id);
    return item;
}

}  // namespace

void fillChannelPage(engine::HostPublishedState& s, VelvaneChannel channel) {
    // Copied from a named fresh state, not moved from a temporary: gcc 12 reads the
    // moved-from temporary's map in its destructor as uninitialized (-Wmaybe-uninitialized).
    const engine::HostPublishedState fresh;
    // Drops everything the state held, so calling this on a used state gives the same party as on
    // a new one.
    s = fresh;
    s.party.partyPhase = engine::HostPartyPhase::live;
    s.party.mode = engine::HostMode::live;
    s.party.partyName = "Friday night";
    s.party.advertisedName = "Friday night";
    s.party.isAdvertising = true;
    s.party.chosenFileTitle = "Night Drive";
    s.party.focusedChannel = channel;
    s.party.listenerDelayMs = 182.4;
    s.party.listenerDelayRoute = "Headphones";

    auto& channels = s.channels.channels;
    // The array is indexed by channel, red at 0 and green at 1; entry 2, blue, keeps its fresh
    // values.
    channels[0].source = VelvaneAudioSource::chosenFile();
    channels[0].isStreaming = true;
    channels[1].source = VelvaneAudioSource::syncCheck();
    channels[1].isStreaming = true;
    s.channels.channelCaptions[VelvaneChannel::red] = "Side A";
    // The headphones follow red whichever channel the page is opened on, so the green and blue
    // pages show a monitor that is elsewhere.
    s.channels.hearWhatCrowdHears = true;
    s.channels.monitorChannel = VelvaneChannel::red;

    engine::GuestInfo anna = listener(1, "Anna", VelvaneChannel::red, 0);
    anna.appVersion = "2.1";
    anna.appBuild = "40";
    // The third name is nothing but blanks, which gives the page a listener without a readable
    // name.
    s.guests.guests = {anna, listener(2, "Ben", VelvaneChannel::red, 10), listener(3, "  ", VelvaneChannel::red, 50),
                       listener(4, "Cleo", VelvaneChannel::green, 0), listener(5, "Dev", VelvaneChannel::green, 0)};
    s.status.networkStatus.ssid = "Home Wi-Fi";
    s.status.networkStatus.quality = network::GuestSignalQuality::good;
}

void fillChannelCrowd(engine::HostPublishedState& s) {
    fillChannelPage(s, VelvaneChannel::red);
    // Changes the source alone; red keeps streaming from the base page.
    s.channels.channels[0].source = VelvaneAudioSource::crowdQueue();
    auto& summary = s.party.reactionSummary;
    summary.displayOrder = {"\xF0\x9F\x94\xA5", "\xE2\x9D\xA4\xEF\xB8\x8F", "\xF0\x9F\x99\x8C", "\xF0\x9F\x98\x82"};
    summary.windowCounts = {{summary.displayOrder[0], 7},
                            {summary.displayOrder[1], 3},
                            {summary.displayOrder[2], 2},
                            {summary.displayOrder[3], 4}};
    // The per-channel counts add up to the window counts above: 5 on red and 2 on green make 7.
    // The last reaction has an entry for green alone, so it must not turn up among red's.
    summary.channelCounts = {{summary.displayOrder[0], {{0, 5}, {1, 2}}},
                             {summary.displayOrder[1], {{0, 3}}},
                             {summary.displayOrder[2], {{0, 2}}},
                             {summary.displayOrder[3], {{1, 4}}}};
    s.party.requestAcceptMask = 1;
    extras::SongRequestItem first;
    first.trackID = 7;
    first.title = "Midnight City";
    first.artist = "M83";
    // Takes the id from the base page's guest list, so the order of the guests there decides who
    // made the request.
    first.addedBy = s.guests.guests[0].id;
    first.addedByName = "Anna";
    first.count = 3;
    first.addedAt = 1;
    extras::SongRequestItem second;
    second.trackID = 9;
    second.title = "Teardrop";
    // This request carries no artist and no requester's name, just the id, to cover the missing
    // fields.
    second.addedBy = s.guests.guests[1].id;
    second.count = 1;
    second.addedAt = 2;
    s.party.songRequests = {first, second};
    auto& queue = s.party.queueSnapshot;
    queue.folderName = "Party mix";
    queue.libraryReady = true;
    queue.enabledChannel = VelvaneChannel::red;
    queue.streaming = true;
    queue.nowPlaying = song(1, "Skyline", "Aurora Lane", "Anna", 2, 0);
    queue.upNext = {song(2, "Open Road", "Kite", "Ben", 2, 0), song(3, "Low Tide", "Marlo", "Cleo", 1, 3)};
    s.party.queueLibraryCount = 48;
}

void fillChannelDJ(engine::HostPublishedState& s) {
    fillChannelPage(s, VelvaneChannel::green);
    // Green's streaming flag stays set from the base page while its own source is off.
    s.channels.channels[1].source = VelvaneAudioSource::off();
    dj::RemoteDJInfo nova;
    protocol::Uuid::Bytes bytes{};
    bytes[0] = 0x44;  // 'D'
    nova.id = protocol::Uuid(bytes);
    nova.name = "Nova";
    nova.channel = VelvaneChannel::green;
    nova.status = dj::DJLinkStatus::waiting;
    s.djs.remoteDJs = {nova};
}

void fillChannelHostile(engine::HostPublishedState& s, std::size_t guests, std::size_t upNext) {
    fillChannelPage(s, VelvaneChannel::red);
    s.channels.channels[0].source = VelvaneAudioSource::crowdQueue();
    s.guests.guests = hostileGuests(guests);
    // Moves all the generated guests to red, so the page's listener count equals the requested
    // number.
    for (auto& guest : s.guests.guests) guest.channel = VelvaneChannel::red;
    s.party.queueSnapshot = hostileCrowdQueue(upNext);
    // Must follow the assignment of the snapshot, which replaces the enabled channel too.
    s.party.queueSnapshot.enabledChannel = VelvaneChannel::red;
    s.party.partyName = hostileNames().front().name;
}

}  // namespace velvane::testing
