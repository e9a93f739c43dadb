#pragma once
// HostSeats: the host user's DJ seat operations and what DJs send the host. Approve, deny,
// assign, move, swap, take back and end a seat; the channels' streaming flags from DJ
// liveness; what seated DJs are told each second; hello, leave and control messages; and the
// relay of DJ frames onto their channels. The roster and seats themselves are HostDJSeats'
// (dj/host/host_dj_seats.h); the frames' re-timing and decoding is DJRelay's (dj_relay.h).
//
// Owning queue: main, except the relay (audio queue), as said per method. DJ decoders are
// dropped by jobs posted to the audio queue. It answers in private the network's DJ events
// (hello, leave, control, sync requests, audio frames), the song requests' ask for fresh DJ
// lists and the timers (stale DJs, DJ audio liveness, channel info to seated DJs).

#include "dj/host/host_dj_seats.h"
#include "engine/dj_relay.h"
#include "engine/engine_timers.h"
#include "engine/host_channels.h"
#include "engine/network_wiring.h"
#include "engine/song_request_desk.h"
#include "engine/support_values.h"
#include "network/peer_log_limiter.h"
#include "platform/sequence_checker.h"
#include "platform/system_log.h"
#include "protocol/audio_packet.h"
#include "protocol/dj_decision.h"
#include "protocol/uuid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velvane::protocol {
struct DJControlWire;
}  // namespace velvane::protocol

