// DJSeatHolder: decisions, liveness, the stream format, the channel controls, and capture's
// outcomes as the role's facts.

#include "dj/role/dj_seat_holder.h"

#include <utility>

#include "dj/role/dj_crowd_lists.h"
#include "dj/role/dj_rules.h"
#include "protocol/channel_mask.h"
#include "protocol/text_rules.h"

namespace velvane::dj {

using network::ConnectionLogStage;
using protocol::VelvaneMessage;

namespace {
std::string channelWordOrQuestion(std::optional<protocol::VelvaneChannel> channel) {
    return channel ? std::string(protocol::channelWord(*channel)) : std::string("?");
}

// The codec the host announced; a codec byte this role does not know is sent as PCM16.
protocol::VelvaneCodec announcedCodec(const protocol::VelvaneStreamConfig& config) {
    return protocol::codecFromRaw(config.codec).value_or(protocol::VelvaneCodec::pcm16);
}

std::string reasonName(std::optional<protocol::DJDecisionReason> reason) {
    return reason ? std::string(protocol::text(*reason)) : std::string("?");
}
}  // namespace

// main_ is declared before capture_ because capture_ is built from it. The capture control
// receives this object as its observer before this constructor has finished, so wiring waits for
// wire().
DJSeatHolder::DJSeatHolder(DJEngineCore& core, DJLink& link, DJSending& sending)
    : core_(core),
      main_(core.mainQueue()),
      link_(link),
      sending_(sending),
      capture_(main_, core.captureQueue(),
               DJCaptureDevices{core.environment().capture.get(), core.environment().safeSource.get(),
                                core.environment().permission.get(), core.environment().testAudioURL,
                                core.environment().dayLog},
               sending.frameSink(), *this) {
    // Attached in the body, once capture_ is constructed. Until then DJSending holds a null
    // pointer and treats capture as not running, so a frame that came early would be dropped.
    sending_.attach(capture_);
}

void DJSeatHolder::wire() {
    RUN_ON(main_);
    capture_.wire();
}

// --- Decisions ---

void DJSeatHolder::decision(protocol::DJDecisionStatus status, std::optional<protocol::VelvaneChannel> channel,
                            std::optional<protocol::DJDecisionReason> reason,
                            std::optional<protocol::VelvaneStreamConfig> config) {
    RUN_ON(main_);
    const auto& state = core_.state();
    const DJPhase phase = state.phase;
    // Worked out before the role is touched, since the calls below change the phase. Both a
    // running capture and one of these three phases are needed; with capture stopped, even a
    // repeated approval starts the seat anew.
    const bool seatContinues =
        capture_.running() && (phase == DJPhase::live || phase == DJPhase::waiting || phase == DJPhase::dropped);
    // A configuration that only repeats the one in use leaves the encoder as it is.
    const auto applyChangedConfig = [&] {
        RUN_ON(main_);
        const auto& format = core_.streamFormat();
        // Compares the announced figures, not the clamped ones. With opus at 144000 in use,
        // another opus at 144000 does nothing, while 96000 goes through streamConfig and costs the
        // encoder. A decision without a configuration keeps the current format.
        if (config &&
            (announcedCodec(*config) != format.codec || static_cast<std::int64_t>(config->bitrate) != format.bitrate)) {
            streamConfig(*config);
        }
    };
    switch (status) {
        case protocol::DJDecisionStatus::approved: {
            link_.stopHandshake();
            auto& role = core_.role();
            // An approval that names another channel, or comes when no seat is held, falls through
            // to beginSeat.
            if (seatContinues && role.seated() && channel == role.channel()) {
                // The host repeating the seat held (it answers every hello of a seated DJ so,
                // the one that checks its session too): the seat goes on as it is.
                applyChangedConfig();
                return;
            }
            beginSeat(channel, config, "approved");
            return;
        }
        case protocol::DJDecisionStatus::reassigned: {
            link_.stopHandshake();
            // A move keeps capture, encoder and frame numbering running and changes only the
            // channel. The controls are then sent again for the new seat: an empty now-playing
            // text is left out, but both flags go out whatever their value.
            if (seatContinues) {
                applyChangedConfig();
                core_.role().seatMoved(channel);
                core_.publishRole(true);
                core_.logConnection(ConnectionLogStage::approval,
                                    "reassigned channel=" + channelWordOrQuestion(channel));
                if (!state.nowPlayingText.empty()) {
                    sendControl(protocol::DJControlKind::nowPlaying, protocol::kNoChannelByte, 0, state.nowPlayingText);
                }
                sendControl(protocol::DJControlKind::acceptingRequests, protocol::kNoChannelByte,
                            state.acceptingRequests ? 1 : 0, "");
                sendControl(protocol::DJControlKind::pause, protocol::kNoChannelByte, state.sendPaused ? 1 : 0, "");
                return;
            }
            beginSeat(channel, config, "reassigned");
            return;
        }
        // Both endings share one path; the flag decides whether the role and the log see a refusal
        // or a kick.
        case protocol::DJDecisionStatus::denied: endSeat(false, reason); return;
        case protocol::DJDecisionStatus::seatEnded: endSeat(true, reason); return;
    }
}

// The role gets its seat first, then the format is set, and capture starts last, so the first
// frames of the run already meet the new channel and codec. Without a configuration the format in
// use stays.
void DJSeatHolder::beginSeat(std::optional<protocol::VelvaneChannel> channel,
                             const std::optional<protocol::VelvaneStreamConfig>& config, const char* verb) {
    RUN_ON(main_);
    core_.role().seatGranted(channel);
    if (config) streamConfig(*config);
    core_.publishRole(true);
    core_.logConnection(ConnectionLogStage::approval, std::string(verb) + " channel=" + channelWordOrQuestion(channel));
    // A DJ still paused from before this seat says so, or the host would wait for its audio.
    if (core_.state().sendPaused) sendControl(protocol::DJControlKind::pause, protocol::kNoChannelByte, 1, "");
    startCapture();
}

// Capture halts before the role hears that the seat ended, because halt() itself reports
// captureStopped; in this order the ended seat is the last fact the role receives. The link is
// cancelled before the new role is published.
void DJSeatHolder::endSeat(bool kicked, std::optional<protocol::DJDecisionReason> reason) {
    RUN_ON(main_);
    halt();
    core_.role().seatEnded(kicked, reason);
    core_.logConnection(ConnectionLogStage::approval,
                        (kicked ? "kicked reason=" : "denied reason=") + reasonName(reason));
    link_.cancel();
    core_.publishRole(true);
}

// Takes the host's masks for the channel held and does nothing without one. The host's accepting
// bit replaces the local setting, and the controls are marked changed only when it differs, while
// the role is published on each call.
void DJSeatHolder::channelsLive(std::uint8_t liveMask, std::uint8_t acceptingMask) {
    RUN_ON(main_);
    const auto& state = core_.state();
    if (!state.channel) return;
    const std::uint8_t raw = protocol::rawValue(*state.channel);
    const bool accepting = extras::channelBitIsSet(raw, acceptingMask);
    if (accepting != state.acceptingRequests) {
        core_.edit().acceptingRequests = accepting;
        core_.changed(DJStateGroup::controls);
    }
    // A live mask of 0xFF counts as live whatever channel is held; any other value is tested for
    // this channel.
    core_.role().channelLive(liveMask == 0xFF || protocol::channelMaskContains(raw, liveMask));
    core_.publishRole();
}

void DJSeatHolder::channelReported(std::uint8_t channel, bool live) {
    RUN_ON(main_);
    const auto& state = core_.state();
    // Information about the channel this DJ held before a move says nothing of the seat now.
    if (!state.channel || protocol::rawValue(*state.channel) != channel) return;
    core_.role().channelLive(live);
    core_.publishRole();
}

// Passes on the figure as announced, so that a later repeat compares equal in decision(); clamping
// happens again where the encoder is made. The format is set before the encoder is dropped, or the
// next frame could build a new encoder from the old rate.
void DJSeatHolder::streamConfig(const protocol::VelvaneStreamConfig& config) {
    RUN_ON(main_);
    const DJStreamFormat format{announcedCodec(config), static_cast<std::int64_t>(config.bitrate)};
    core_.setStreamFormat(format);
    if (format.codec == protocol::VelvaneCodec::opus) {
        const auto usable = usableOpusBitrate(format.bitrate);
        // Logged only when the rate cannot be used as it stands: 600000 gives used=512000, 0 gives
        // used=pcm16, and 144000 logs nothing.
        if (!usable || *usable != format.bitrate) {
            core_.dayLog("dj host bitrate=" + std::to_string(format.bitrate) +
                         " used=" + (usable ? std::to_string(*usable) : std::string("pcm16")));
        }
    }
    sending_.streamFormatChanged();
}

// --- Channel controls ---

void DJSeatHolder::sendControl(protocol::DJControlKind kind, std::uint8_t channel, std::uint8_t flag,
                               std::string text) {
    RUN_ON(main_);
    VelvaneMessage::DJControl message;
    message.control.djID = core_.djID();
    message.control.kind = static_cast<std::uint8_t>(kind);
    message.control.channel = channel;
    message.control.flag = flag;
    message.control.text = std::move(text);
    link_.send(message);
}

// The state changes before the send snapshot is refreshed, as the snapshot's active flag follows
// sendPaused. Frames are therefore held back or let through by this side's own gate, without
// waiting for the host.
void DJSeatHolder::togglePause() {
    RUN_ON(main_);
    const bool paused = !core_.state().sendPaused;
    core_.edit().sendPaused = paused;
    core_.role().setPaused(paused);
    core_.refreshSendSnapshot();
    sendControl(protocol::DJControlKind::pause, protocol::kNoChannelByte, paused ? 1 : 0, "");
    core_.changed(DJStateGroup::controls);
    core_.publishRole(true);
}

// Cleans the text and stores it back, so that a later reassignment sends the same words again. For
// example "A\tB\n" becomes "A B". An empty result is still sent, which is how a cleared title
// reaches the host.
void DJSeatHolder::commitNowPlaying() {
    RUN_ON(main_);
    std::string text = core_.state().nowPlayingText;
    // Replacing single bytes is sound in UTF-8, where the bytes of a multi-byte character are
    // never newline or tab.
    for (char& c : text) {
        if (c == '\n' || c == '\t') c = ' ';
    }
    // Trimmed before cutting, so that leading blanks use up none of the byte limit.
    text = protocol::utf8Truncated(protocol::trimmedWhitespaceAndNewlines(text), protocol::DJControlWire::kTextLimit);
    core_.edit().nowPlayingText = text;
    core_.changed(DJStateGroup::controls);
    sendControl(protocol::DJControlKind::nowPlaying, protocol::kNoChannelByte, 0, text);
}

// The role decides whether the request may be made; if it refuses, nothing is sent or published.
// This is the one control that carries a real channel byte.
void DJSeatHolder::requestChannel(protocol::VelvaneChannel channel) {
    RUN_ON(main_);
    if (!core_.role().requestChannel(channel)) return;
    sendControl(protocol::DJControlKind::requestChannel, protocol::rawValue(channel), 0, "");
    core_.publishRole(true);
}

// Sent even when the value is unchanged. The setting is provisional: the next channelsLive
// overwrites it with the host's bit.
void DJSeatHolder::setAcceptingRequests(bool accepting) {
    RUN_ON(main_);
    core_.edit().acceptingRequests = accepting;
    core_.changed(DJStateGroup::controls);
    sendControl(protocol::DJControlKind::acceptingRequests, protocol::kNoChannelByte, accepting ? 1 : 0, "");
}

// Clearing the pause matters for the next seat, as beginSeat would otherwise announce it to the
// host. Nothing is sent from here.
void DJSeatHolder::left() {
    RUN_ON(main_);
    auto& state = core_.edit();
    state.sendPaused = false;
    state.acceptingRequests = false;
    state.nowPlayingText.clear();
}

// --- Capture ---

void DJSeatHolder::captureOutcome(DJCaptureOutcome outcome, const std::optional<std::string>& error) {
    RUN_ON(main_);
    if (error) core_.edit().lastError = *error;
    auto& role = core_.role();
    switch (outcome) {
        case DJCaptureOutcome::started: role.captureStarted(); break;
        case DJCaptureOutcome::failed: role.captureFailed(false); break;
        case DJCaptureOutcome::retryFailed: role.captureFailed(true); break;
        case DJCaptureOutcome::ended: role.captureEnded(); break;
        case DJCaptureOutcome::safeSourceStarted: role.safeSource(DJRoleMachine::SafeSourceNote::started); break;
        case DJCaptureOutcome::safeSourceRestarted: role.safeSource(DJRoleMachine::SafeSourceNote::restarted); break;
        case DJCaptureOutcome::safeSourceFailed: role.safeSource(DJRoleMachine::SafeSourceNote::failed); break;
        case DJCaptureOutcome::noTestAudio: role.safeSource(DJRoleMachine::SafeSourceNote::noFile); break;
        case DJCaptureOutcome::accessLost: role.captureStopped(); break;
    }
    core_.publishRole(true);
}

// Copies the four fields together from the capture control, which owns them; edits made to them
// elsewhere in the state would be lost at the next change.
void DJSeatHolder::captureAccessChanged() {
    RUN_ON(main_);
    const auto& access = capture_.access();
    auto& state = core_.edit();
    state.permissionMissing = access.permissionMissing;
    state.permissionNeedsRelaunch = access.permissionNeedsRelaunch;
    state.recordingAdvice = access.recordingAdvice;
    state.captureAlert = access.captureAlert;
    core_.changed(DJStateGroup::capture);
}

void DJSeatHolder::captureLog(ConnectionLogStage stage, std::string detail) {
    core_.logConnection(stage, std::move(detail));
}

// The reset is posted to the audio queue, so it takes its place among the frames there; those
// after it are numbered from 1 with a fresh encoder.
void DJSeatHolder::captureRunReset() {
    RUN_ON(main_);
    sending_.captureRunBegins();
}

void DJSeatHolder::startCapture() {
    RUN_ON(main_);
    capture_.start();
}

void DJSeatHolder::stopCapture() {
    RUN_ON(main_);
    halt();
    core_.publishRole();
}

// The role hears of the stop before the devices do. endSeat relies on this publishing nothing, so
// that watchers don't see a stopped seat just before an ended one.
void DJSeatHolder::halt() {
    RUN_ON(main_);
    core_.role().captureStopped();
    capture_.stop();
}

void DJSeatHolder::restartAudio() {
    RUN_ON(main_);
    auto& role = core_.role();
    // Without a seat there is nothing to capture for: a start would put no one on the air.
    if (!role.mayRestartAudio()) return;
    // On the safe source the role is not told of a stop. Otherwise it is, along with whether a
    // retry was under way, and this comes before the restart so that the restart's own outcome is
    // the later fact.
    if (!capture_.usingSafeSource()) role.captureStopped(capture_.retrying());
    capture_.restart();
    core_.publishRole();
}

// The role sees a plain stop first; whether the safe source then started, failed or had no file
// arrives through captureOutcome.
void DJSeatHolder::switchToSafeSource() {
    RUN_ON(main_);
    core_.role().captureStopped();
    capture_.switchToSafeSource();
    core_.publishRole();
}

void DJSeatHolder::setDidSendUserToSettings() {
    RUN_ON(main_);
    capture_.setDidSendUserToSettings();
}

// The capture control is told whether the DJ is live at this moment.
void DJSeatHolder::recheckPermission() {
    RUN_ON(main_);
    capture_.recheckPermission(core_.state().phase == DJPhase::live);
}

}  // namespace velvane::dj
