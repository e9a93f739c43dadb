// The inbound dispatcher: one decoded message from one peer, on the network queue.
#include "network/host_network_core.h"

namespace velvane::network {

using protocol::Uuid;
using protocol::VelvaneMessage;

// Gets or creates the guest record for an id that arrived in a message, and ties that id to the
// sender's address and connection. Returns false only for an unknown id that a limit turns away; a
// known guest is accepted even when the table is full.
bool HostNetworkCore::noteGuestContact(const Uuid& id, const sockaddr_storage& sender, const ConnectionPtr& connection,
                                       const std::string& placeholderName) {
    if (auto* record = findGuest(id)) {
        // Compared before the next line overwrites the address, since afterwards a move could no
        // longer be told.
        const bool moved = !(PeerKey::of(record->address) == PeerKey::of(sender));
        record->address = sender;
        record->lastHeard = wallClock_.now();
        std::lock_guard lock(connectionMutex_);
        connectionByGuest_[id] = connection;
        connectionByPeer_[connection->key()] = connection;
        // try_emplace leaves an existing entry alone, so when another guest is already mapped to
        // this address, that mapping stays.
        if (moved) guestByPeer_.try_emplace(PeerKey::of(sender), id);
        return true;
    }
    // A new id. Ids come from message bodies, so one address may introduce only a few and the
    // table as a whole is bounded.
    if (guests_.size() >= HostNetworkLimits::kMaxGuests ||
        connection->guestIDsIntroduced >= HostNetworkLimits::kMaxGuestIDsPerPeer) {
        // The line goes through a shared limiter, so a stream of new ids against a full table
        // cannot fill the log. Nothing has been stored or counted at this point.
        logLimited(refusedLimiter_, "guest refused table-full guest=" + id.upperText() +
                                        " endpoint=" + numericHostPort(sender));
        return false;
    }
    // Counted only once the id is admitted, and per connection rather than per guest. A known
    // guest returned earlier, so repeated messages from it use up none of the allowance.
    connection->guestIDsIntroduced += 1;
    {
        std::lock_guard lock(connectionMutex_);
        connectionByGuest_[id] = connection;
        connectionByPeer_[connection->key()] = connection;
        guestByPeer_.try_emplace(PeerKey::of(sender), id);
    }
    HostGuestRecord record;
    record.id = id;
    record.name = placeholderName;
    record.address = sender;
    record.lastHeard = wallClock_.now();
    // Holds until handleHello stores the version the guest reports; a guest first seen through
    // another kind of message stays at 1.
    record.protocolVersion = 1;
    guests_.push_back(std::move(record));
    publishGuestsSnapshot();
    return true;
}

namespace {

std::string kindName(const VelvaneMessage& message) {
    return std::string(protocol::messageTypeName(message.messageType()));
}

}  // namespace

// --- Per-peer log lines ---

bool HostNetworkCore::peerLogBudgetAdmits(platform::HostNanos now) {
    // The test for now lying before the start comes ahead of the subtraction, so a clock value
    // that went backwards opens a new window instead of giving a meaningless age.
    if (peerLogWindowLines_ == 0 || now < peerLogWindowStartNs_ ||
        now - peerLogWindowStartNs_ >= 1'000'000'000) {
        peerLogWindowStartNs_ = now;
        peerLogWindowLines_ = 0;
    }
    if (peerLogWindowLines_ >= HostNetworkLimits::kPeerLogLinesPerSecond) return false;
    peerLogWindowLines_ += 1;
    return true;
}

// A line must pass two gates: the limiter for its own key, then the budget shared by all keys. The
// variant splits one kind of line for one id into separate limits, as handleSubscribe does per
// channel.
void HostNetworkCore::logPerPeer(PeerLogLine kind, const Uuid& id, std::uint8_t variant, const std::string& line) {
    const auto now = hostClock_.nowNs();
    const PeerLogKey key{id, kind, variant};
    auto it = peerLogLimits_.find(key);
    if (it == peerLogLimits_.end()) {
        if (peerLogLimits_.size() >= HostNetworkLimits::kMaxPeerLogLimiters) {
            // Ids come from message bodies: past the table's bound they share one limit.
            logLimited(peerLogOverflowLimiter_, line);
            return;
        }
        it = peerLogLimits_.try_emplace(key, std::chrono::nanoseconds(HostNetworkLimits::kPeerLogIntervalNs), hostClock_)
                 .first;
    }
    auto& limit = it->second;
    // Updated even when the line is then held back, because sweepStaleEntries measures quiet time
    // from the last attempt, not from the last line written.
    limit.lastNs = now;
    const std::uint64_t admitted = limit.limiter.admit();
    if (admitted == 0) {
        // Marks that a suppressed count is waiting here, which makes the sweep keep this entry
        // longer.
        limit.holding = true;
        return;
    }
    if (!peerLogBudgetAdmits(now)) {
        // Reported with this key's next line that the budget lets through.
        limit.overBudget += admitted;
        limit.holding = true;
        return;
    }
    // The admitted count includes this line itself, hence the minus one. If the limiter admits 4
    // but the budget refuses, overBudget becomes 4; if it next admits 3 and the budget agrees, the
    // line reports 3 - 1 + 4 = 6 suppressed.
    logWithSuppressed(line, admitted - 1 + limit.overBudget);
    limit.overBudget = 0;
    limit.holding = false;
}

// --- Who sent it ---

bool HostNetworkCore::djSenderMatches(const Uuid& dj, const sockaddr_storage& sender,
                                      const ConnectionPtr& connection) const {
    {
        std::lock_guard lock(connectionMutex_);
        auto it = connectionByGuest_.find(dj);
        if (it != connectionByGuest_.end() && it->second == connection) return true;
    }
    if (djAddresses_.contains(dj)) return djAddressMatches(dj, sender);
    // A DJ the engine registered before any of its datagrams: its first sender binds it.
    std::lock_guard lock(connectionMutex_);
    // With no address on record, a connection already held for this id must be a different one,
    // since a match returned above. The sender is then refused.
    return !connectionByGuest_.contains(dj);
}

// Finds the DJ from where the message came from, for kinds handled without a DJ id of their own:
// audio and moderation. The connection is tried first, then the known addresses.
std::optional<Uuid> HostNetworkCore::djSenderLookup(const sockaddr_storage& sender,
                                                    const ConnectionPtr& connection) const {
    if (auto id = djIDForConnection(connection)) {
        // The connection may carry a guest id: then no address search follows.
        return djIDs_.contains(*id) ? id : std::nullopt;
    }
    for (const auto& id : djIDs_) {
        if (djAddressMatches(id, sender)) return id;
    }
    return std::nullopt;
}

// Returns true when the caller must drop the message, whether or not a reminder went out. The
// cooldown runs on the wall clock, while the spacing of reminders runs on the host clock.
bool HostNetworkCore::refuseKickedGuest(const Uuid& id, const sockaddr_storage& sender,
                                        const ConnectionPtr& connection) {
    if (!kickCooldown_.isCoolingDown(id, wallClock_.now())) return false;
    // Everything a kicked guest sends is dropped; it is reminded at most once a second.
    const auto now = hostClock_.nowNs();
    auto [it, fresh] = kickResentNs_.try_emplace(id, now);
    // The fresh flag is needed because a newly inserted entry already holds now, so its age is
    // zero and the first reminder would otherwise be withheld.
    if (fresh || now - it->second >= kKickResendNs) {
        it->second = now;
        sendOnConnection(VelvaneMessage(VelvaneMessage::GuestKick{protocol::GuestKickWire{id, 0}}), connection, sender);
        return true;
    }
    return true;
}

// The common gate for messages that carry a guest id. It sorts the sender into DJ, guest or
// dropped, and the order matters: a DJ id is settled first, so it never reaches the kick check or
// gains a guest record here.
HostNetworkCore::SenderKind HostNetworkCore::contactFor(const Uuid& id, const VelvaneMessage& message,
                                                        const sockaddr_storage& sender,
                                                        const ConnectionPtr& connection,
                                                        const std::string& placeholderName) {
    if (djIDs_.contains(id)) {
        // A DJ's id is honoured only from the address or connection registered for it.
        if (!djSenderMatches(id, sender, connection)) {
            logLimited(djRefusedLimiter_, "dj message refused dj=" + id.upperText() + " kind=" + kindName(message) +
                                              " reason=address endpoint=" + numericHostPort(sender));
            return SenderKind::dropped;
        }
        rememberDJ(id, sender, connection);
        // Callers go on after this result just as for a guest, but there may be no guest record
        // for the id, so they must test what findGuest returns.
        return SenderKind::dj;
    }
    if (refuseKickedGuest(id, sender, connection)) return SenderKind::dropped;
    if (!noteGuestContact(id, sender, connection, placeholderName)) return SenderKind::dropped;
    return SenderKind::guest;
}

// --- Per kind ---

void HostNetworkCore::dispatchInbound(const VelvaneMessage& message, platform::HostNanos receivedNs,
                                      const sockaddr_storage& sender, const ConnectionPtr& connection) {
    using M = VelvaneMessage;
    // Fetched once, so the test for a handler and the call to it use the same set of callbacks.
    const auto cb = callbacks();
    switch (message.messageType()) {
    case protocol::VelvaneMessageType::hello:
        handleHello(*message.as<M::Hello>(), sender, connection);
        return;
    case protocol::VelvaneMessageType::syncRequest: {
        const auto& sync = *message.as<M::SyncRequest>();
        if (contactFor(sync.guestID, message, sender, connection, "Guest") == SenderKind::dropped) return;
        M::SyncReply reply;
        reply.guestID = sync.guestID;
        reply.t0 = sync.t0;
        // The time of arrival handed in by the caller, not the time of dispatch. With arrival at
        // 1000 and t2 at 1400, the guest can take 400 ns of host handling out of its round trip.
        reply.t1 = receivedNs;
        reply.channelsLive = liveMask();
        // Read last, just before sending, so the work of building the reply falls between t1 and
        // t2 and is not mistaken for network delay.
        reply.t2 = hostClock_.nowNs();
        sendOnConnection(VelvaneMessage(reply), connection, std::nullopt);
        return;
    }
    case protocol::VelvaneMessageType::status: {
        const auto& status = *message.as<M::Status>();
        if (contactFor(status.guestID, message, sender, connection, "Guest") == SenderKind::dropped) return;
        if (auto* record = findGuest(status.guestID)) {
            record->offsetNs = status.offsetNs;
            record->rttNs = status.rttNs;
            record->sampleCount = status.sampleCount;
            publishGuestsSnapshot();
        }
        return;
    }
    case protocol::VelvaneMessageType::goodbye:
        removeGuest(message.as<M::Goodbye>()->guestID);
        rebuildDestinations();
        publishGuestsSnapshot();
        return;
    case protocol::VelvaneMessageType::subscribe:
        handleSubscribe(*message.as<M::Subscribe>(), message, sender, connection);
        return;
    case protocol::VelvaneMessageType::unsubscribe: {
        const auto& unsubscribe = *message.as<M::Unsubscribe>();
        if (contactFor(unsubscribe.guestID, message, sender, connection, "Guest") == SenderKind::dropped) return;
        // Only the channel is cleared; the guest stays in the table. Destinations are rebuilt
        // after this, so that they are worked out from the new state.
        if (auto* record = findGuest(unsubscribe.guestID)) record->channel.reset();
        rebuildDestinations();
        publishGuestsSnapshot();
        return;
    }
    case protocol::VelvaneMessageType::streamStatus: {
        const auto& report = *message.as<M::StreamStatus>();
        if (contactFor(report.guestID, message, sender, connection, "Guest") == SenderKind::dropped) return;
        auto* record = findGuest(report.guestID);
        if (!record) return;
        record->offsetNs = report.offsetNs;
        record->rttNs = report.rttNs;
        record->sampleCount = report.sampleCount;
        record->channel = protocol::channelFromRaw(report.channel);
        record->packetsExpected = report.packetsExpected;
        record->packetsLost = report.packetsLost;
        record->bufferMs = report.bufferMs;
        // Assigns just the PlaybackCounters part of the record in one step, leaving the guest's
        // identity, address and other fields untouched.
        static_cast<protocol::PlaybackCounters&>(*record) = report;
        // The report carries tenths of a millisecond as a whole number: 123 becomes 12.3 ms. The
        // cast comes before the division so that the fraction is kept.
        record->headphoneDelayMs = static_cast<double>(report.headphoneDelayTenths) / 10.0;
        record->headphoneRoute = report.headphoneRoute;
        record->maxAbsErrorMs = static_cast<double>(report.maxAbsErrorTenths) / 10.0;
        publishGuestsSnapshot();
        return;
    }
    case protocol::VelvaneMessageType::reaction: {
        const auto& reaction = *message.as<M::Reaction>();
        if (contactFor(reaction.guestID, message, sender, connection, "Guest") == SenderKind::dropped) return;
        if (cb->onReaction) cb->onReaction(reaction.guestID, reaction.emoji, reaction.channel);
        return;
    }
    case protocol::VelvaneMessageType::guestStats: {
        const auto& stats = *message.as<M::GuestStats>();
        // The reported name doubles as the placeholder, so a guest first heard of through its
        // statistics never shows up as "Guest".
        if (contactFor(stats.guestID, message, sender, connection, stats.stats.name) == SenderKind::dropped) return;
        if (auto* record = findGuest(stats.guestID)) {
            record->name = stats.stats.name;
            record->gameStats = stats.stats.summary;
            publishGuestsSnapshot();
        }
        return;
    }
    case protocol::VelvaneMessageType::queueSearch:
    case protocol::VelvaneMessageType::queueAdd:
    case protocol::VelvaneMessageType::queueVote: {
        // The three kinds share one path. Exactly one of the casts below gives a non-null pointer,
        // and that one supplies the id.
        Uuid id;
        if (const auto* search = message.as<M::QueueSearch>()) id = search->guestID;
        if (const auto* add = message.as<M::QueueAdd>()) id = add->guestID;
        if (const auto* vote = message.as<M::QueueVote>()) id = vote->guestID;
        if (contactFor(id, message, sender, connection, "Guest") == SenderKind::dropped) return;
        // Stays "Guest" when the sender was accepted as a DJ and has no guest record.
        std::string name = "Guest";
        if (const auto* record = findGuest(id)) name = record->name;
        if (cb->onQueueMessage) cb->onQueueMessage(message, id, name);
        return;
    }
    case protocol::VelvaneMessageType::songRequest: {
        const auto& request = message.as<M::SongRequest>()->request;
        if (contactFor(request.guestID, message, sender, connection, "Guest") == SenderKind::dropped) return;
        if (cb->onSongRequest) cb->onSongRequest(request);
        return;
    }
    case protocol::VelvaneMessageType::djHello:
        handleDJHello(*message.as<M::DJHello>(), sender, connection);
        return;
    case protocol::VelvaneMessageType::djAudio:
        handleDJAudio(*message.as<M::DJAudio>(), receivedNs, sender, connection);
        return;
    // The id must already be registered and must match its sender, so a leave from elsewhere
    // cannot remove a DJ. It does not go through contactFor, which would treat an unknown id as a
    // new guest.
    case protocol::VelvaneMessageType::djLeave: {
        const Uuid dj = message.as<M::DJLeave>()->djID;
        if (!djIDs_.contains(dj) || !djSenderMatches(dj, sender, connection)) {
            logLimited(djRefusedLimiter_, "dj message refused dj=" + dj.upperText() +
                                              " kind=djLeave reason=address endpoint=" + numericHostPort(sender));
            return;
        }
        log("djLeave dj=" + dj.upperText());
        // Called before forgetDJ, so the handler runs while the DJ is still registered here.
        if (cb->onDJLeave) cb->onDJLeave(dj);
        forgetDJ(dj);
        return;
    }
    case protocol::VelvaneMessageType::djControl: {
        const auto& control = message.as<M::DJControl>()->control;
        if (!djIDs_.contains(control.djID) || !djSenderMatches(control.djID, sender, connection)) {
            logLimited(djRefusedLimiter_, "dj message refused dj=" + control.djID.upperText() +
                                              " kind=djControl reason=address endpoint=" + numericHostPort(sender));
            return;
        }
        // Done only after the sender has been matched, so that a refused message cannot rebind the
        // DJ's address or connection.
        rememberDJ(control.djID, sender, connection);
        if (cb->onDJControl) cb->onDJControl(control);
        return;
    }
    case protocol::VelvaneMessageType::guestMute:
    case protocol::VelvaneMessageType::guestKick:
    case protocol::VelvaneMessageType::guestHardResync:
        handleModeration(message, sender, connection);
        return;
    default:
        // Kinds only the host sends.
        return;
    }
}

// Admits or updates a guest and answers with an acknowledgement, followed by the current play
// state if there is one. A hello bearing a registered DJ's id is ignored without a reply.
void HostNetworkCore::handleHello(const VelvaneMessage::Hello& hello, const sockaddr_storage& sender,
                                  const ConnectionPtr& connection) {
    const Uuid& id = hello.guestID;
    if (djIDs_.contains(id)) return;
    const auto now = wallClock_.now();
    // Expired cooldowns go first, so a guest whose time is up is let in by this very hello.
    kickCooldown_.pruneExpired(now);
    if (kickCooldown_.isCoolingDown(id, now)) {
        const auto nowNs = hostClock_.nowNs();
        auto [it, fresh] = kickResentNs_.try_emplace(id, nowNs);
        // Shares kickResentNs_ with refuseKickedGuest, so hellos and other messages from one
        // kicked guest draw on the same reminder interval. The log line keeps that pace too.
        if (fresh || nowNs - it->second >= kKickResendNs) {
            it->second = nowNs;
            sendOnConnection(VelvaneMessage(VelvaneMessage::GuestKick{protocol::GuestKickWire{id, 0}}), connection,
                             sender);
            log("hello rejected kicked guest=" + id.upperText());
        }
        return;
    }
    if (!noteGuestContact(id, sender, connection, hello.name)) return;
    // Not tested for null: noteGuestContact returns true only with a record for this id in the
    // table.
    auto* record = findGuest(id);
    record->name = hello.name;
    record->protocolVersion = hello.protocolVersion;
    // An empty version or build does not erase one the guest gave earlier.
    if (!hello.appVersion.empty()) record->appVersion = hello.appVersion;
    if (!hello.appBuild.empty()) record->appBuild = hello.appBuild;
    logPerPeer(PeerLogLine::hello, id, 0,
               "hello/join guest=" + id.upperText() + " name=" + hello.name + " protocol=" +
                   std::to_string(hello.protocolVersion) + " endpoint=" + numericHostPort(sender) +
                   " via=" + connection->endpointText());
    sendHelloAck(connection, sender);
    logPerPeer(PeerLogLine::helloAck, id, 0,
               "helloAck sent guest=" + id.upperText() + " endpoint=" + numericHostPort(sender) + " via=nwconnection");
    // Lets a guest that joins or rejoins during playback catch up without waiting for the next
    // play broadcast. setPlayState keeps this value, and when it is empty nothing is sent.
    if (lastPlay_) {
        sendOnConnection(VelvaneMessage(VelvaneMessage::Play{lastPlay_->startHostNs, lastPlay_->bpm, lastPlay_->beats,
                                                             lastPlay_->epoch}),
                         connection, std::nullopt);
    }
}

// Switches a guest's channel and, on a real change to a live channel, sends it recent audio. An
// unrecognised channel value clears the guest's channel instead of being refused.
void HostNetworkCore::handleSubscribe(const VelvaneMessage::Subscribe& subscribe, const VelvaneMessage& message,
                                      const sockaddr_storage& sender, const ConnectionPtr& connection) {
    const Uuid& id = subscribe.guestID;
    if (contactFor(id, message, sender, connection, "Guest") == SenderKind::dropped) return;
    const auto channel = protocol::channelFromRaw(subscribe.channel);
    std::optional<protocol::VelvaneChannel> previous;
    std::uint8_t mutedMask = 0;
    if (auto* record = findGuest(id)) {
        // Read before the new channel is stored. The old value is what later tells a real change
        // from a repeated subscribe, which must not cause another replay.
        previous = record->channel;
        mutedMask = record->mutedMask;
        record->channel = channel;
    }
    // A recognised channel gets its own log limit, so a quick switch from one to another is still
    // logged. All unrecognised values share variant 3, so odd bytes cannot create a limiter
    // apiece.
    logPerPeer(PeerLogLine::subscribe, id, channel ? subscribe.channel : std::uint8_t{3},
               "subscribe guest=" + id.upperText() + " channel=" +
                   (channel ? std::string(protocol::channelWord(*channel)) : std::to_string(subscribe.channel)) +
                   " endpoint=" + numericHostPort(sender));
    rebuildDestinations();
    publishGuestsSnapshot();
    if (channel && previous != channel && protocol::channelMaskContains(subscribe.channel, liveMask()) &&
        (mutedMask & protocol::channelBit(*channel)) == 0) {
        // A guest muted on the channel gets no audio of it, replayed or live; and a guest that
        // flips channels is replayed to at most once every 2 s.
        const auto now = hostClock_.nowNs();
        auto [it, fresh] = lastReplayNs_.try_emplace(id, now);
        // A first replay passes through fresh, since its stored time equals now. If a guest
        // changes channel at 0 s, 1 s and 2 s, the first and third are replayed; the refused one
        // leaves the stored time alone and so does not extend the wait.
        if (fresh || now - it->second >= kReplayIntervalNs) {
            it->second = now;
            replayRecentAudio(*channel, connection);
        }
    }
    const auto cb = callbacks();
    // Reached for repeated subscribes as well, and with an empty channel when the value was not
    // recognised.
    if (cb->onSubscribe) cb->onSubscribe(id, channel);
}

// Registers a DJ or refreshes a known one. Both refusals come before rememberDJ, so a rejected
// hello changes no DJ state and gets no acknowledgement.
void HostNetworkCore::handleDJHello(const VelvaneMessage::DJHello& hello, const sockaddr_storage& sender,
                                    const ConnectionPtr& connection) {
    const Uuid& dj = hello.djID;
    const auto now = hostClock_.nowNs();
    if (djIDs_.contains(dj) && !djSenderMatches(dj, sender, connection)) {
        // Another address claims a known DJ id: it takes over only once the first has gone quiet.
        auto heard = djLastHeardNs_.find(dj);
        // The holder keeps the id while it was heard within kDJLiveNs, the exact limit included.
        // With no time on record there is nothing to protect, and the newcomer takes over.
        if (heard != djLastHeardNs_.end() && now - heard->second <= kDJLiveNs) {
            logLimited(djRefusedLimiter_, "dj hello refused dj=" + dj.upperText() +
                                              " reason=id-in-use endpoint=" + numericHostPort(sender));
            return;
        }
    }
    // The bound applies only to new ids, so a known DJ can say hello again when the table is full.
    if (!djIDs_.contains(dj) && djIDs_.size() >= HostNetworkLimits::kMaxDJs) {
        logLimited(djRefusedLimiter_, "dj hello refused dj=" + dj.upperText() + " reason=table-full endpoint=" +
                                          numericHostPort(sender));
        return;
    }
    rememberDJ(dj, sender, connection);
    logPerPeer(PeerLogLine::djHello, dj, 0,
               "conn host request djHello dj=" + dj.upperText() + " name=" + hello.name +
                   " endpoint=" + numericHostPort(sender));
    sendOnConnection(VelvaneMessage(VelvaneMessage::DJHelloAck{sessionID_, 0}), connection, sender);
    const auto cb = callbacks();
    if (cb->onDJHello) cb->onDJHello(dj, hello.name);
}

void HostNetworkCore::handleDJAudio(const VelvaneMessage::DJAudio& audio, platform::HostNanos receivedNs,
                                    const sockaddr_storage& sender, const ConnectionPtr& connection) {
    // The DJ is identified by its connection or address, so audio is accepted only from a sender
    // that is already registered.
    const auto dj = djSenderLookup(sender, connection);
    if (!dj) {
        logLimited(unknownPeerLimiter_, "dj audio dropped reason=unknown-sender endpoint=" + numericHostPort(sender));
        return;
    }
    rememberDJ(*dj, sender, connection);
    // Creates the reassembler on the DJ's first packet. Each DJ has its own, so packets from two
    // DJs are never joined into one frame.
    auto& reassembler = djReassemblers_[*dj];
    auto frame = reassembler.add(audio.packet, receivedNs);
    // Most often this just means that no frame is ready yet; the packet has already been handed to
    // the reassembler.
    if (!frame) return;
    // The insert succeeds only the first time, which limits this line to one per DJ until the
    // sweep trims the set.
    if (loggedFirstAudio_.insert(*dj).second) {
        log("conn host firstAudio dj=" + dj->upperText() + " channel=" + std::to_string(audio.packet.channel) +
            " seq=" + std::to_string(audio.packet.sequence));
    }
    const auto cb = callbacks();
    if (cb->onDJAudioFrame) cb->onDJAudioFrame(*dj, *frame);
}

// Checks a moderation message against the channel whose seat the DJ holds. The guest's channel
// comes from the host's own record, not from the message, and an unknown guest is refused.
bool HostNetworkCore::moderationAllowed(const VelvaneMessage& message, protocol::VelvaneChannel seat) {
    const auto onSeat = [&](const Uuid& guest) {
        const auto* record = findGuest(guest);
        return record && record->channel == seat;
    };
    if (const auto* mute = message.as<VelvaneMessage::GuestMute>()) {
        // Both must hold: the mute names the DJ's own channel, and the guest is on that channel
        // now.
        return mute->record.channel == protocol::rawValue(seat) && onSeat(mute->record.guestID);
    }
    if (const auto* kick = message.as<VelvaneMessage::GuestKick>()) return onSeat(kick->record.guestID);
    if (const auto* resync = message.as<VelvaneMessage::GuestHardResync>()) {
        const auto& record = resync->record;
        // This form is judged by its channel alone, without looking up the guest. For a seat with
        // raw value 1, reason 4 on channel 1 is allowed and on channel 0 refused; reason 2 on
        // channel 1 still depends on where the guest is.
        if (record.reason == 4 && record.channel <= 2) return record.channel == protocol::rawValue(seat);
        if (record.channel <= 2 && record.channel != protocol::rawValue(seat)) return false;
        // A channel value above 2 reaches this line for any reason, and then only the guest's
        // recorded channel decides.
        return onSeat(record.guestID);
    }
    return false;
}

// Handles messages that can come from either side. A registered DJ is asking for an action on a
// guest, while from anyone else only a resync is accepted, as a report about the sender itself.
void HostNetworkCore::handleModeration(const VelvaneMessage& message, const sockaddr_storage& sender,
                                       const ConnectionPtr& connection) {
    const auto dj = djSenderLookup(sender, connection);
    const auto cb = callbacks();
    if (!dj) {
        if (const auto* resync = message.as<VelvaneMessage::GuestHardResync>()) {
            // A guest's report of its own resync.
            if (contactFor(resync->record.guestID, message, sender, connection, "Guest") == SenderKind::dropped) return;
            if (cb->onGuestHardResync) cb->onGuestHardResync(resync->record);
            return;
        }
        logLimited(unknownPeerLimiter_, "dj moderation refused kind=" + kindName(message) +
                                            " reason=unknown-sender endpoint=" + numericHostPort(sender));
        return;
    }
    rememberDJ(*dj, sender, connection);
    // Moderation is carried out only for a DJ holding a seat, on guests of its own channel.
    const auto seat = cb->djSeat ? cb->djSeat(*dj) : std::nullopt;
    if (!seat) {
        logLimited(djRefusedLimiter_,
                   "dj moderation refused dj=" + dj->upperText() + " kind=" + kindName(message) + " reason=no-seat");
        return;
    }
    if (!moderationAllowed(message, *seat)) {
        logLimited(djRefusedLimiter_, "dj moderation refused dj=" + dj->upperText() + " kind=" + kindName(message) +
                                          " reason=other-channel seat=" + std::string(protocol::channelWord(*seat)));
        return;
    }
    if (cb->onDJGuestModeration) cb->onDJGuestModeration(*dj, message);
}

// Periodic upkeep of the tables that are keyed by ids or connections, so that they shrink again
// once peers fall silent.
void HostNetworkCore::sweepStaleEntries() {
    const auto now = hostClock_.nowNs();
    sweepConnections(now);
    kickCooldown_.pruneExpired(wallClock_.now());
    // Relies on the prune just above: an id whose cooldown has ended is no longer listed, so its
    // reminder time goes as well.
    std::erase_if(kickResentNs_, [&](const auto& entry) { return !kickCooldown_.kickedAt().contains(entry.first); });
    // Once the interval has passed, an entry would permit a replay anyway, so dropping it changes
    // nothing for that guest.
    std::erase_if(lastReplayNs_, [&](const auto& entry) { return now - entry.second >= kReplayIntervalNs; });
    // DJ ids come from message bodies too: a DJ without a seat that has gone quiet is forgotten
    // (the engine's own prune normally removes it first).
    const auto cb = callbacks();
    // Collected first and forgotten in a second loop, so that djIDs_ is not altered while it is
    // being walked.
    std::vector<Uuid> stale;
    for (const auto& dj : djIDs_) {
        auto heard = djLastHeardNs_.find(dj);
        const bool quiet = heard == djLastHeardNs_.end() || now - heard->second > kPendingDJStaleNs;
        // A DJ holding a seat is kept however long it has been silent. Without a djSeat handler,
        // silence alone decides.
        if (quiet && !(cb->djSeat && cb->djSeat(dj))) stale.push_back(dj);
    }
    for (const auto& dj : stale) forgetDJ(dj);
    // A per-peer log limit with nothing held back is worth nothing once its interval has run
    // out; one still holding a count waits (as a connection does) for the id's next line.
    std::erase_if(peerLogLimits_, [&](const auto& entry) {
        const auto quiet = now - entry.second.lastNs;
        // Even an entry still holding a count goes after kConnectionIdleNs, and its count is then
        // never reported.
        return quiet >= HostNetworkLimits::kConnectionIdleNs ||
               (!entry.second.holding && quiet >= HostNetworkLimits::kPeerLogIntervalNs);
    });
    // Trimmed only past four times the DJ limit. Until then a DJ that leaves and returns does not
    // log its first audio again; after a trim it may.
    if (loggedFirstAudio_.size() > 4 * HostNetworkLimits::kMaxDJs) {
        std::erase_if(loggedFirstAudio_, [&](const Uuid& dj) { return !djIDs_.contains(dj); });
    }
}

}  // namespace velvane::network
