// The receive path, the classing of senders and the guests' message kinds.
#include "network/inbound_dispatcher.h"

#include "diagnostics/log_escape.h"

#include <algorithm>
#include <tuple>
#include <cstring>

namespace velvane::network {

using protocol::Uuid;
using protocol::VelvaneMessage;

std::string InboundDispatcher::kindName(const VelvaneMessage& message) {
    return std::string(protocol::messageTypeName(message.messageType()));
}

// Each kind of refusal has a limiter of its own, so a flood of undecodable datagrams does not use
// up the lines for refused guests or DJs. Accept lines run on 100 ms, the others on one second.
InboundDispatcher::InboundDispatcher(platform::TaskQueue& netQueue, const platform::HostClock& hostClock,
                                     const platform::WallClock& wallClock, const Uuid& sessionID, PeerTable& table,
                                     PeerLogLimiter& peerLog, Links& links)
    : queue_(netQueue),
      hostClock_(hostClock),
      wallClock_(wallClock),
      sessionID_(sessionID),
      table_(table),
      peerLog_(peerLog),
      links_(links),
      undecodableLimiter_(std::chrono::seconds(1), hostClock),
      acceptLimiter_(std::chrono::milliseconds(100), hostClock),
      refusedLimiter_(std::chrono::seconds(1), hostClock),
      goodbyeRefusedLimiter_(std::chrono::seconds(1), hostClock),
      djRefusedLimiter_(std::chrono::seconds(1), hostClock),
      unknownPeerLimiter_(std::chrono::seconds(1), hostClock) {}

// Puts a rate limiter in front of a log line, and has the line that gets through account for those
// held back.
void InboundDispatcher::logLimited(platform::RateLimiter& limiter, const std::string& line) {
    // A result of 0 means the line is held back. A larger result counts this line together with
    // the ones held back before it, so 5 is logged with suppressed=4 and 1 is logged with no
    // suffix.
    const std::uint64_t admitted = limiter.admit();
    if (admitted == 0) return;
    links_.log(admitted > 1 ? line + " suppressed=" + std::to_string(admitted - 1) : line);
}

// --- Receive path ---

void InboundDispatcher::receive(const ReceivedDatagram& datagram) {
    RUN_ON(queue_);
    // The sender's connection is found or made before anything is decoded, so every handler below
    // has one to answer on and to bind an id to.
    ConnectionPtr connection = table_.connectionAt(PeerKey::of(datagram.from));
    if (!connection) connection = acceptConnection(datagram.from);
    // The arrival time stamped on the datagram is used, not the time at which the queue got round
    // to it. It is set ahead of decoding, so a datagram that decodes to nothing still counts as
    // hearing from this address.
    connection->lastHeardNs = datagram.receivedNs;

    const auto messages = VelvaneMessage::decodeAll(datagram.bytes);
    if (messages.empty()) {
        // A datagram without a single message ends here. One of 7 bytes or fewer is dropped
        // without a word; from 8 bytes on it is logged, within the limiter's rate.
        if (datagram.bytes.size() > 7) {
            logLimited(undecodableLimiter_, "udp drop undecodable " + std::to_string(datagram.bytes.size()) +
                                                "B endpoint=" + numericHostPort(datagram.from));
        }
        return;
    }
    // One datagram may carry several messages. They are handled in their decoded order, all with
    // the same arrival time, sender and connection.
    for (const auto& message : messages) dispatch(message, datagram.receivedNs, datagram.from, connection);
}

// Opens a connection for an address that has none. The table may give up another connection to do
// so and hands that one back through evicted.
InboundDispatcher::ConnectionPtr InboundDispatcher::acceptConnection(const sockaddr_storage& from) {
    RUN_ON(queue_);
    ConnectionPtr evicted;
    auto connection = table_.open(from, links_.listeningSocket(), evicted);
    // Two changes can alter how a guest's audio is routed: this address belongs to a guest, who
    // now has a connection, or the evicted connection belonged to one, who now has none. Either is
    // enough to report the destinations as changed, and both together report it once.
    bool routesChanged = table_.isGuestAddress(connection->key());
    if (evicted && table_.isGuestAddress(evicted->key())) routesChanged = true;
    logLimited(acceptLimiter_, "listener accept " + connection->endpointText());
    // A guest's audio leaves from its connection's socket once it has one.
    if (routesChanged) links_.destinationsChanged();
    return connection;
}

void InboundDispatcher::dropConnection(const ConnectionPtr& connection) {
    RUN_ON(queue_);
    // The drop comes first, so that whoever recomputes the destinations no longer finds this
    // connection for the guest's address.
    table_.drop(connection);
    if (table_.isGuestAddress(connection->key())) links_.destinationsChanged();
}

// acceptConnection opens connections on the listening socket, so an error of that socket is taken
// as the end of each connection in the table.
void InboundDispatcher::listenerFailed(int error) {
    RUN_ON(queue_);
    // Copied into a string at once, because strerror may reuse its buffer on a later call while
    // the loop still needs the text.
    const std::string reason = std::strerror(error);
    for (auto& connection : table_.connections()) {
        connection->markFailed();
        links_.log("listener connection failed " + reason);
        dropConnection(connection);
    }
}

// --- Who sent it ---

bool InboundDispatcher::noteGuestContact(const Uuid& id, protocol::VelvaneMessageType kind,
                                         const sockaddr_storage& sender, const ConnectionPtr& connection,
                                         const std::string& placeholderName) {
    // Decides whether this sender may speak for the id, and brings the guest's record up to date
    // if so. True means a record exists and now carries this address; false means the caller must
    // drop the message. A known id is checked against its recorded address, an unknown one against
    // the table's limits.
    RUN_ON(queue_);
    if (auto* record = table_.findGuest(id)) {
        const auto now = hostClock_.nowNs();
        const bool moved = !(PeerKey::of(record->address) == PeerKey::of(sender));
        if (moved) {
            // Another address speaks for the guest. Only a hello, and only once the guest's own
            // address has gone quiet, takes it over; anything else could silence, move or
            // hijack a guest that is listening.
            const bool hello = kind == protocol::VelvaneMessageType::hello;
            // A guest is live up to and including kGuestLiveNs after it was last heard. The first
            // comparison keeps the subtraction from being made with a last-heard time later than
            // now; such a record counts as not live.
            const bool live = now >= record->lastHeardNs && now - record->lastHeardNs <= kGuestLiveNs;
            if (!hello || live) {
                if (hello) {
                    peerLog_.log(PeerLogLine::helloRefused, id, 0,
                                 "hello refused guest=" + id.upperText() +
                                     " reason=id-in-use endpoint=" + numericHostPort(sender));
                } else {
                    peerLog_.log(PeerLogLine::messageRefused, id, 0,
                                 "guest message refused guest=" + id.upperText() +
                                     " kind=" + std::string(protocol::messageTypeName(kind)) +
                                     " reason=address endpoint=" + numericHostPort(sender));
                }
                // A refused sender leaves the record untouched, lastHeardNs included. Otherwise
                // its attempts would keep the record live, and the real guest could not come back
                // from a new address.
                return false;
            }
        }
        // From here the sender is accepted: same address as before, or a hello after the quiet
        // time. The address is written and the id bound before destinationsChanged() below,
        // because rebuildDestinations() reads the address from the record to settle the route.
        record->address = sender;
        record->lastHeard = wallClock_.now();
        record->lastHeardNs = now;
        table_.bindID(id, connection);
        if (moved) {
            // The guest's audio follows it to its new address.
            table_.noteGuestAddress(PeerKey::of(sender), id);
            links_.destinationsChanged();
        }
        return true;
    }
    // A new record. Ids come from message bodies, so one address may introduce only a few
    // distinct ids and the table as a whole is bounded.
    auto& introduced = connection->guestIDsIntroduced;
    // An id this connection has introduced before takes no second place in its list, so a guest
    // whose record was pruned can return on the same connection even when the list is full.
    const bool known = std::find(introduced.begin(), introduced.end(), id) != introduced.end();
    const char* refusal = nullptr;
    // The table's size is checked first and holds for known ids too. The limit per connection
    // concerns new ids only.
    if (table_.guests().size() >= HostNetworkLimits::kMaxGuests) {
        refusal = "table-full";
    } else if (!known && introduced.size() >= HostNetworkLimits::kMaxGuestIDsPerPeer) {
        refusal = "ids-per-address";
    }
    if (refusal) {
        logLimited(refusedLimiter_, std::string("guest refused ") + refusal + " guest=" + id.upperText() +
                                        " endpoint=" + numericHostPort(sender));
        return false;
    }
    // The id is noted only after both limits have passed, so a refused id takes up no place in the
    // list.
    if (!known) introduced.push_back(id);
    table_.bindID(id, connection);
    table_.noteGuestAddress(PeerKey::of(sender), id);
    HostGuestRecord record;
    record.id = id;
    record.name = placeholderName;
    record.address = sender;
    record.lastHeard = wallClock_.now();
    record.lastHeardNs = hostClock_.nowNs();
    record.protocolVersion = 1;
    // The record is in the table before the join is announced, so a look-up by id finds it. The
    // announcement uses the parameter id because the record has been moved from.
    table_.addGuest(std::move(record));
    links_.guestJoined(id);
    return true;
}

// Accepts a DJ's sender on any of three grounds, tried in order: the id is bound to this very
// connection, the sender matches the address known for the DJ, or the DJ has neither address nor
// binding yet. Once an address is known, it decides alone for any other connection.
bool InboundDispatcher::djSenderMatches(const Uuid& dj, const sockaddr_storage& sender,
                                        const ConnectionPtr& connection) const {
    RUN_ON(queue_);
    if (table_.connectionOf(dj) == connection) return true;
    if (table_.hasDJAddress(dj)) return table_.djAddressMatches(dj, sender);
    // A DJ the engine registered before any of its datagrams: its first sender binds it.
    return !table_.hasBinding(dj);
}

// Works out which DJ a sender is from the connection and address alone. An id bound to the
// connection settles the answer either way; without one, the DJs' addresses are searched and the
// first match is returned.
std::optional<Uuid> InboundDispatcher::djSenderLookup(const sockaddr_storage& sender,
                                                      const ConnectionPtr& connection) const {
    RUN_ON(queue_);
    if (auto id = table_.idOnConnection(connection)) {
        // The connection may carry a guest id: then no address search follows.
        return table_.isDJ(*id) ? id : std::nullopt;
    }
    for (const auto& id : table_.djIDs()) {
        if (table_.djAddressMatches(id, sender)) return id;
    }
    return std::nullopt;
}

// Returns true when the message must be dropped, whether or not a reminder went out with it.
bool InboundDispatcher::refuseKickedGuest(const Uuid& id, const sockaddr_storage& sender,
                                          const ConnectionPtr& connection) {
    RUN_ON(queue_);
    // The cooldown is judged by the wall clock and the reminder interval below by the host clock,
    // the same clocks kickGuest() passes when it records the kick and notes its send. The two must
    // not be swapped.
    if (!table_.kickCooldown().isCoolingDown(id, wallClock_.now())) return false;
    // Everything a kicked guest sends is dropped; it is reminded at most once a second.
    if (table_.admitKickReminder(id, hostClock_.nowNs(), kKickResendNs)) {
        links_.sendOnConnection(VelvaneMessage(VelvaneMessage::GuestKick{protocol::GuestKickWire{id, 0}}), connection,
                                sender);
    }
    return true;
}

// The common gate for messages that carry their sender's id. Callers stop on dropped; the other
// two results say whether to treat the sender as a DJ or a guest. The placeholder name is used
// only if a new guest record has to be made.
InboundDispatcher::SenderKind InboundDispatcher::contactFor(const Uuid& id, const VelvaneMessage& message,
                                                            const sockaddr_storage& sender,
                                                            const ConnectionPtr& connection,
                                                            const std::string& placeholderName) {
    RUN_ON(queue_);
    // DJs are sorted out first, so a DJ's id does not reach noteGuestContact() from here and gain
    // a guest record.
    if (table_.isDJ(id)) {
        // A DJ's id is honoured only from the address or connection registered for it.
        if (!djSenderMatches(id, sender, connection)) {
            logLimited(djRefusedLimiter_, "dj message refused dj=" + id.upperText() + " kind=" + kindName(message) +
                                              " reason=address endpoint=" + numericHostPort(sender));
            return SenderKind::dropped;
        }
        rememberDJ(id, sender, connection);
        return SenderKind::dj;
    }
    // The kick check must come before noteGuestContact(), which would make a new record for a
    // guest that has just been removed.
    if (refuseKickedGuest(id, sender, connection)) return SenderKind::dropped;
    if (!noteGuestContact(id, message.messageType(), sender, connection, placeholderName)) return SenderKind::dropped;
    return SenderKind::guest;
}

// --- Per kind ---

void InboundDispatcher::dispatch(const VelvaneMessage& message, platform::HostNanos receivedNs,
                                 const sockaddr_storage& sender, const ConnectionPtr& connection) {
    RUN_ON(queue_);
    using Type = protocol::VelvaneMessageType;
    // The message type picks the handler, and it is also what lets the handlers dereference
    // as<...>() without a null check. A kind routed to a handler for another body would break
    // that.
    switch (message.messageType()) {
    case Type::hello: return onHello(*message.as<M::Hello>(), sender, connection);
    case Type::syncRequest: return onSyncRequest(message, receivedNs, sender, connection);
    case Type::status: return onStatus(message, sender, connection);
    case Type::goodbye: return onGoodbye(*message.as<M::Goodbye>(), sender, connection);
    case Type::subscribe: return onSubscribe(message, sender, connection);
    case Type::unsubscribe: return onUnsubscribe(message, sender, connection);
    case Type::streamStatus: return onStreamStatus(message, sender, connection);
    case Type::reaction: return onReaction(message, sender, connection);
    case Type::guestStats: return onGuestStats(message, sender, connection);
    case Type::queueSearch:
    case Type::queueAdd:
    case Type::queueVote: return onQueueMessage(message, sender, connection);
    case Type::songRequest: return onSongRequest(message, sender, connection);
    case Type::djHello: return onDJHello(*message.as<M::DJHello>(), sender, connection);
    case Type::djAudio: return onDJAudio(*message.as<M::DJAudio>(), receivedNs, sender, connection);
    case Type::djLeave: return onDJLeave(*message.as<M::DJLeave>(), sender, connection);
    case Type::djControl: return onDJControl(*message.as<M::DJControl>(), sender, connection);
    case Type::guestMute:
    case Type::guestKick:
    case Type::guestHardResync: return onModeration(message, sender, connection);
    default:
        // Kinds only the host sends.
        return;
    }
}

void InboundDispatcher::onHello(const M::Hello& hello, const sockaddr_storage& sender,
                                const ConnectionPtr& connection) {
    // A hello does not pass through contactFor(). It makes the same checks in the same order, but
    // also clears out expired cooldowns, logs the rejection of a kicked guest and may move a guest
    // to a new address.
    RUN_ON(queue_);
    const Uuid& id = hello.guestID;
    if (table_.isDJ(id)) return;
    const auto now = wallClock_.now();
    auto& cooldown = table_.kickCooldown();
    // Expired kicks are cleared with the same time that is used for the check below, so both agree
    // on whether this guest's cooldown is over.
    cooldown.pruneExpired(now);
    if (cooldown.isCoolingDown(id, now)) {
        if (table_.admitKickReminder(id, hostClock_.nowNs(), kKickResendNs)) {
            links_.sendOnConnection(VelvaneMessage(VelvaneMessage::GuestKick{protocol::GuestKickWire{id, 0}}),
                                    connection, sender);
            links_.log("hello rejected kicked guest=" + id.upperText());
        }
        return;
    }
    // Must succeed before the look-up below: true guarantees a record, which is why the pointer is
    // used without a check. A new record takes the hello's name straight away.
    if (!noteGuestContact(id, protocol::VelvaneMessageType::hello, sender, connection, hello.name)) return;
    auto* record = table_.findGuest(id);
    // The first tuple holds references to the record's fields, the second holds copies, so after
    // the assignments they compare the new values with the old. A new record starts with the
    // hello's name and protocol 1: a hello with protocol 2 then differs and is published, while
    // one with protocol 1 and no app version or build does not.
    const auto before = std::tie(record->name, record->protocolVersion, record->appVersion, record->appBuild);
    const auto published = std::make_tuple(record->name, record->protocolVersion, record->appVersion, record->appBuild);
    record->name = hello.name;
    record->protocolVersion = hello.protocolVersion;
    // An empty version or build leaves the value from an earlier hello in place.
    if (!hello.appVersion.empty()) record->appVersion = hello.appVersion;
    if (!hello.appBuild.empty()) record->appBuild = hello.appBuild;
    // The snapshot published when the record was made (or last changed) lacks what the hello says.
    if (before != published) links_.guestsChanged();
    // The name is text the sender chose, so it is escaped before it becomes part of a log line.
    peerLog_.log(PeerLogLine::hello, id, 0,
                 "hello/join guest=" + id.upperText() + " name=" + diagnostics::escapedForLog(hello.name) + " protocol=" +
                     std::to_string(hello.protocolVersion) + " endpoint=" + numericHostPort(sender) +
                     " via=" + connection->endpointText());
    // The answer goes out ahead of any play message. It passes the sender's address along, which
    // gives sendOnConnection() a second path if the connection fails.
    links_.sendHelloAck(connection, sender);
    peerLog_.log(PeerLogLine::helloAck, id, 0,
                 "helloAck sent guest=" + id.upperText() + " endpoint=" + numericHostPort(sender) +
                     " via=nwconnection");
    // A guest that arrives after a play was started is told of it here. No fallback address is
    // given, so a failed send is not tried again.
    if (const auto play = links_.lastPlay()) {
        links_.sendOnConnection(VelvaneMessage(VelvaneMessage::Play{play->startHostNs, play->bpm, play->beats, play->epoch}),
                                connection, std::nullopt);
    }
}

void InboundDispatcher::onSyncRequest(const M& message, platform::HostNanos receivedNs,
                                      const sockaddr_storage& sender, const ConnectionPtr& connection) {
    // Answers a clock sync request from a guest or a DJ. The sender's t0 is returned as it came,
    // next to the host's arrival time t1 and sending time t2.
    const auto& sync = *message.as<M::SyncRequest>();
    const auto kind = contactFor(sync.guestID, message, sender, connection, "Guest");
    if (kind == SenderKind::dropped) return;
    if (kind == SenderKind::dj) {
        // The callback runs before t2 is taken, so the time it needs falls between t1 and t2 and
        // does not look like network delay.
        const auto cb = links_.callbacks();
        if (cb->onDJSyncRequest) cb->onDJSyncRequest(sync.guestID);
    }
    M::SyncReply reply;
    reply.guestID = sync.guestID;
    reply.t0 = sync.t0;
    reply.t1 = receivedNs;
    reply.channelsLive = links_.liveMask();
    // Taken last, as close to the send as possible. By the usual four-timestamp sum, t0=100,
    // t1=150, t2=160 and a reply received at 130 give a round trip of (130-100)-(160-150)=20 and
    // an offset of ((150-100)+(160-130))/2=40. An earlier t2 would distort both.
    reply.t2 = hostClock_.nowNs();
    links_.sendOnConnection(VelvaneMessage(reply), connection, std::nullopt);
}

void InboundDispatcher::onStatus(const M& message, const sockaddr_storage& sender, const ConnectionPtr& connection) {
    const auto& status = *message.as<M::Status>();
    if (contactFor(status.guestID, message, sender, connection, "Guest") == SenderKind::dropped) return;
    // contactFor() lets DJs through as well, and a DJ need not have a guest record, so the look-up
    // is checked. Only figures change here, not who is in the table, hence the lighter notice.
    if (auto* record = table_.findGuest(status.guestID)) {
        record->offsetNs = status.offsetNs;
        record->rttNs = status.rttNs;
        record->sampleCount = status.sampleCount;
        links_.guestFiguresChanged();
    }
}

void InboundDispatcher::onGoodbye(const M::Goodbye& goodbye, const sockaddr_storage& sender,
                                  const ConnectionPtr& connection) {
    RUN_ON(queue_);
    // contactFor() is not used here, since it would make a record for an unknown guest merely to
    // remove it again. A goodbye from an id without a record is ignored.
    const auto* record = table_.findGuest(goodbye.guestID);
    if (!record) return;
    // Only the guest itself says goodbye: from the address it was last heard from, or on the
    // connection its id is bound to.
    if (!(PeerKey::of(record->address) == PeerKey::of(sender)) && table_.connectionOf(goodbye.guestID) != connection) {
        logLimited(goodbyeRefusedLimiter_, "goodbye refused guest=" + goodbye.guestID.upperText() +
                                        " reason=address endpoint=" + numericHostPort(sender));
        return;
    }
    // The record goes first, so that the new destinations and the published list are both made
    // without this guest.
    table_.removeGuest(goodbye.guestID);
    links_.destinationsChanged();
    links_.guestsChanged();
}

void InboundDispatcher::onSubscribe(const M& message, const sockaddr_storage& sender,
                                    const ConnectionPtr& connection) {
    const auto& subscribe = *message.as<M::Subscribe>();
    const Uuid& id = subscribe.guestID;
    if (contactFor(id, message, sender, connection, "Guest") == SenderKind::dropped) return;
    // A value that names no channel gives an empty one. The record is then set to no channel, and
    // the request is handled as a change of destinations without a join.
    const auto channel = protocol::channelFromRaw(subscribe.channel);
    std::optional<protocol::VelvaneChannel> previous;
    std::uint8_t mutedMask = 0;
    if (auto* record = table_.findGuest(id)) {
        // The old channel is read before it is overwritten, because the test for a join compares
        // the two. A guest on channel 0 that asks for 1 joins; asking for 1 again does not, so it
        // gets no second replay.
        previous = record->channel;
        mutedMask = record->mutedMask;
        record->channel = channel;
    }
    // Values that name no channel share the key 3, one past the real channels 0 to 2, so that they
    // count as one case for the log.
    peerLog_.log(PeerLogLine::subscribe, id, channel ? subscribe.channel : std::uint8_t{3},
                 "subscribe guest=" + id.upperText() + " channel=" +
                     (channel ? std::string(protocol::channelWord(*channel)) : std::to_string(subscribe.channel)) +
                     " endpoint=" + numericHostPort(sender));
    // A guest muted on the channel gets no audio of it, replayed or live. One that joins it is
    // held out of the live frames until it has had its replay.
    const bool joins = channel && previous != channel && (mutedMask & protocol::channelBit(*channel)) == 0;
    if (joins) {
        // Starts a hold that joinLive() below must end. HostNetworkCore keeps one hold at a time
        // and its next rebuildDestinations() discards it, so nothing that rebuilds the
        // destinations may come between the two calls.
        links_.destinationsChangedHolding(*channel, id);
    } else {
        links_.destinationsChanged();
    }
    links_.guestsChanged();
    // The live check stands before admitReplay(), so a subscription to a silent channel does not
    // use up the guest's replay allowance.
    if (joins) {
        // A guest that flips channels is replayed to at most once every 2 s.
        const bool replay = protocol::channelMaskContains(subscribe.channel, links_.liveMask()) &&
                            table_.admitReplay(id, hostClock_.nowNs(), kReplayIntervalNs);
        // Called even when no replay is allowed, since this is what brings the held guest into the
        // live list. Without a replay it still gets the frames sent since the hold began, so there
        // is no gap.
        links_.joinLive(*channel, id, replay);
    }
    const auto cb = links_.callbacks();
    // Reported last, when the tables and destinations already reflect the change. The channel
    // passed is empty if the request named none.
    if (cb->onSubscribe) cb->onSubscribe(id, channel);
}

void InboundDispatcher::onUnsubscribe(const M& message, const sockaddr_storage& sender,
                                      const ConnectionPtr& connection) {
    const auto& unsubscribe = *message.as<M::Unsubscribe>();
    if (contactFor(unsubscribe.guestID, message, sender, connection, "Guest") == SenderKind::dropped) return;
    // The guest keeps its record and stays in the list; rebuildDestinations() passes over records
    // without a channel, and that ends its audio.
    if (auto* record = table_.findGuest(unsubscribe.guestID)) record->channel.reset();
    links_.destinationsChanged();
    links_.guestsChanged();
}

void InboundDispatcher::onStreamStatus(const M& message, const sockaddr_storage& sender,
                                       const ConnectionPtr& connection) {
    const auto& report = *message.as<M::StreamStatus>();
    if (contactFor(report.guestID, message, sender, connection, "Guest") == SenderKind::dropped) return;
    auto* record = table_.findGuest(report.guestID);
    if (!record) return;
    record->offsetNs = report.offsetNs;
    record->rttNs = report.rttNs;
    record->sampleCount = report.sampleCount;
    const auto channel = protocol::channelFromRaw(report.channel);
    // Compared before the assignment below, which would make the two equal. An empty channel
    // compares as a value too, so going from none to a channel counts as a move.
    const bool moved = record->channel != channel;
    record->channel = channel;
    record->packetsExpected = report.packetsExpected;
    record->packetsLost = report.packetsLost;
    record->bufferMs = report.bufferMs;
    // Assigns just the PlaybackCounters part of the record in one go; the record's other fields
    // are not touched.
    static_cast<protocol::PlaybackCounters&>(*record) = report;
    // The report carries tenths of a millisecond. The conversion comes before the division so the
    // fraction is kept: 125 becomes 12.5, not 12.
    record->headphoneDelayMs = static_cast<double>(report.headphoneDelayTenths) / 10.0;
    record->headphoneRoute = report.headphoneRoute;
    record->maxAbsErrorMs = static_cast<double>(report.maxAbsErrorTenths) / 10.0;
    // A guest that reports another channel than its record holds (a record made again after a
    // prune starts on none) hears that channel from the next frame.
    if (moved) {
        links_.destinationsChanged();
        links_.guestsChanged();
    } else {
        links_.guestFiguresChanged();
    }
}

void InboundDispatcher::onReaction(const M& message, const sockaddr_storage& sender,
                                   const ConnectionPtr& connection) {
    // A guest may be heard from first through a reaction. contactFor() then makes its record under
    // the name "Guest", which stays until a hello or a stats message brings another.
    const auto& reaction = *message.as<M::Reaction>();
    if (contactFor(reaction.guestID, message, sender, connection, "Guest") == SenderKind::dropped) return;
    const auto cb = links_.callbacks();
    if (cb->onReaction) cb->onReaction(reaction.guestID, reaction.emoji, reaction.channel);
}

void InboundDispatcher::onGuestStats(const M& message, const sockaddr_storage& sender,
                                     const ConnectionPtr& connection) {
    const auto& stats = *message.as<M::GuestStats>();
    // The message brings a name of its own, so a record made here has it from the start instead of
    // "Guest".
    if (contactFor(stats.guestID, message, sender, connection, stats.stats.name) == SenderKind::dropped) return;
    if (auto* record = table_.findGuest(stats.guestID)) {
        record->name = stats.stats.name;
        record->gameStats = stats.stats.summary;
        links_.guestsChanged();
    }
}

void InboundDispatcher::onQueueMessage(const M& message, const sockaddr_storage& sender,
                                       const ConnectionPtr& connection) {
    Uuid id;
    // dispatch() sends three kinds here, and as<...>() gives null for those that do not fit, so
    // exactly one of these lines sets the id. A further kind routed here needs its own line, or
    // the id stays at its default.
    if (const auto* search = message.as<M::QueueSearch>()) id = search->guestID;
    if (const auto* add = message.as<M::QueueAdd>()) id = add->guestID;
    if (const auto* vote = message.as<M::QueueVote>()) id = vote->guestID;
    if (contactFor(id, message, sender, connection, "Guest") == SenderKind::dropped) return;
    // The name is read after contactFor(), which may just have made the record. "Guest" remains
    // for a sender without one, such as a DJ.
    std::string name = "Guest";
    if (const auto* record = table_.findGuest(id)) name = record->name;
    const auto cb = links_.callbacks();
    if (cb->onQueueMessage) cb->onQueueMessage(message, id, name);
}

void InboundDispatcher::onSongRequest(const M& message, const sockaddr_storage& sender,
                                      const ConnectionPtr& connection) {
    const auto& request = message.as<M::SongRequest>()->request;
    // The id checked is the one inside the request, which is then passed on whole, so the callback
    // gets the same id that was accepted here.
    if (contactFor(request.guestID, message, sender, connection, "Guest") == SenderKind::dropped) return;
    const auto cb = links_.callbacks();
    if (cb->onSongRequest) cb->onSongRequest(request);
}

}  // namespace velvane::network
