// The DJs' message kinds, the moderation requests and the 1 s housekeeping of the dispatcher.
#include "network/inbound_dispatcher.h"

#include "diagnostics/log_escape.h"

namespace velvane::network {

using protocol::Uuid;
using protocol::VelvaneMessage;

void InboundDispatcher::rememberDJ(const Uuid& dj, const sockaddr_storage& sender, const ConnectionPtr& connection) {
    RUN_ON(queue_);
    table_.rememberDJ(dj, sender, connection, hostClock_.nowNs());
    // A guest record under a DJ's id goes; its audio destinations and the published list go
    // with it, so the fan-out never keeps sending to a record that no longer exists.
    if (table_.removeGuest(dj)) {
        links_.destinationsChanged();
        links_.guestsChanged();
    }
}

void InboundDispatcher::forgetDJ(const Uuid& dj) {
    RUN_ON(queue_);
    table_.forgetDJ(dj, /*keepFirstAudioMark=*/false);
}

void InboundDispatcher::onDJHello(const M::DJHello& hello, const sockaddr_storage& sender,
                                  const ConnectionPtr& connection) {
    RUN_ON(queue_);
    const Uuid& dj = hello.djID;
    const auto now = hostClock_.nowNs();
    if (table_.isDJ(dj) && !djSenderMatches(dj, sender, connection)) {
        // Another address claims a known DJ id: it takes over only once the first has gone quiet.
        const auto heard = table_.djLastHeard(dj);
        if (heard && now - *heard <= kDJLiveNs) {
            logLimited(djRefusedLimiter_, "dj hello refused dj=" + dj.upperText() +
                                              " reason=id-in-use endpoint=" + numericHostPort(sender));
            return;
        }
    }
    if (const auto* guest = table_.findGuest(dj);
        guest && !(PeerKey::of(guest->address) == PeerKey::of(sender)) && table_.connectionOf(dj) != connection &&
        now >= guest->lastHeardNs && now - guest->lastHeardNs <= kGuestLiveNs) {
        // A listening guest's id from another address: taking it would drop the guest.
        logLimited(djRefusedLimiter_, "dj hello refused dj=" + dj.upperText() +
                                          " reason=guest-id-in-use endpoint=" + numericHostPort(sender));
        return;
    }
    if (!table_.isDJ(dj) && table_.djCount() >= HostNetworkLimits::kMaxDJs) {
        logLimited(djRefusedLimiter_, "dj hello refused dj=" + dj.upperText() + " reason=table-full endpoint=" +
                                          numericHostPort(sender));
        return;
    }
    rememberDJ(dj, sender, connection);
    const auto peer = PeerKey::of(sender);
    peerLog_.log(PeerLogLine::djHello, dj, 0,
                 "conn host request djHello dj=" + dj.upperText() + " name=" + diagnostics::escapedForLog(hello.name) +
                     " endpoint=" + numericHostPort(sender),
                 peer);
    const auto cb = links_.callbacks();
    if (!cb->djListed || cb->djListed(dj)) {
        links_.sendOnConnection(VelvaneMessage(VelvaneMessage::DJHelloAck{sessionID_, 0}), connection, sender);
    }
    if (cb->onDJHello) cb->onDJHello(dj, hello.name, peer);
}

void InboundDispatcher::onDJAudio(const M::DJAudio& audio, platform::HostNanos receivedNs,
                                  const sockaddr_storage& sender, const ConnectionPtr& connection) {
    RUN_ON(queue_);
    const auto dj = djSenderLookup(sender, connection);
    if (!dj) {
        logLimited(unknownPeerLimiter_, "dj audio dropped reason=unknown-sender endpoint=" + numericHostPort(sender));
        // Most likely a DJ seated by an earlier session of this host, which restarted on the
        // same port: it streams on and hears sync replies, so nothing else tells it. A
        // djHelloAck carries this session's id, which such a DJ compares with the one it was
        // seated under, and then asks again. Once a second per address, and smaller than the
        // audio that asks for it.
        const auto now = hostClock_.nowNs();
        if (connection && (!connection->sessionNoticeNs || now - *connection->sessionNoticeNs >= kSessionNoticeNs)) {
            connection->sessionNoticeNs = now;
            links_.sendOnConnection(VelvaneMessage(VelvaneMessage::DJHelloAck{sessionID_, 0}), connection, std::nullopt);
        }
        return;
    }
    // Audio counts only from a DJ holding a seat: a pending DJ's fragments are not kept.
    const auto cb = links_.callbacks();
    if (!(cb->djSeat && cb->djSeat(*dj))) {
        logLimited(djRefusedLimiter_, "dj audio dropped dj=" + dj->upperText() + " reason=no-seat");
        return;
    }
    rememberDJ(*dj, sender, connection);
    auto frame = table_.reassemblerOf(*dj).add(audio.packet, receivedNs);
    if (!frame) return;
    if (table_.markFirstAudio(*dj)) {
        links_.log("conn host firstAudio dj=" + dj->upperText() + " channel=" + std::to_string(audio.packet.channel) +
                   " seq=" + std::to_string(audio.packet.sequence));
    }
    if (cb->onDJAudioFrame) cb->onDJAudioFrame(*dj, *frame);
}

void InboundDispatcher::onDJLeave(const M::DJLeave& leave, const sockaddr_storage& sender,
                                  const ConnectionPtr& connection) {
    RUN_ON(queue_);
    const Uuid dj = leave.djID;
    if (!table_.isDJ(dj) || !djSenderMatches(dj, sender, connection)) {
        logLimited(djRefusedLimiter_, "dj message refused dj=" + dj.upperText() +
                                          " kind=djLeave reason=address endpoint=" + numericHostPort(sender));
        return;
    }
    peerLog_.log(PeerLogLine::djLeave, dj, 0, "djLeave dj=" + dj.upperText(), PeerKey::of(sender));
    const auto cb = links_.callbacks();
    if (cb->onDJLeave) cb->onDJLeave(dj);
    forgetDJ(dj);
}

void InboundDispatcher::onDJControl(const M::DJControl& message, const sockaddr_storage& sender,
                                    const ConnectionPtr& connection) {
    RUN_ON(queue_);
    const auto& control = message.control;
    if (!table_.isDJ(control.djID) || !djSenderMatches(control.djID, sender, connection)) {
        logLimited(djRefusedLimiter_, "dj message refused dj=" + control.djID.upperText() +
                                          " kind=djControl reason=address endpoint=" + numericHostPort(sender));
        return;
    }
    rememberDJ(control.djID, sender, connection);
    const auto cb = links_.callbacks();
    if (cb->onDJControl) cb->onDJControl(control);
}

bool InboundDispatcher::moderationAllowed(const M& message, protocol::VelvaneChannel seat) {
    const auto onSeat = [&](const Uuid& guest) {
        const auto* record = table_.findGuest(guest);
        return record && record->channel == seat;
    };
    if (const auto* mute = message.as<M::GuestMute>()) {
        return mute->record.channel == protocol::rawValue(seat) && onSeat(mute->record.guestID);
    }
    if (const auto* kick = message.as<M::GuestKick>()) return onSeat(kick->record.guestID);
    if (const auto* resync = message.as<M::GuestHardResync>()) {
        const auto& record = resync->record;
        if (record.reason == 4 && record.channel <= 2) return record.channel == protocol::rawValue(seat);
        if (record.channel <= 2 && record.channel != protocol::rawValue(seat)) return false;
        return onSeat(record.guestID);
    }
    return false;
}

void InboundDispatcher::onModeration(const M& message, const sockaddr_storage& sender,
                                     const ConnectionPtr& connection) {
    RUN_ON(queue_);
    const auto dj = djSenderLookup(sender, connection);
    const auto cb = links_.callbacks();
    if (!dj) {
        if (const auto* resync = message.as<M::GuestHardResync>()) {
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

void InboundDispatcher::sweep() {
    RUN_ON(queue_);
    const auto now = hostClock_.nowNs();
    for (auto& connection : table_.idleConnections(now)) {
        connection->cancel();
        dropConnection(connection);
    }
    const auto cb = links_.callbacks();
    (void)table_.sweep(now, wallClock_.now(), kReplayIntervalNs, kPendingDJStaleNs,
                       [&](const Uuid& dj) { return cb->djSeat && cb->djSeat(dj).has_value(); });
    peerLog_.sweep(now);
}

}  // namespace velvane::network
