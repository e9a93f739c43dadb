/*
 * Turns a VelvaneMessage into datagram bytes and back. Encoding runs through encodeInto, which
 * checks an audio payload's size, appends the header and visits the payload to write its fields.
 * Decoding runs from decodeAll through decodeOne, which checks the header, to readBody, which
 * picks the reader for the kind. Nothing on the wire names a field, so a kind's writer and reader
 * must keep the same order and widths. The header gives no length either: the next message in a
 * datagram starts where the previous reader stopped.
 */
#include "protocol/velvane_message.h"

#include <algorithm>

#include "protocol/text_rules.h"
#include "protocol/wire_reader.h"

namespace velvane::protocol {
namespace {

using M = VelvaneMessage;

// The string limits below serve the writers and the readers alike, so a change alters what is sent
// and what is accepted.
constexpr std::size_t kFixedNameBytes = 32;
constexpr std::size_t kAppVersionLimit = 16;
constexpr std::size_t kAppBuildLimit = 8;
constexpr std::size_t kRouteLimit = 32;
constexpr std::size_t kQueryLimit = 64;
// Header (8) + crowd (6) + count (1), and header + channel + requestID + total + count.
constexpr std::size_t kBatchOverhead = 15;
// 8 + 1 + 4 + 1 + 1 = 15. It equals kBatchOverhead by chance; a change to one layout must not
// touch the other constant.
constexpr std::size_t kSearchResultsOverhead = 15;

// ---- Writers: the kind's fields in wire order, after the header. ----

void writeBody(WireWriter& w, const M::Hello& m) {
    w.appendUUID(m.guestID);
    w.appendFixedString(m.name, kFixedNameBytes);
    w.appendUInt16(m.protocolVersion);
    // Both strings are written or neither. The reader looks for the build after the version, so a
    // build without a version still needs the empty version ahead of it.
    if (!m.appVersion.empty() || !m.appBuild.empty()) {
        w.appendString(m.appVersion, kAppVersionLimit);
        w.appendString(m.appBuild, kAppBuildLimit);
    }
}

void writeBody(WireWriter& w, const M::HelloAck& m) {
    w.appendUUID(m.sessionID);
    w.appendUInt32(m.epoch);
    w.appendUInt8(m.channelsLive);
    if (m.config) w.appendStreamConfig(*m.config);
    w.appendUInt16(m.minSupported);
}

void writeBody(WireWriter& w, const M::SyncRequest& m) {
    w.appendUUID(m.guestID);
    w.appendUInt64(m.t0);
}

void writeBody(WireWriter& w, const M::SyncReply& m) {
    w.appendUUID(m.guestID);
    w.appendUInt64(m.t0);
    w.appendUInt64(m.t1);
    w.appendUInt64(m.t2);
    w.appendUInt8(m.channelsLive);
}

void writeBody(WireWriter& w, const M::HostChannelsLive& m) {
    w.appendUInt8(m.channelsLive);
    w.appendUInt8(m.acceptingRequests);
}

void writeBody(WireWriter& w, const M::Status& m) {
    w.appendUUID(m.guestID);
    w.appendInt64(m.offsetNs);
    w.appendUInt64(m.rttNs);
    w.appendUInt32(m.sampleCount);
}

void writeBody(WireWriter& w, const M::Play& m) {
    w.appendUInt64(m.startHostNs);
    w.appendUInt32(m.bpm);
    w.appendUInt32(m.beatCount);
    w.appendUInt32(m.epoch);
}

void writeBody(WireWriter& w, const M::Stop& m) { w.appendUInt32(m.epoch); }
void writeBody(WireWriter& w, const M::Goodbye& m) { w.appendUUID(m.guestID); }
void writeBody(WireWriter& w, const M::Unsubscribe& m) { w.appendUUID(m.guestID); }

void writeBody(WireWriter& w, const M::Subscribe& m) {
    w.appendUUID(m.guestID);
    w.appendUInt8(m.channel);
}

void writeBody(WireWriter& w, const M::StreamConfig& m) { w.appendStreamConfig(m.config); }

// The order also decides what a shorter message may leave out: the reader insists on the fields up
// to bufferMs, 16 + 8 + 8 + 4 + 11 = 47 bytes, and fills in defaults for what follows.
void writeBody(WireWriter& w, const M::StreamStatus& m) {
    w.appendUUID(m.guestID);
    w.appendInt64(m.offsetNs);
    w.appendUInt64(m.rttNs);
    w.appendUInt32(m.sampleCount);
    w.appendUInt8(m.channel);
    w.appendUInt32(m.packetsExpected);
    w.appendUInt32(m.packetsLost);
    w.appendUInt16(m.bufferMs);
    w.appendUInt32(m.framesPlayed);
    w.appendUInt32(m.concealed);
    w.appendUInt32(m.late);
    w.appendUInt32(m.dropped);
    w.appendUInt32(m.underruns);
    w.appendUInt32(m.driftCorrections);
    w.appendUInt32(m.renderStalls);
    w.appendInt16(m.headphoneDelayTenths);
    w.appendString(m.headphoneRoute, kRouteLimit);
    w.appendUInt16(m.maxAbsErrorTenths);
}

void writeBody(WireWriter& w, const M::Reaction& m) {
    w.appendUUID(m.guestID);
    w.appendUInt8(m.channel);
    w.appendEmoji(m.emoji);
}

// Shared by the reaction batch and the crowd snapshot; these 6 bytes are what readCrowd takes
// back.
void writeCrowd(WireWriter& w, const VelvaneCrowdSnapshot& crowd) {
    w.appendUInt16(crowd.red);
    w.appendUInt16(crowd.green);
    w.appendUInt16(crowd.blue);
}

void writeBody(WireWriter& w, const M::ReactionBatch& m) {
    writeCrowd(w, m.crowd);
    // The count byte goes ahead of the items but is known only after they have been tried, so they
    // are collected in a separate writer first.
    WireWriter items(M::kDatagramByteCap);
    std::size_t taken = 0;
    for (const auto& item : m.items) {
        // Counts items written, not items looked at: one skipped for its emoji does not use up a
        // place.
        if (taken == M::kMaxReactionBatchItems) break;
        // An emoji that fails the test would be written with length 0 and make the whole
        // batch undecodable for every receiver; leave that item out instead.
        auto emoji = sanitizedEmoji(item.emoji);
        if (!emoji) continue;
        const std::size_t before = items.size();
        items.appendUInt8(item.channel);
        items.appendUInt8(item.count);
        items.appendEmoji(*emoji);
        // Measured after writing, since an item's size depends on its emoji. The item that passes
        // the cap is taken out whole, so the count matches the bytes that follow.
        if (items.size() + kBatchOverhead > M::kDatagramByteCap) {
            items.truncate(before);
            // Ends the batch instead of trying a smaller item further on, so the items sent keep
            // their order with no gap caused by size.
            break;
        }
        ++taken;
    }
    w.appendUInt8(static_cast<std::uint8_t>(taken));
    w.appendBytes(items.bytes());
}

void writeBody(WireWriter& w, const M::CrowdSnapshot& m) { writeCrowd(w, m.crowd); }

void writeBody(WireWriter& w, const M::GuestStats& m) {
    w.appendUUID(m.guestID);
    m.stats.encode(w);
}

void writeBody(WireWriter& w, const M::QueueSearch& m) {
    w.appendUUID(m.guestID);
    w.appendUInt8(m.channel);
    w.appendUInt32(m.requestID);
    w.appendString(m.query, kQueryLimit);
}

// Works like the reaction batch: songs go to a separate writer until the limit or the byte cap is
// reached. The total goes out as the caller set it, even when fewer songs fit, so a receiver must
// go by the count byte to find the songs.
void writeBody(WireWriter& w, const M::QueueSearchResults& m) {
    w.appendUInt8(m.channel);
    w.appendUInt32(m.requestID);
    w.appendUInt8(m.total);
    WireWriter songs(M::kDatagramByteCap);
    std::size_t taken = 0;
    for (const auto& song : m.songs) {
        if (taken == M::kMaxSearchResultSongs) break;
        const std::size_t before = songs.size();
        song.encode(songs);
        if (songs.size() + kSearchResultsOverhead > M::kDatagramByteCap) {
            // Takes back the song that went past the cap, so that the message does not end in half
            // a song.
            songs.truncate(before);
            break;
        }
        ++taken;
    }
    w.appendUInt8(static_cast<std::uint8_t>(taken));
    w.appendBytes(songs.bytes());
}

void writeBody(WireWriter& w, const M::QueueAdd& m) {
    w.appendUUID(m.guestID);
    w.appendUInt8(m.channel);
    w.appendUUID(m.songID);
}

void writeBody(WireWriter& w, const M::QueueVote& m) {
    w.appendUUID(m.guestID);
    w.appendUInt8(m.channel);
    w.appendUUID(m.songID);
    w.appendInt8(m.value);
}

void writeBody(WireWriter& w, const M::QueueState& m) { m.state.encode(w); }

void writeBody(WireWriter& w, const M::QueueReject& m) {
    w.appendUUID(m.guestID);
    w.appendUInt8(m.channel);
    w.appendUInt8(m.reason);
}

void writeBody(WireWriter& w, const M::SyncCheckState& m) { m.state.write(w); }

void writeBody(WireWriter& w, const M::DJHello& m) {
    w.appendUUID(m.djID);
    w.appendFixedString(m.name, kFixedNameBytes);
}

void writeBody(WireWriter& w, const M::DJHelloAck& m) {
    w.appendUUID(m.sessionID);
    w.appendUInt8(m.status);
}

void writeBody(WireWriter& w, const M::DJDecision& m) {
    w.appendUUID(m.djID);
    w.appendUInt8(m.status);
    w.appendUInt8(m.channel);
    w.appendUInt8(m.reason);
    // The config is the last field, so leaving it out just shortens the message; readDJDecision
    // takes a failed config read as none.
    if (m.config) w.appendStreamConfig(*m.config);
}

void writeBody(WireWriter& w, const M::DJLeave& m) { w.appendUUID(m.djID); }
// From here on the record types lay out their own fields, and readBody hands their readers'
// results to wrapRecord.
void writeBody(WireWriter& w, const M::DJChannelInfo& m) { m.info.write(w); }
void writeBody(WireWriter& w, const M::ChannelCaption& m) { m.caption.write(w); }
void writeBody(WireWriter& w, const M::DJControl& m) { m.control.write(w); }
void writeBody(WireWriter& w, const M::SongRequest& m) { m.request.encode(w); }
void writeBody(WireWriter& w, const M::GuestMute& m) { m.record.write(w); }
void writeBody(WireWriter& w, const M::GuestKick& m) { m.record.write(w); }
void writeBody(WireWriter& w, const M::GuestHardResync& m) { m.record.write(w); }

// ---- Readers: the kind's fields after the header; nothing when a required one fails. ----

using Result = std::optional<VelvaneMessage>;

// Only the id is required. A message that ends before the protocol version counts as version 1,
// and the app version and build stay empty when absent.
Result readHello(WireReader& r) {
    auto id = r.readUUID();
    if (!id) return std::nullopt;
    M::Hello m;
    m.guestID = *id;
    m.name = r.readFixedString(kFixedNameBytes);
    m.protocolVersion = r.readUInt16().value_or(1);
    auto next = r.peekUInt8();
    // The byte is peeked because it may not be a string length at all. A value above 16 cannot be
    // one for the app version, so it stays unread and is not counted in the bytes this message
    // used.
    if (next && *next <= kAppVersionLimit) {
        m.appVersion = r.readString(kAppVersionLimit).value_or(std::string{});
        // The build is looked for only after a version was accepted, matching the pair that the
        // writer puts out.
        next = r.peekUInt8();
        if (next && *next <= kAppBuildLimit) m.appBuild = r.readString(kAppBuildLimit).value_or(std::string{});
    }
    return m;
}

// The session id and epoch are required. Past them a short message gets defaults: 0xFF for
// channelsLive, no config, and 1 for minSupported.
Result readHelloAck(WireReader& r) {
    auto id = r.readUUID();
    if (!id) return std::nullopt;
    auto epoch = r.readUInt32();
    if (!epoch) return std::nullopt;
    M::HelloAck m;
    m.sessionID = *id;
    m.epoch = *epoch;
    m.channelsLive = r.readUInt8().value_or(0xFF);
    m.config = r.readStreamConfig();
    m.minSupported = r.readUInt16().value_or(1);
    return m;
}

Result readSyncRequest(WireReader& r) {
    auto id = r.readUUID();
    if (!id) return std::nullopt;
    auto t0 = r.readUInt64();
    if (!t0) return std::nullopt;
    return M::SyncRequest{*id, *t0};
}

Result readSyncReply(WireReader& r) {
    auto id = r.readUUID();
    if (!id) return std::nullopt;
    auto t0 = r.readUInt64();
    if (!t0) return std::nullopt;
    auto t1 = r.readUInt64();
    if (!t1) return std::nullopt;
    auto t2 = r.readUInt64();
    if (!t2) return std::nullopt;
    // Braces evaluate their elements from left to right, so a read inside them still takes place
    // in wire order. Parentheses would not promise that.
    return M::SyncReply{*id, *t0, *t1, *t2, r.readUInt8().value_or(0xFF)};
}

Result readHostChannelsLive(WireReader& r) {
    auto live = r.readUInt8();
    if (!live) return std::nullopt;
    // A message that ends after the first byte reads as not accepting requests.
    return M::HostChannelsLive{*live, r.readUInt8().value_or(0)};
}

Result readStatus(WireReader& r) {
    auto id = r.readUUID();
    if (!id) return std::nullopt;
    auto offset = r.readInt64();
    if (!offset) return std::nullopt;
    auto rtt = r.readUInt64();
    if (!rtt) return std::nullopt;
    auto samples = r.readUInt32();
    if (!samples) return std::nullopt;
    return M::Status{*id, *offset, *rtt, *samples};
}

Result readPlay(WireReader& r) {
    auto start = r.readUInt64();
    if (!start) return std::nullopt;
    auto bpm = r.readUInt32();
    if (!bpm) return std::nullopt;
    auto beats = r.readUInt32();
    if (!beats) return std::nullopt;
    auto epoch = r.readUInt32();
    if (!epoch) return std::nullopt;
    // The fields are filled by position. Both bpm and beatCount are 32-bit, so swapping them here
    // or in the struct would still compile and silently exchange their values.
    return M::Play{*start, *bpm, *beats, *epoch};
}

Result readStop(WireReader& r) {
    auto epoch = r.readUInt32();
    if (!epoch) return std::nullopt;
    return M::Stop{*epoch};
}

Result readGoodbye(WireReader& r) {
    auto id = r.readUUID();
    if (!id) return std::nullopt;
    return M::Goodbye{*id};
}

Result readUnsubscribe(WireReader& r) {
    auto id = r.readUUID();
    if (!id) return std::nullopt;
    return M::Unsubscribe{*id};
}

Result readSubscribe(WireReader& r) {
    auto id = r.readUUID();
    if (!id) return std::nullopt;
    auto channel = r.readUInt8();
    if (!channel) return std::nullopt;
    return M::Subscribe{*id, *channel};
}

// Both kinds carry the same packet layout; dj only chooses the message type it is wrapped in.
Result readAudio(WireReader& r, bool dj) {
    auto packet = readAudioPacket(r);
    if (!packet) return std::nullopt;
    if (dj) return M::DJAudio{std::move(*packet)};
    return M::Audio{std::move(*packet)};
}

Result readStreamConfigMessage(WireReader& r) {
    auto config = r.readStreamConfig();
    // Here the config is the whole message, so a failed read refuses it, unlike in readHelloAck
    // and readDJDecision, where it may be absent.
    if (!config) return std::nullopt;
    return M::StreamConfig{*config};
}

Result readStreamStatus(WireReader& r) {
    auto id = r.readUUID();
    if (!id) return std::nullopt;
    auto offset = r.readInt64();
    if (!offset) return std::nullopt;
    auto rtt = r.readUInt64();
    if (!rtt) return std::nullopt;
    auto samples = r.readUInt32();
    // The 11 bytes are channel 1, packetsExpected 4, packetsLost 4 and bufferMs 2, which the four
    // dereferences below rely on.
    if (!samples || !r.has(11)) return std::nullopt;
    M::StreamStatus m;
    m.guestID = *id;
    m.offsetNs = *offset;
    m.rttNs = *rtt;
    m.sampleCount = *samples;
    m.channel = *r.readUInt8();
    m.packetsExpected = *r.readUInt32();
    m.packetsLost = *r.readUInt32();
    m.bufferMs = *r.readUInt16();
    // The list is in wire order and must match the writer's. Counters that a shorter message lacks
    // become 0.
    for (std::uint32_t* counter : {&m.framesPlayed, &m.concealed, &m.late, &m.dropped, &m.underruns,
                                   &m.driftCorrections, &m.renderStalls}) {
        *counter = r.readUInt32().value_or(0);
    }
    m.headphoneDelayTenths = r.readInt16().value_or(0);
    // An absent or unreadable route leaves the string empty and does not refuse the status.
    if (r.has(1)) m.headphoneRoute = r.readString(kRouteLimit).value_or(std::string{});
    m.maxAbsErrorTenths = r.readUInt16().value_or(0);
    return m;
}

Result readReaction(WireReader& r) {
    auto id = r.readUUID();
    // One byte for the channel and one for the emoji's length; the emoji's own bytes are checked
    // by readEmoji.
    if (!id || !r.has(2)) return std::nullopt;
    const std::uint8_t channel = *r.readUInt8();
    auto emoji = r.readEmoji();
    if (!emoji) return std::nullopt;
    return M::Reaction{*id, channel, std::move(*emoji)};
}

VelvaneCrowdSnapshot readCrowd(WireReader& r) {
    // Callers have checked that 6 bytes remain.
    VelvaneCrowdSnapshot crowd;
    crowd.red = *r.readUInt16();
    crowd.green = *r.readUInt16();
    crowd.blue = *r.readUInt16();
    return crowd;
}

Result readReactionBatch(WireReader& r) {
    // 6 bytes of crowd and 1 of count, which also meets the precondition of readCrowd.
    if (!r.has(7)) return std::nullopt;
    M::ReactionBatch m;
    m.crowd = readCrowd(r);
    const std::uint8_t count = *r.readUInt8();
    // The count is one byte, so at most 255 items are reserved whatever the sender claims.
    m.items.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        // The smallest item is a channel, a count and an emoji length. A batch that ends before
        // its announced count is refused as a whole, and the items read so far are dropped.
        if (!r.has(3)) return std::nullopt;
        VelvaneReactionCount item;
        item.channel = *r.readUInt8();
        item.count = *r.readUInt8();
        auto emoji = r.readEmoji();
        if (!emoji) return std::nullopt;
        item.emoji = std::move(*emoji);
        m.items.push_back(std::move(item));
    }
    return m;
}

Result readCrowdSnapshot(WireReader& r) {
    if (!r.has(6)) return std::nullopt;
    return M::CrowdSnapshot{readCrowd(r)};
}

Result readGuestStats(WireReader& r) {
    auto id = r.readUUID();
    if (!id) return std::nullopt;
    auto stats = MiniGameStatsWire::decode(r);
    if (!stats) return std::nullopt;
    return M::GuestStats{*id, std::move(*stats)};
}

Result readQueueSearch(WireReader& r) {
    auto id = r.readUUID();
    // Channel 1, requestID 4 and the query's length byte 1.
    if (!id || !r.has(6)) return std::nullopt;
    M::QueueSearch m;
    m.guestID = *id;
    m.channel = *r.readUInt8();
    m.requestID = *r.readUInt32();
    auto query = r.readString(kQueryLimit);
    if (!query) return std::nullopt;
    m.query = std::move(*query);
    return m;
}

Result readQueueSearchResults(WireReader& r) {
    // Channel 1, requestID 4, total 1 and count 1, the four fixed fields ahead of the songs.
    if (!r.has(7)) return std::nullopt;
    M::QueueSearchResults m;
    m.channel = *r.readUInt8();
    m.requestID = *r.readUInt32();
    m.total = *r.readUInt8();
    const std::uint8_t count = *r.readUInt8();
    m.songs.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        // Songs vary in size, so one that fails to decode leaves no known start for the next; the
        // whole message is refused.
        auto song = CrowdQueueSongWire::decode(r);
        if (!song) return std::nullopt;
        m.songs.push_back(std::move(*song));
    }
    return m;
}