namespace velvane::engine {

class EngineCore;
class EngineTestAccess;

// The day log's line of a DJ seat's start, move or end: "dj seat <event> channel=<WORD>
// [from=<WORD>] dj=<ID> name=<name> reason=<why>".
[[nodiscard]] std::string djSeatLine(std::string_view event, const dj::RemoteDJInfo& dj, VelvaneChannel channel,
                                     std::string_view reason, std::optional<VelvaneChannel> from = std::nullopt);
class PartySession;
class SendPath;

class HostSeats final : public ChannelSeatsPort,
                        public SeatNetworkEvents,
                        public SongRequestDesk::Seats,
                        public EngineTimers::Work {
public:
    // Why a seat ended: the day log's reason and the words of its channel's stop.
    struct SeatEnd {
        std::string_view reason;
        std::string_view channelStop;
    };
    struct Parts {
        PartySession& session;
        EngineTimers& timers;
        dj::HostDJSeats& djSeats;
        std::shared_ptr<DJRelay> relay;
        std::shared_ptr<SendPath> sendPath;
        SongRequestDesk& requests;
        HostChannels& channels;
    };
    // Registers its timer work.
    HostSeats(EngineCore& core, Parts parts);
    HostSeats(const HostSeats&) = delete;
    HostSeats& operator=(const HostSeats&) = delete;

    // --- Seats ---
    // Takes the DJ off `channel`: djDecision 3 (takenBack), the channel stops, its caption and
    // recent frames go; with restartHostSource the host's own source starts there again (also
    // when no DJ held it).
    void takeChannelBack(VelvaneChannel channel, bool restartHostSource) override;
    // A pending DJ is approved onto `target`, a seated one moved there; when another DJ holds
    // it: a pending DJ is refused ("That channel already has a DJ."), a seated one gets a swap
    // proposal in pendingDJSwap. Unknown ids do nothing.
    void assignDJ(const protocol::Uuid& dj, VelvaneChannel target);
    // Seats the DJ on `preferred` (another DJ there is replaced) or the first free channel:
    // djDecision 1 with the stream configuration. No free channel: djDecision 2 and "No free
    // channel for that DJ."; an unknown id: djDecision 2 (hostDenied).
    void approveDJ(const protocol::Uuid& dj, std::optional<VelvaneChannel> preferred);
    // A pending DJ is refused (djDecision 2, hostDenied) and leaves the roster.
    void denyDJ(const protocol::Uuid& dj);
    // Moves a seated DJ (djDecision 4) or swaps it with the DJ on `target` (djDecision 4 to
    // both). Failure: "Could not reassign — no free channel." or "Could not reassign that DJ.".
    void reassignDJ(const protocol::Uuid& dj, VelvaneChannel target);
    // Carries out pendingDJSwap, if any, from the roster as it is now.
    void confirmDJSwap();
    // Drops pendingDJSwap, if any: both DJs stay where they are and nobody is told.
    void cancelDJSwap();
    void applyDJSwap(const protocol::Uuid& moving, const protocol::Uuid& other, VelvaneChannel from, VelvaneChannel to);
    // Ends the DJ's seat: djDecision 3 with `reason`; its channel stops. The host's source is
    // not restarted.
    void removeDJ(const dj::RemoteDJInfo& info, dj::DJDecisionReason reason);
    // In name order: pending DJs and DJs seated on other channels.
    [[nodiscard]] std::vector<dj::RemoteDJInfo> assignableDJs(VelvaneChannel channel) const;
    // When the host streams its own source on `channel`: stops it there (the source setting
    // stays), forgets its recent frames and restarts its sequence.
    void clearChannelForDJ(VelvaneChannel channel);
    // The host user's answer to a DJ's channel request: assignDJ to the requested channel.
    void approveChannelRequest(const protocol::Uuid& dj);
    void dismissChannelRequest(const protocol::Uuid& dj);

    // Main queue: the DJ roster and seats.
    [[nodiscard]] dj::HostDJSeats& djSeats() noexcept { return djSeats_; }
    [[nodiscard]] const dj::HostDJSeats& djSeats() const noexcept { return djSeats_; }

private:
    friend class EngineTestAccess;

    // --- What DJs send (the network's events) ---
    // A new DJ waits as pending and is acknowledged (djHelloAck: the core acknowledges the DJs
    // the party lists already); a seated DJ that says hello again is told its seat again. One
    // more than the seats keep pending is refused: it is told nothing, no acknowledgement either
    // (an asking DJ repeats its hello and gets in once there is room), and the refusal goes to
    // the day log, at most once a second with the count of those held back.
    void handleDJHello(const protocol::Uuid& dj, const std::string& name, const network::PeerKey& sender) override;
    void handleDJLeave(const protocol::Uuid& dj) override;
    void touchDJ(const protocol::Uuid& dj) override { djSeats_.touch(dj); }
    // A DJ's control message: pause, now playing, channel request, accepting requests.
    void handleDJControl(const protocol::DJControlWire& control) override;
    // Main queue: the core's DJ-frame callback. Each frame is copied to the audio queue and
    // relayed there; the closure holds the relay and the engine weakly (it never takes a strong
    // reference to the engine off the main queue).
    [[nodiscard]] DJAudioFrameHandler makeDJAudioFrameHandler() override;
    // Audio queue: one reassembled frame of a DJ onto its channel.
    void relayDJFrame(const protocol::Uuid& dj, protocol::VelvaneAudioFrame frame);
    // One frame on the audio queue: relayed, and the first of a live run reported to main
    // (djAudioStarted) while the engine (`lifetime`) lives.
    static void relayFrame(DJRelay& relay, const DJRelay::LocalFeed& feed, const std::weak_ptr<const void>& lifetime,
                           HostSeats* seats, platform::TaskQueue& main, const protocol::Uuid& dj,
                           protocol::VelvaneAudioFrame&& frame);
    // The first relayed frame of a DJ's live run: the DJ and its channel live, the firstAudio
    // log line, streaming flags, lists.
    void djAudioStarted(const protocol::Uuid& dj, const DJRelayOutcome& outcome);
    // Audio queue (tests): whether the channel has a DJ Opus decoder now.
    [[nodiscard]] bool hasDJDecoder(VelvaneChannel channel) const { return relay_->hasDecoder(channel); }
    [[nodiscard]] std::uint64_t oversizedDJFrames() const noexcept { return relay_->oversizedDrops(); }

    // --- Liveness and what seated DJs are told (the timers) ---
    // While live: DJs unheard for 5 s leave (pruneStaleDJs).
    void pruneTick() override;
    // DJs unheard for 5 s leave. A pending one leaves as if it said goodbye; a seated one's seat
    // ends with djDecision 3 (hostDenied), in case it still hears.
    void pruneStaleDJs();
    // While live: the seats' live flags follow the DJs' audio; a change brings the channels'
    // streaming, the lists and the DJs' channel info along.
    void watchdogTick() override;
    // While live, each seated DJ gets djChannelInfo about its channel.
    void crowdTick() override { sendChannelInfoToDJs(); }
    // Whether any DJ's liveness changed now.
    [[nodiscard]] bool refreshDJLiveness(std::uint64_t nowNs) { return !djSeats_.refreshLiveness(nowNs).empty(); }
    // Each DJ channel streams while its DJ is live and not paused; a change republishes the
    // audio snapshot and reconciles the sources.
    void syncDJChannelStreaming();
    // While live, each seated DJ gets djChannelInfo about its channel.
    void sendChannelInfoToDJs();
    // While live: the song requests of all channels to the DJ, highest count first.
    void sendSongRequests(const protocol::Uuid& dj);
    // Republishes the pending DJs and the DJs holding a channel, each in name order.
    void refreshDJLists() override;

    void sendDJDecision(const protocol::Uuid& dj, protocol::DJDecisionStatus status,
                        std::optional<VelvaneChannel> channel, dj::DJDecisionReason reason);
    void setDJLastError(std::optional<std::string> text);
    void setChannelStreaming(VelvaneChannel channel, bool streaming);
    // The channel of a DJ whose seat ended: the seat's end and, while it streamed, the
    // channel's stop go to the day log; its decoder, streaming flag, recent frames and caption go.
    void releaseDJChannel(const dj::RemoteDJInfo& dj, VelvaneChannel channel, SeatEnd why);
    // Ends a seat the host user or the prune ends (removeDJ), with `why` in the day log.
    void endSeat(const dj::RemoteDJInfo& info, dj::DJDecisionReason reason, SeatEnd why);
    void postDropDJDecoders(std::vector<VelvaneChannel> channels);
    // After a DJ moved or swapped: the snapshot, the sources, the lists, the channels' streaming,
    // the live mask and the DJs' channel info, in that order.
    void republishAfterSeatMove();
    // The relay's local listening: a relayed frame's PCM to the channel's spectrum and, when
    // the monitor hears the channel, a push posted to the monitor's queue. Holds the send path
    // weakly and never the engine.
    [[nodiscard]] DJRelay::LocalFeed makeDJLocalFeed();

    EngineCore& core_;
    platform::TaskQueue& main_;
    platform::TaskQueue& audio_;
    PartySession& session_;
    dj::HostDJSeats& djSeats_;
    const std::shared_ptr<DJRelay> relay_;
    const std::shared_ptr<SendPath> sendPath_;
    SongRequestDesk& requests_;
    HostChannels& channels_;
    DJRelay::LocalFeed djLocalFeed_ VELVANE_GUARDED_BY(audio_);  // relayDJFrame's, made on first use
    platform::RateLimiter refusedHelloLog_;
    // The day-log lines of DJs' hellos, per DJ and line, and per sender address whatever ids it
    // makes up.
    static constexpr std::uint8_t kHelloLine = 0;
    static constexpr std::uint8_t kRequestLine = 1;
    network::PeerLogLimiter helloLog_;
};

}  // namespace velvane::engine
