// What DJs send the host: hello, leave, control requests and audio frames, and the captions
// and lists that follow. Main queue, except the relay (audio queue).
#include "engine/host_engine.h"

#include "audio/playback/host_monitor_player.h"
#include "diagnostics/log_escape.h"
#include "engine/party_session.h"
#include "extras/song_request_item.h"
#include "protocol/dj_wire.h"

namespace velvane::engine {
namespace {

using dj::DJDecisionReason;
using protocol::Uuid;

// One frame on the audio queue: relayed, and the first of a live run reported to main.
void relayFrame(DJRelay& relay, const DJRelay::LocalFeed& feed, const std::weak_ptr<HostEngine>& engine,
                platform::TaskQueue& main, const Uuid& dj, protocol::VelvaneAudioFrame&& frame) {
    // The frame is moved into the relay and cannot be read after this call, so what main needs to
    // know travels in the outcome.
    const auto outcome = relay.relay(dj, std::move(frame), feed);
    // With no outcome, or one already marked live, nothing is posted, so a steady stream costs
    // main no work per frame.
    if (!outcome || outcome->wasLive) return;
    main.post([engine, dj, started = *outcome] {
        // The task owns copies of the id and the outcome and holds the engine weakly: if the
        // engine is gone when main gets here, the report is dropped.
        if (auto strong = engine.lock()) strong->djAudioStarted(dj, started);
    });
}

}  // namespace

// Registers the DJ with the core and the seats, then republishes the lists. Outside a live party
// the hello is answered with a denial and nothing is registered.
void HostEngine::handleDJHello(const Uuid& dj, const std::string& name) {
    RUN_ON(main_);
    if (state().party.partyPhase != HostPartyPhase::live) {
        sendDJDecision(dj, protocol::DJDecisionStatus::denied, std::nullopt, DJDecisionReason::partyEnded);
        return;
    }
    const auto cleaned = protocol::cleanDJName(name, env_.hostName);
    auto& hub = djSeats();
    session_->core()->registerDJ(dj);
    (void)hub.hello(dj, cleaned);
    refreshDJLists();
    // The name came over the wire, so the log lines get an escaped form, while the seats keep the
    // cleaned name as it is.
    const auto shown = diagnostics::escapedForLog(cleaned);
    dayLog("dj hello id=" + dj.upperText() + " name=" + shown);
    appendConnectionLog(network::ConnectionLogStage::request, "received name=\"" + shown + "\" dj=" + dj.upperText());
    // A seated DJ only says hello when it lost its decision or reconnected after a link
    // failure: without the decision again it would wait forever and never send audio.
    if (auto info = hub.find(dj); info && info->channel) {
        // Looked up after hub.hello, so the entry is the current one. A DJ without a channel gets
        // no decision from this function.
        sendDJDecision(dj, protocol::DJDecisionStatus::approved, *info->channel, DJDecisionReason::ok);
    }
}

// Undoes a hello and, for a seated DJ, frees the channel too. An unknown DJ only causes a list
// refresh; the core is not told.
void HostEngine::handleDJLeave(const Uuid& dj) {
    RUN_ON(main_);
    // The removed entry is kept because it is the only place left to read the DJ's channel from
    // once the seats have dropped it.
    auto removed = djSeats().removeDJ(dj);
    if (!removed) {
        refreshDJLists();
        return;
    }
    session_->core()->removeDJ(dj);
    // The channel is released first, then the snapshot is published and the sources reconciled, so
    // both work from the released state. A DJ without a seat skips this, as no channel changes.
    if (removed->channel) {
        releaseDJChannel(*removed->channel);
        publishAudioSnapshot({}, false);
        reconcileSources();
    }
    refreshDJLists();
}

// Rebuilds both published DJ lists from the seats' roster, so callers change the seats first and
// call this last.
void HostEngine::refreshDJLists() {
    RUN_ON(main_);
    auto roster = djSeats().roster();
    std::vector<dj::RemoteDJInfo> pending, seated;
    for (auto& info : roster) {
        // The two tests are independent and each copies the entry: a pending DJ that also has a
        // channel lands in both lists, and one that is neither lands in none.
        if (info.status == dj::DJLinkStatus::pending) pending.push_back(info);
        if (info.channel) seated.push_back(info);
    }
    dj::sortRemoteDJsByName(pending);
    dj::sortRemoteDJsByName(seated);
    // Both lists go out in one edit. The lambda moves them, so it can run only once.
    edit(StateGroup::djs, [&](HostPublishedState& s) {
        s.djs.pendingDJs = std::move(pending);
        s.djs.remoteDJs = std::move(seated);
    });
}

void HostEngine::handleDJControl(const protocol::DJControlWire& control) {
    RUN_ON(main_);
    auto& hub = djSeats();
    const auto& dj = control.djID;
    // Touched before the kind is read, so a request of an unknown kind still touches the DJ's
    // entry before it is dropped.
    hub.touch(dj);
    const auto kind = control.controlKind();
    if (!kind) return;
    switch (*kind) {
        case protocol::DJControlKind::pause:
            // Any non-zero flag pauses and 0 resumes. When the seats return false, nothing is
            // synced, published or sent.
            if (!hub.setSendPaused(dj, control.flag != 0)) return;
            syncDJChannelStreaming();
            refreshDJLists();
            sendChannelInfoToDJs();
            return;
        case protocol::DJControlKind::nowPlaying: {
            auto playing = hub.setNowPlaying(dj, control.text);
            if (!playing) return;
            setChannelCaption(playing->second, playing->first);
            refreshDJLists();
            return;
        }
        case protocol::DJControlKind::requestChannel: {
            const auto channel = protocol::channelFromRaw(control.channel);
            // A raw value that names no channel is dropped. A valid one is only recorded here; the
            // DJ is seated when approveChannelRequest runs.
            if (!channel) return;
            (void)hub.requestChannel(dj, *channel);
            refreshDJLists();
            return;
        }
        case protocol::DJControlKind::acceptingRequests: {
            const bool accepting = control.flag != 0;
            // The party's mask is edited only when the seats hand back a channel, and the edit
            // starts from the current mask. The lists and the channel announcement are refreshed
            // either way.
            if (auto channel = hub.setAcceptingRequests(dj, accepting)) {
                edit(StateGroup::party, [&](HostPublishedState& s) {
                    s.party.requestAcceptMask =
                        extras::channelMaskSetting(accepting, protocol::rawValue(*channel), s.party.requestAcceptMask);
                });
            }
            refreshDJLists();
            reannounceChannelsLive();
            return;
        }
    }
}

// Seats the DJ on the channel recorded with its request. The request is read again here, so one
// that has gone in the meantime does nothing.
void HostEngine::approveChannelRequest(const Uuid& dj) {
    RUN_ON(main_);
    const auto info = djSeats().find(dj);
    if (!info || !info->requestedChannel) return;
    assignDJ(dj, *info->requestedChannel);
}

void HostEngine::dismissChannelRequest(const Uuid& dj) {
    RUN_ON(main_);
    djSeats().clearRequestedChannel(dj);
    refreshDJLists();
}

void HostEngine::broadcastCaption(VelvaneChannel channel) {
    RUN_ON(main_);
    if (state().party.partyPhase != HostPartyPhase::live) return;
    const auto& captions = state().channels.channelCaptions;
    const auto it = captions.find(channel);
    // A channel with no caption is broadcast as empty text, not skipped, so receivers are still
    // told about it.
    const std::string text = it == captions.end() ? std::string() : it->second;
    session_->core()->broadcast(
        protocol::VelvaneMessage::ChannelCaption{protocol::ChannelCaptionWire{protocol::rawValue(channel), text}}, 2);
}

// --- Relay ---

void HostEngine::relayDJFrame(const Uuid& dj, protocol::VelvaneAudioFrame frame) {
    RUN_ON(queues_.audio);
    // The feed is built on the first frame and reused for later ones. Building it only takes a
    // weak reference to the send path.
    if (!djLocalFeed_) djLocalFeed_ = makeDJLocalFeed();
    relayFrame(*djRelay_, djLocalFeed_, weak_from_this(), main_, dj, std::move(frame));
}

// Builds a handler that moves each frame to the audio queue. It holds the relay and the engine
// weakly, so it keeps neither alive, but both queues by reference, so they must outlive it.
std::function<void(const Uuid&, const protocol::VelvaneAudioFrame&)> HostEngine::makeDJAudioFrameHandler() {
    RUN_ON(main_);
    return [relay = std::weak_ptr<DJRelay>(djRelay_), feed = makeDJLocalFeed(), engine = weak_from_this(),
            &main = main_, &audio = queues_.audio](const Uuid& dj, const protocol::VelvaneAudioFrame& frame) {
        // The caller's frame is only borrowed, so the task takes its own copy; being mutable, it
        // can then move that copy into the relay.
        audio.post([relay, feed, engine, &main, dj, frame = protocol::VelvaneAudioFrame(frame)]() mutable {
            if (auto part = relay.lock()) relayFrame(*part, feed, engine, main, dj, std::move(frame));
        });
    };
}

// Main's half of relayFrame. The channel and sequence are those the relay saw, whatever has
// happened to the seat since.
void HostEngine::djAudioStarted(const Uuid& dj, const DJRelayOutcome& outcome) {
    RUN_ON(main_);
    (void)djSeats().audioStarted(dj, outcome.channel);
    appendConnectionLog(network::ConnectionLogStage::firstAudio,
                        "dj=" + dj.upperText() + " channel=" + std::string(protocol::channelWord(outcome.channel)) +
                            " seq=" + std::to_string(outcome.sequence));
    syncDJChannelStreaming();
    refreshDJLists();
}

DJRelay::LocalFeed HostEngine::makeDJLocalFeed() {
    // Holds the send path weakly and never the engine: a frame's work stays on the audio
    // queue, with nothing posted to main.
    return [path = std::weak_ptr<SendPath>(sendPath_)](VelvaneChannel channel, std::span<const std::uint8_t> pcm,
                                                       std::uint64_t presentationNs, std::uint32_t sequence) {
        auto part = path.lock();
        if (!part) return;
        // The spectrum is fed before the monitor check, so it keeps moving for channels the
        // monitor is not on.
        part->spectrum(channel).ingest(pcm, 48000);
        // Checked before the samples are copied, so an unmonitored channel costs no allocation.
        // The copy further down is needed because the span may not outlive this call.
        if (!part->monitorHears(channel)) return;
        auto monitor = part->monitorPlayer();
        if (!monitor) return;
        // Posted, never run here: the audio queue does not wait for the monitor.
        monitor->queue().post([weak = std::weak_ptr<audio::HostMonitorPlayer>(monitor),
                               frame = std::vector<std::uint8_t>(pcm.begin(), pcm.end()), presentationNs, sequence] {
            if (auto player = weak.lock()) player->push(frame, presentationNs, 0, sequence);
        });
    };
}

}  // namespace velvane::engine