Result readQueueAdd(WireReader& r) {
    auto id = r.readUUID();
    // Channel 1 and songID 16. The channel goes into a local first, which keeps its read ahead of
    // the song id's.
    if (!id || !r.has(17)) return std::nullopt;
    const std::uint8_t channel = *r.readUInt8();
    return M::QueueAdd{*id, channel, *r.readUUID()};
}

Result readQueueVote(WireReader& r) {
    auto id = r.readUUID();
    // Channel 1, songID 16 and value 1.
    if (!id || !r.has(18)) return std::nullopt;
    M::QueueVote m;
    m.guestID = *id;
    m.channel = *r.readUInt8();
    m.songID = *r.readUUID();
    m.value = *r.readInt8();
    return m;
}

Result readQueueState(WireReader& r) {
    auto state = CrowdQueueStateWire::decode(r);
    if (!state) return std::nullopt;
    return M::QueueState{std::move(*state)};
}

Result readQueueReject(WireReader& r) {
    auto id = r.readUUID();
    if (!id || !r.has(2)) return std::nullopt;
    const std::uint8_t channel = *r.readUInt8();
    return M::QueueReject{*id, channel, *r.readUInt8()};
}

Result readSyncCheckState(WireReader& r) {
    auto state = SyncCheckStateWire::read(r);
    if (!state) return std::nullopt;
    return M::SyncCheckState{*state};
}

