/*
 * Builds fixed sample data for the protocol's messages. Small helpers derive IDs, songs, queue
 * items, audio packets and game statistics from a seed or a size, and sampleMessagesOfEveryKind
 * puts them together with literal values into one list. Nothing is random and no state is kept, so
 * two calls give equal messages. The values lean towards the edges of their fields, such as
 * negative offsets, full counters and texts with multi-byte characters.
 */
#pragma once
// One realistic message of every kind, with every string within its limit and every optional
// value present, so encode followed by decode gives the same message back. Shared by the
// codec tests, the fuzz seed corpus check and the benchmark.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/velvane_message.h"

namespace velvane::protocol::testing {

inline Uuid sampleID(std::uint8_t seed) {
    Uuid::Bytes bytes{};
    // Seed 1 gives 17 to 32 and seed 2 gives 34 to 49. Larger values wrap at 256, so seed 15
    // starts 255, 0, 1. As 17 is odd, the first byte differs for each of the 256 seeds and no two
    // share an ID.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(seed * 17 + i);
    return Uuid{bytes};
}

inline const std::string kThumbsUp = "\xF0\x9F\x91\x8D";
inline const std::string kFire = "\xF0\x9F\x94\xA5";
// Two code points and eight bytes for one visible symbol, so code that assumes four bytes or one
// code point for a reaction fails on it.
inline const std::string kFlagFR = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";

inline CrowdQueueSongWire sampleSong(std::uint8_t seed) {
    return CrowdQueueSongWire{sampleID(seed), 180000u + seed, "Song title " + std::to_string(seed), "Artist"};
}

inline CrowdQueueItemWire sampleItem(std::uint8_t seed) {
    // Seeds 0 to 2 give the negative values -3 to -1, which exercises the sign. The ID after it
    // uses the next seed so that it differs from the song's, and the name is 10 characters but 11
    // bytes in UTF-8.
    return CrowdQueueItemWire{sampleSong(seed), static_cast<std::int16_t>(seed - 3), sampleID(seed + 1), "Guest Caf\xC3\xA9"};
}

// A full queueState: a now-playing item and six up-next items, every text at its limit.
inline CrowdQueueStateWire fullQueueState() {
    CrowdQueueStateWire state;
    state.channel = 1;
    // kFlagNowPlaying goes together with the nowPlaying item set below; change both or neither.
    state.flags = CrowdQueueStateWire::kFlagEnabled | CrowdQueueStateWire::kFlagNowPlaying |
                  CrowdQueueStateWire::kFlagLibraryReady | CrowdQueueStateWire::kFlagStreaming;
    auto item = [](std::uint8_t seed) {
        CrowdQueueItemWire i = sampleItem(seed);
        i.song.title = std::string(48, 't');
        i.song.artist = std::string(32, 'a');
        i.addedByName = std::string(24, 'n');
        return i;
    };
    // Seed 40 keeps this song's ID apart from those of the up-next items, which use seeds 0 to 5.
    // Each item has 48 + 32 + 24 = 104 bytes of text, so the seven together carry 728.
    state.nowPlaying = item(40);
    for (std::uint8_t s = 0; s < 6; ++s) state.upNext.push_back(item(s));
    return state;
}

inline VelvaneAudioPacket sampleAudioPacket(std::size_t payloadBytes, std::uint8_t index = 0, std::uint8_t count = 1) {
    VelvaneAudioPacket packet;
    packet.channel = 2;
    packet.codec = 1;
    packet.sequence = 123456;
    packet.presentationNs = 9'876'543'210'123ULL;
    packet.fragmentIndex = index;
    packet.fragmentCount = count;
    packet.payload.resize(payloadBytes);
    // The bytes run 0, 7, 14 and so on, wrapping after 252 to 3. The pattern repeats only after
    // 256 bytes, so a lost or shifted byte shows in a comparison.
    for (std::size_t i = 0; i < payloadBytes; ++i) packet.payload[i] = static_cast<std::uint8_t>(i * 7);
    return packet;
}

inline MiniGameStatsWire sampleGameStats() {
    MiniGameStatsWire stats;
    stats.name = "Lobby Ace";
    for (auto game : kAllMiniGames) {
        MiniGameStats s;
        s.plays = 1 + miniGameIndex(game);
        // Whole numbers survive the trip, as the time is sent as a 16-bit integer. The first game
        // gets 1 play, 30 and 100, the second 2, 60 and 200.
        s.time = 30.0 * s.plays;
        s.best = 100 * s.plays;
        s.longest = 12;
        // One game is left without a shortest value, so the absent form is encoded as well.
        if (game != MiniGameID::djSays) s.shortest = 3;
        s.rage = miniGameIndex(game) % 2;
        stats.summary.games[game] = s;
    }
    stats.summary.lastPlayed = MiniGameID::lightKeys;
    stats.summary.lastPlayedAt = MiniGameDate{std::chrono::seconds{1'700'000'000}};
    return stats;
}

// For the kinds whose type byte the golden vectors spell out, the position here equals that byte:
// Hello is first with 1, GuestStats eighteenth with 18 and GuestHardResync last with 37. Put a new
// kind where it keeps this order.
inline std::vector<VelvaneMessage> sampleMessagesOfEveryKind() {
    using M = VelvaneMessage;
    const VelvaneStreamConfig config = defaultStreamConfig();
    std::vector<VelvaneMessage> out;
    out.emplace_back(M::Hello{sampleID(1), "Ada's phone", 3, "2.4.1", "417"});
    out.emplace_back(M::SyncRequest{sampleID(2), 123456789012ULL});
    // Repeats the ID and the first time of the request above, as an answer to it would.
    out.emplace_back(M::SyncReply{sampleID(2), 123456789012ULL, 5'000'000'000ULL, 5'000'000'100ULL, 0x05});
    out.emplace_back(M::Status{sampleID(3), -1'500'000, 4'200'000, 17});
    out.emplace_back(M::Play{7'000'000'000ULL, 60, 240, 3});
    out.emplace_back(M::Stop{7});
    out.emplace_back(M::Goodbye{sampleID(4)});
    out.emplace_back(M::Subscribe{sampleID(5), 1});
    out.emplace_back(M::Unsubscribe{sampleID(6)});
    out.emplace_back(M::Audio{sampleAudioPacket(360)});
    {
        M::StreamStatus s;
        s.guestID = sampleID(7);
        s.offsetNs = -250;
        s.rttNs = 9'000'000;
        s.sampleCount = 12;
        s.channel = 2;
        s.packetsExpected = 5000;
        s.packetsLost = 3;
        s.bufferMs = 750;
        s.framesPlayed = 4990;
        s.concealed = 2;
        s.late = 1;
        s.dropped = 4;
        s.underruns = 5;
        s.driftCorrections = 6;
        s.renderStalls = 7;
        s.headphoneDelayTenths = -123;
        s.headphoneRoute = "AirPods Pro";
        s.maxAbsErrorTenths = 45;
        out.emplace_back(s);
    }
    out.emplace_back(M::HelloAck{sampleID(8), 9, 0x03, config, 1});
    out.emplace_back(M::HostChannelsLive{0x07, 0x02});
    out.emplace_back(M::StreamConfig{config});
    out.emplace_back(M::Reaction{sampleID(9), 0, kFire});
    out.emplace_back(M::ReactionBatch{{4, 5, 6}, {{kFire, 0, 3}, {kThumbsUp, 1, 255}, {kFlagFR, 2, 1}}});
    // Includes zero and 65535, the largest count that fromCounts lets through.
    out.emplace_back(M::CrowdSnapshot{{10, 0, 65535}});
    out.emplace_back(M::GuestStats{sampleID(10), sampleGameStats()});
    out.emplace_back(M::QueueSearch{sampleID(11), 1, 77, "daft"});
    out.emplace_back(M::QueueSearchResults{1, 77, 12, {sampleSong(1), sampleSong(2), sampleSong(3)}});
    out.emplace_back(M::QueueAdd{sampleID(12), 1, sampleID(13)});
    out.emplace_back(M::QueueVote{sampleID(12), 1, sampleID(13), -1});
    out.emplace_back(M::QueueState{fullQueueState()});
    out.emplace_back(M::QueueReject{sampleID(14), 1, 4});
    out.emplace_back(M::SyncCheckState{{1, 1, 2'000'000'000ULL, 60, 240}});
    out.emplace_back(M::DJHello{sampleID(15), "DJ Nova"});
    out.emplace_back(M::DJHelloAck{sampleID(16), 1});
    out.emplace_back(M::DJDecision{sampleID(15), 1, 2, 0, config});
    out.emplace_back(M::DJAudio{sampleAudioPacket(3840)});
    out.emplace_back(M::DJLeave{sampleID(15)});
    {
        DJChannelInfoWire info;
        info.channel = 2;
        info.listeners = 14;
        info.live = 1;
        info.items = {{kFire, 2, 9}, {kThumbsUp, 2, 1}};
        // Kept equal to the number of entries in items; update it when items changes.
        info.itemCount = 2;
        info.listenersRed = 3;
        info.listenersGreen = 4;
        // Channel 2 is blue, so this agrees with the 14 listeners given above.
        info.listenersBlue = 14;
        info.guests = {{sampleID(20), 0, "Maya", 1}, {sampleID(21), 1, "Jon", 3}};
        out.emplace_back(M::DJChannelInfo{info});
    }
    out.emplace_back(M::ChannelCaption{{2, "Now: Deep house set"}});
    out.emplace_back(M::DJControl{{sampleID(15), 2, 255, 0, "Track ID: Night Drive"}});
    out.emplace_back(M::SongRequest{{sampleID(22), 0, 0, 4711, 2, "Around the World", "Daft Punk", "Maya"}});
    out.emplace_back(M::GuestMute{{sampleID(23), 1, 1}});
    out.emplace_back(M::GuestKick{{sampleID(24), 0}});
    out.emplace_back(M::GuestHardResync{{sampleID(25), 4, 2}});
    return out;
}

}  // namespace velvane::protocol::testing
