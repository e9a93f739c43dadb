// DJEngine: the host's seat decisions and channel liveness, stream configurations, the channel
// controls, song requests and crowd moderation. Main queue; every request to the host is one
// datagram sent once.

#include "dj/role/dj_engine.h"

#include "dj/role/dj_crowd_lists.h"
#include "dj/role/dj_rules.h"
#include "protocol/channel_mask.h"
#include "protocol/text_rules.h"

namespace velvane::dj {

using namespace std::chrono_literals;
using network::ConnectionLogStage;
using protocol::VelvaneMessage;

namespace {
constexpr auto kEveryoneResyncCooldown = 10s;
constexpr std::uint8_t kResyncEveryoneReason = 4;

// Used for log lines; a question mark stands for a channel byte that did not decode to a known
// channel.
std::string channelWordOrQuestion(std::optional<protocol::VelvaneChannel> channel) {
    return channel ? std::string(protocol::channelWord(*channel)) : std::string("?");
}

// The codec the host announced; a codec byte this role does not know is sent as PCM16.
protocol::VelvaneCodec announcedCodec(const protocol::VelvaneStreamConfig& config) {
    // The fallback also feeds the comparison in handleDecision, so an unknown codec byte repeated
    // at the same bitrate counts as unchanged.
    return protocol::codecFromRaw(config.codec).value_or(protocol::VelvaneCodec::pcm16);
}

std::string reasonName(std::optional<protocol::DJDecisionReason> reason) {
    return reason ? std::string(protocol::text(*reason)) : std::string("?");
}
}  // namespace

// Runs on whichever queue the caller is on: syncTick comes here from the net queue, the controls
// from the main queue, so it asserts neither. The caller learns nothing of a failed encode, and
// state it changed beforehand stays changed.
void DJEngine::sendMessage(const VelvaneMessage& message) {
    const auto bytes = message.encode();
    if (!bytes) {
        // Only an audio payload can fail, and control messages carry none.
        if (env_.dayLog) {
            env_.dayLog("dj message not sent type=" + std::string(protocol::messageTypeName(message.messageType())) +
                        " reason=" + bytes.error().message);
        }
        return;
    }
    link_.send(*bytes);
}

// Entered from the net queue's dispatch with the raw bytes already decoded. An empty channel or
// reason means the host sent a value this role does not know, and the decision still takes effect.
void DJEngine::handleDecision(protocol::DJDecisionStatus status, std::optional<protocol::VelvaneChannel> channel,
                              std::optional<protocol::DJDecisionReason> reason,
                              std::optional<protocol::VelvaneStreamConfig> config) {
    RUN_ON(main_);
    // The timer and the generation belong to the net queue, so the stop is posted there. Raising
    // the generation as well as cancelling covers a timeout that has already left the timer.
    const auto stopHandshake = [this] {
        net_.post(alive_.wrap([this] {
            RUN_ON(net_);
            helloTimer_.cancel();
            ++handshakeGeneration_;
        }));
    };
    const DJPhase phase = state_.phase;
    // Running capture is what separates a seat to carry on from one to start. With capture
    // stopped, even a repeated approval goes through beginSeat, which starts it again.
    const bool seatContinues =
        capture_.running() && (phase == DJPhase::live || phase == DJPhase::waiting || phase == DJPhase::dropped);
    // A configuration that only repeats the one in use leaves the encoder as it is.
    const auto applyChangedConfig = [&] {
        RUN_ON(main_);
        // Applying a configuration drops the encoder, so a repeated approval must not do it for
        // nothing. Both sides of the comparison are values as announced: bitrateMain_ keeps the
        // host's figure even when Opus uses another one.
        if (config && (announcedCodec(*config) != codecMain_ ||
                       static_cast<std::int64_t>(config->bitrate) != bitrateMain_)) {
            applyStreamConfig(*config);
        }
    };
    switch (status) {
        case protocol::DJDecisionStatus::approved: {
            stopHandshake();
            // An approval that names a different channel is not a repeat and falls through to
            // beginSeat.
            if (seatContinues && role_.seated() && channel == role_.channel()) {
                // The host repeating the seat held (it answers every hello of a seated DJ so,
                // the one that checks its session too): the seat goes on as it is.
                applyChangedConfig();
                return;
            }
            beginSeat(channel, config, "approved");
            return;
        }
        case protocol::DJDecisionStatus::reassigned: {
            stopHandshake();
            // A move keeps capture running: only the channel, and the configuration if it differs,
            // change under it.
            if (seatContinues) {
                applyChangedConfig();
                role_.seatMoved(channel);
                publishRole(true);
                logConnection(ConnectionLogStage::approval, "reassigned channel=" + channelWordOrQuestion(channel));
                // The channel controls are sent again after a move, from the values held here. An
                // empty song text is left out, while the accepting and pause flags go out even
                // when they are 0.
                if (!state_.nowPlayingText.empty()) {
                    sendControl(protocol::DJControlKind::nowPlaying, protocol::kNoChannelByte, 0, state_.nowPlayingText);
                }
                sendControl(protocol::DJControlKind::acceptingRequests, protocol::kNoChannelByte,
                            state_.acceptingRequests ? 1 : 0, "");
                sendControl(protocol::DJControlKind::pause, protocol::kNoChannelByte, state_.sendPaused ? 1 : 0, "");
                return;
            }
            beginSeat(channel, config, "reassigned");
            return;
        }
        case protocol::DJDecisionStatus::denied: endSeat(false, reason); return;
        case protocol::DJDecisionStatus::seatEnded: endSeat(true, reason); return;
    }
}

// The order matters: the role takes the seat first, then the codec and bitrate are set, and
// capture starts last so that its first frames do not meet the previous seat's configuration.
void DJEngine::beginSeat(std::optional<protocol::VelvaneChannel> channel,
                         const std::optional<protocol::VelvaneStreamConfig>& config, const char* verb) {
    RUN_ON(main_);
    role_.seatGranted(channel);
    if (config) applyStreamConfig(*config);
    publishRole(true);
    logConnection(ConnectionLogStage::approval, std::string(verb) + " channel=" + channelWordOrQuestion(channel));
    startCapture();
}

// Serves both a refusal and the end of a held seat; kicked tells them apart for the role and the
// log. Capture is halted before the role changes, and the link is cancelled on its own queue.
void DJEngine::endSeat(bool kicked, std::optional<protocol::DJDecisionReason> reason) {
    RUN_ON(main_);
    haltCapture();
    role_.seatEnded(kicked, reason);
    if (kicked) {
        logConnection(ConnectionLogStage::approval, "kicked reason=" + reasonName(reason));
    } else {
        logConnection(ConnectionLogStage::approval, "denied reason=" + reasonName(reason));
    }
    net_.post(alive_.wrap([this] {
        RUN_ON(net_);
        link_.cancel();
    }));
    publishRole(true);
}

// Both masks cover the channels together, so without a channel of its own this DJ has no bit to
// read and the message is dropped.
void DJEngine::applyChannelsLive(std::uint8_t liveMask, std::uint8_t acceptingMask) {
    RUN_ON(main_);
    if (!state_.channel) return;
    const std::uint8_t raw = protocol::rawValue(*state_.channel);
    // The host's mask overrides what setAcceptingRequests stored locally. Observers are told only
    // when the value differs, as these messages may repeat the same state.
    const bool accepting = extras::channelBitIsSet(raw, acceptingMask);
    if (accepting != state_.acceptingRequests) {
        state_.acceptingRequests = accepting;
        changed(DJStateGroup::controls);
    }
    // A mask of 0xFF counts as live whatever the channel's raw value, without the bit test.
    role_.channelLive(liveMask == 0xFF || protocol::channelMaskContains(raw, liveMask));
    publishRole();
}

// Called for a configuration message and from seat decisions. It does not compare with the current
// values, so each call drops the encoder; callers that want to spare it compare first.
void DJEngine::applyStreamConfig(const protocol::VelvaneStreamConfig& config) {
    RUN_ON(main_);
    codecMain_ = announcedCodec(config);
    bitrateMain_ = static_cast<std::int64_t>(config.bitrate);
    // Refreshed before the encoder drop is posted below, so that the new codec and bitrate are
    // handed over ahead of the drop.
    refreshSendSnapshot();
    if (codecMain_ == protocol::VelvaneCodec::opus) {
        // Only the log depends on this result. An empty one is logged as pcm16, and bitrateMain_
        // is not replaced by the usable rate.
        const auto usable = usableOpusBitrate(bitrateMain_);
        if (env_.dayLog && (!usable || *usable != bitrateMain_)) {
            env_.dayLog("dj host bitrate=" + std::to_string(bitrateMain_) + " used=" +
                        (usable ? std::to_string(*usable) : std::string("pcm16")));
        }
    }
    audio_.post(alive_.wrap([this] { sendPath_.dropEncoder(); }));
}

// --- Channel controls ---

void DJEngine::sendControl(protocol::DJControlKind kind, std::uint8_t channel, std::uint8_t flag, std::string text) {
    RUN_ON(main_);
    VelvaneMessage::DJControl message;
    message.control.djID = djID_;
    message.control.kind = static_cast<std::uint8_t>(kind);
    message.control.channel = channel;
    message.control.flag = flag;
    message.control.text = std::move(text);
    sendMessage(message);
}

// The local snapshot is refreshed before the host is told, so the pause does not wait for the
// datagram or any answer to it.
void DJEngine::togglePause() {
    RUN_ON(main_);
    state_.sendPaused = !state_.sendPaused;
    role_.setPaused(state_.sendPaused);
    refreshSendSnapshot();
    sendControl(protocol::DJControlKind::pause, protocol::kNoChannelByte, state_.sendPaused ? 1 : 0, "");
    changed(DJStateGroup::controls);
    publishRole(true);
}

// Line breaks and tabs become spaces first, then the ends are trimmed, then the length is cut, so
// outer blanks do not use up the limit. A tab, A, a line break, B and a space come out as "A B".
// The result is stored because a reassignment sends it again; an empty text is sent too.
void DJEngine::commitNowPlaying() {
    RUN_ON(main_);
    std::string text = state_.nowPlayingText;
    for (char& c : text) {
        if (c == '\n' || c == '\t') c = ' ';
    }
    text = protocol::utf8Truncated(protocol::trimmedWhitespaceAndNewlines(text), protocol::DJControlWire::kTextLimit);
    state_.nowPlayingText = text;
    changed(DJStateGroup::controls);
    sendControl(protocol::DJControlKind::nowPlaying, protocol::kNoChannelByte, 0, text);
}

// The role may refuse the request, and then nothing is sent or published.
void DJEngine::requestChannel(protocol::VelvaneChannel channel) {
    RUN_ON(main_);
    if (!role_.requestChannel(channel)) return;
    sendControl(protocol::DJControlKind::requestChannel, protocol::rawValue(channel), 0, "");
    publishRole(true);
}

void DJEngine::setAcceptingRequests(bool accepting) {
    RUN_ON(main_);
    state_.acceptingRequests = accepting;
    changed(DJStateGroup::controls);
    sendControl(protocol::DJControlKind::acceptingRequests, protocol::kNoChannelByte, accepting ? 1 : 0, "");
}

// --- Song requests ---

void DJEngine::applySongRequest(const protocol::SongRequestWire& record) {
    RUN_ON(main_);
    // The helper reports whether the list changed, so a record without effect wakes no observer.
    if (applySongRequestRecord(state_.songRequests, record, state_.channel)) changed(DJStateGroup::requests);
}

// The entry leaves the local list at once, without waiting for the host. The guestID field carries
// this DJ's ID, not that of the guest who asked.
void DJEngine::resolveSongRequest(const extras::SongRequestItem& item, std::uint8_t action) {
    RUN_ON(main_);
    removeSongRequest(state_.songRequests, item);
    changed(DJStateGroup::requests);
    VelvaneMessage::SongRequest message;
    message.request.guestID = djID_;
    message.request.channel = protocol::rawValue(item.channel);
    message.request.action = action;
    message.request.trackID = item.trackID;
    message.request.count = 0;
    // Title and artist let the host tell title-only requests of one channel apart.
    message.request.title = item.title;
    message.request.artist = item.artist;
    sendMessage(message);
}

void DJEngine::approveSongRequest(const extras::SongRequestItem& item) {
    resolveSongRequest(item, protocol::SongRequestWire::kActionApprove);
}

void DJEngine::skipSongRequest(const extras::SongRequestItem& item) {
    resolveSongRequest(item, protocol::SongRequestWire::kActionDone);
}

// Clears one channel, not the list: the seat's channel, else that of the first request, else red.
// Without a seat and with green then blue waiting, green goes and blue stays. The host is told
// even when nothing was removed.
void DJEngine::clearSongRequests() {
    RUN_ON(main_);
    protocol::VelvaneChannel channel = protocol::VelvaneChannel::red;
    if (state_.channel) {
        channel = *state_.channel;
    } else if (!state_.songRequests.empty()) {
        channel = state_.songRequests.front().channel;
    }
    std::erase_if(state_.songRequests, [channel](const auto& e) { return e.channel == channel; });
    changed(DJStateGroup::requests);
    VelvaneMessage::SongRequest message;
    message.request.guestID = djID_;
    message.request.channel = protocol::rawValue(channel);
    message.request.action = protocol::SongRequestWire::kActionClear;
    sendMessage(message);
}

// --- Crowd moderation ---

void DJEngine::toggleGuestMute(const protocol::DJGuestWire& row) {
    RUN_ON(main_);
    if (!state_.channel) return;
    // The new value is the opposite of the row passed in, not of the stored guest: 0 gives 1, and
    // any other value gives 0. The message is sent even if the guest has since left the list.
    const std::uint8_t muted = row.muted == 0 ? 1 : 0;
    for (auto& guest : state_.channelGuests) {
        if (guest.guestID == row.guestID) {
            guest.muted = muted;
            break;
        }
    }
    changed(DJStateGroup::crowd);
    VelvaneMessage::GuestMute message;
    message.record = {row.guestID, protocol::rawValue(*state_.channel), muted};
    sendMessage(message);
}

// Unlike muting, this needs no channel. The row disappears at once, but the next channel
// information replaces the whole list, so a guest the host still reports comes back.
void DJEngine::kickGuest(const protocol::Uuid& guestID) {
    RUN_ON(main_);
    std::erase_if(state_.channelGuests, [&](const auto& g) { return g.guestID == guestID; });
    changed(DJStateGroup::crowd);
    VelvaneMessage::GuestKick message;
    message.record = {guestID, 0};
    sendMessage(message);
}

void DJEngine::hardResyncGuest(const protocol::Uuid& guestID) {
    RUN_ON(main_);
    if (!state_.channel) return;
    VelvaneMessage::GuestHardResync message;
    message.record = {guestID, 0, protocol::rawValue(*state_.channel)};
    sendMessage(message);
}

void DJEngine::resyncEveryone() {
    RUN_ON(main_);
    if (!state_.channel) return;
    if (everyoneResyncPaused()) return;
    // Set before sending, so the pause holds whether or not the datagram arrives. A call at 5 s on
    // the clock blocks further ones until 15 s.
    everyoneResyncPauseEndsNs_ =
        clock_.nowNs() + static_cast<platform::HostNanos>(std::chrono::nanoseconds(kEveryoneResyncCooldown).count());
    VelvaneMessage::GuestHardResync message;
    // No single guest is meant, so the ID is a fresh random one and the reason value marks the
    // request as being for everyone.
    message.record = {protocol::Uuid::random(), kResyncEveryoneReason, protocol::rawValue(*state_.channel)};
    sendMessage(message);
}

// Empty until the first resync of everyone. The value is not cleared when the pause runs out, so
// it may lie in the past; everyoneResyncPaused compares it with the clock.
std::optional<platform::HostNanos> DJEngine::everyoneResyncPauseEndsNs() const {
    RUN_ON(main_);
    return everyoneResyncPauseEndsNs_;
}

bool DJEngine::everyoneResyncPaused() const {
    RUN_ON(main_);
    // The end itself is outside the pause: at exactly that time a new resync is allowed.
    return everyoneResyncPauseEndsNs_ && clock_.nowNs() < *everyoneResyncPauseEndsNs_;
}

}  // namespace velvane::dj