Result readDJHello(WireReader& r) {
    auto id = r.readUUID();
    if (!id) return std::nullopt;
    return M::DJHello{*id, r.readFixedString(kFixedNameBytes)};
}

Result readDJHelloAck(WireReader& r) {
    auto id = r.readUUID();
    if (!id) return std::nullopt;
    auto status = r.readUInt8();
    if (!status) return std::nullopt;
    return M::DJHelloAck{*id, *status};
}

Result readDJDecision(WireReader& r) {
    auto id = r.readUUID();
    // Status, channel and reason take 1 byte each and are required; the config after them is
    // optional.
    if (!id || !r.has(3)) return std::nullopt;
    M::DJDecision m;
    m.djID = *id;
    m.status = *r.readUInt8();
    m.channel = *r.readUInt8();
    m.reason = *r.readUInt8();
    m.config = r.readStreamConfig();
    return m;
}

Result readDJLeave(WireReader& r) {
    auto id = r.readUUID();
    if (!id) return std::nullopt;
    return M::DJLeave{*id};
}

// Adapts a record's own optional result to Result. Message is named at the call because it cannot
// be deduced, while Record follows from the argument; an empty record stays empty.
template <typename Message, typename Record>
Result wrapRecord(std::optional<Record> record) {
    if (!record) return std::nullopt;
    return Message{std::move(*record)};
}

// Connects a wire type to its reader. A new kind needs a case here as well as a writer; without a
// default label the compiler can warn about an enumerator that was left out.
Result readBody(VelvaneMessageType type, WireReader& r) {
    using T = VelvaneMessageType;
    switch (type) {
    case T::hello: return readHello(r);
    case T::syncRequest: return readSyncRequest(r);
    case T::syncReply: return readSyncReply(r);
    case T::status: return readStatus(r);
    case T::play: return readPlay(r);
    case T::stop: return readStop(r);
    case T::goodbye: return readGoodbye(r);
    case T::subscribe: return readSubscribe(r);
    case T::unsubscribe: return readUnsubscribe(r);
    case T::audio: return readAudio(r, false);
    case T::streamStatus: return readStreamStatus(r);
    case T::helloAck: return readHelloAck(r);
    case T::hostChannelsLive: return readHostChannelsLive(r);
    case T::streamConfig: return readStreamConfigMessage(r);
    case T::reaction: return readReaction(r);
    case T::reactionBatch: return readReactionBatch(r);
    case T::crowdSnapshot: return readCrowdSnapshot(r);
    case T::guestStats: return readGuestStats(r);
    case T::queueSearch: return readQueueSearch(r);
    case T::queueSearchResults: return readQueueSearchResults(r);
    case T::queueAdd: return readQueueAdd(r);
    case T::queueVote: return readQueueVote(r);
    case T::queueState: return readQueueState(r);
    case T::queueReject: return readQueueReject(r);
    case T::syncCheckState: return readSyncCheckState(r);
    case T::djHello: return readDJHello(r);
    case T::djHelloAck: return readDJHelloAck(r);
    case T::djDecision: return readDJDecision(r);
    case T::djAudio: return readAudio(r, true);
    case T::djLeave: return readDJLeave(r);
    case T::djChannelInfo: return wrapRecord<M::DJChannelInfo>(DJChannelInfoWire::read(r));
    case T::channelCaption: return wrapRecord<M::ChannelCaption>(ChannelCaptionWire::read(r));
    case T::djControl: return wrapRecord<M::DJControl>(DJControlWire::read(r));
    case T::songRequest: return wrapRecord<M::SongRequest>(SongRequestWire::decode(r));
    case T::guestMute: return wrapRecord<M::GuestMute>(GuestMuteWire::read(r));
    case T::guestKick: return wrapRecord<M::GuestKick>(GuestKickWire::read(r));
    case T::guestHardResync: return wrapRecord<M::GuestHardResync>(GuestHardResyncWire::read(r));
    }
    // Reached when the value matches none of the cases; decodeOne then treats the message as
    // undecodable.
    return std::nullopt;
}

}  // namespace

// Takes the type from the payload held at the moment, so the header that encodeInto writes cannot
// disagree with the body.
VelvaneMessageType VelvaneMessage::messageType() const noexcept {
    return std::visit([](const auto& m) { return std::remove_cvref_t<decltype(m)>::kType; }, payload_);
}

platform::Status VelvaneMessage::encodeInto(WireWriter& writer) const {
    // The only value that cannot be represented: an audio payload past the 16-bit length.
    const VelvaneAudioPacket* packet = nullptr;
    if (const auto* audio = as<Audio>()) packet = &audio->packet;
    if (const auto* audio = as<DJAudio>()) packet = &audio->packet;
    if (packet != nullptr) {
        // Checked before the header is appended, so a refused message leaves nothing behind in a
        // writer that may already hold other messages.
        if (auto size = checkAudioPayloadSize(packet->payload.size()); !size) return size;
    }

    appendMessageHeader(writer, messageType());
    std::visit(
        [&writer](const auto& m) {
            using Kind = std::remove_cvref_t<decltype(m)>;
            // The choice is made at compile time. With a plain if, the writeBody call would also
            // be compiled for the audio kinds, which have no overload.
            if constexpr (std::is_same_v<Kind, Audio> || std::is_same_v<Kind, DJAudio>) {
                (void)writeAudioPacket(writer, m.packet);  // size checked above
            } else {
                writeBody(writer, m);
            }
        },
        payload_);
    return {};
}

platform::Result<std::vector<std::uint8_t>> VelvaneMessage::encode() const {
    // A fresh writer per call, so an error discards it and the caller gets the status's error
    // instead of bytes.
    WireWriter writer(64);
    if (auto status = encodeInto(writer); !status) return platform::fail(status.error());
    return writer.take();
}

// Reads the message at the front of the bytes and reports how many it used; bytes after it are
// left for the caller.
std::optional<DecodedMessage> VelvaneMessage::decodeOne(std::span<const std::uint8_t> bytes) {
    // Comes first because the magic comparison and the unconditional header reads below need these
    // bytes to be there.
    if (bytes.size() < kMessageHeaderBytes) return std::nullopt;
    if (!std::equal(std::begin(kMessageMagic), std::end(kMessageMagic), bytes.begin())) return std::nullopt;
    // The reader starts behind the 4 magic bytes, so its positions are 4 less than offsets into
    // the input.
    WireReader reader(bytes.subspan(4));
    if (*reader.readUInt8() != kProtocolVersion) return std::nullopt;
    auto type = messageTypeFromRaw(*reader.readUInt8());
    // An unknown type has to be refused and cannot be skipped, since its length is not known.
    if (!type) return std::nullopt;
    (void)reader.readUInt16();  // reserved: ignored
    auto message = readBody(*type, reader);
    if (!message) return std::nullopt;
    // Adds the magic back in. A stop message has 4 bytes of header left after the magic and a
    // 4-byte epoch, so position is 8 and bytesUsed is 12.
    return DecodedMessage{std::move(*message), 4 + reader.position()};
}

// Takes messages off the front until the datagram is used up or one fails to decode. The ones
// decoded before a failure are kept and the rest is dropped, so an empty result can mean an empty
// or an unreadable datagram.
std::vector<VelvaneMessage> VelvaneMessage::decodeAll(std::span<const std::uint8_t> datagram) {
    std::vector<VelvaneMessage> messages;
    while (!datagram.empty()) {
        auto decoded = decodeOne(datagram);
        if (!decoded) break;
        messages.push_back(std::move(decoded->message));
        // A decoded message has used at least its header, so the span shrinks on each pass and the
        // loop ends.
        datagram = datagram.subspan(decoded->bytesUsed);
    }
    return messages;
}

}  // namespace velvane::protocol
