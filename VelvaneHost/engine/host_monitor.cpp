/*
 * Keeps three things in step for the host's headphone choices: the published channel state, the
 * audio snapshot that the channels publish, and the running player. The toggles edit
 * hearWhatCrowdHears, monitorChannel and the solo and mute masks through core_.edit, have
 * channels_ publish a snapshot, and start or stop the player where the choice calls for it.
 * Questions about the monitor are answered from that same published state. The on flag has to be
 * set before startMonitor, which does nothing while it is false.
 */
#include "engine/host_monitor.h"

#include "audio/playback/host_monitor_player.h"
#include "engine/control_rules.h"
#include "engine/engine_core.h"
#include "engine/headphone_monitor.h"
#include "engine/host_channels.h"
#include "engine/send_path.h"
#include "protocol/channel_mask.h"

namespace velvane::engine {

HostMonitor::HostMonitor(EngineCore& core, PartySession& session, HeadphoneMonitor& monitor, HostChannels& channels,
                         std::shared_ptr<SendPath> sendPath)
    : core_(core), main_(core.mainQueue()), monitor_(monitor), channels_(channels), sendPath_(std::move(sendPath)) {
    session.addHooks(*this);
}

void HostMonitor::selectMonitorChannel(VelvaneChannel channel) {
    RUN_ON(main_);
    core_.edit(StateGroup::channels, [&](HostPublishedState& s) { s.channels.monitorChannel = channel; });
    const auto& channels = core_.state().channels;
    channels_.publishAudioSnapshot({}, channels.hearWhatCrowdHears);
    // A channel that is not streaming is only selected; the player is not started for it here.
    if (channels.hearWhatCrowdHears && channels.channels[protocol::rawValue(channel)].isStreaming) startMonitor();
}

std::optional<std::string_view> HostMonitor::monitorBlockedReason(VelvaneChannel channel) const {
    RUN_ON(main_);
    return engine::monitorBlockedReason(core_.state().channels, channel);
}

std::optional<VelvaneChannel> HostMonitor::monitoredChannel() const {
    RUN_ON(main_);
    return engine::monitoredChannel(core_.state().channels);
}

bool HostMonitor::isMonitoringOtherChannel(VelvaneChannel channel) const {
    const auto heard = monitoredChannel();
    return heard && *heard != channel;
}

void HostMonitor::toggleMonitor(VelvaneChannel channel) {
    RUN_ON(main_);
    const auto& channels = core_.state().channels;
    // Only a plain monitor of this channel is switched off. If the channel is soloed and not
    // blocked, the first toggle falls through, clears the solo and leaves the monitor on; the
    // second finds the mask at 0 and turns it off.
    if (channels.hearWhatCrowdHears && channels.monitorChannel == channel && channels.monitorSoloMask == 0) {
        core_.edit(StateGroup::channels, [](HostPublishedState& s) { s.channels.hearWhatCrowdHears = false; });
        channels_.publishAudioSnapshot({}, false);
        monitor_.stop();
        return;
    }
    if (monitorBlockedReason(channel)) return;
    const bool wasOn = channels.hearWhatCrowdHears;
    core_.edit(StateGroup::channels, [](HostPublishedState& s) { s.channels.monitorSoloMask = 0; });
    selectMonitorChannel(channel);
    // With the monitor already on, the new selection is enough; only the switch from off to on
    // goes further.
    if (wasOn) return;
    core_.edit(StateGroup::channels, [](HostPublishedState& s) { s.channels.hearWhatCrowdHears = true; });
    channels_.publishAudioSnapshot({}, true);
    startMonitor();
}

bool HostMonitor::isMonitorMuted(VelvaneChannel channel) const {
    RUN_ON(main_);
    return engine::isMonitorMuted(core_.state().channels, channel);
}

void HostMonitor::toggleMonitorMute(VelvaneChannel channel) {
    RUN_ON(main_);
    // The exclusive or flips this channel's bit alone; the selection and the player stay as they
    // are.
    core_.edit(StateGroup::channels,
               [&](HostPublishedState& s) { s.channels.monitorMuteMask ^= protocol::channelBit(channel); });
    channels_.publishAudioSnapshot({}, core_.state().channels.hearWhatCrowdHears);
}

bool HostMonitor::isMonitorSoloed(VelvaneChannel channel) const {
    RUN_ON(main_);
    return engine::isMonitorSoloed(core_.state().channels, channel);
}

void HostMonitor::toggleMonitorSolo(VelvaneChannel channel) {
    RUN_ON(main_);
    if (isMonitorSoloed(channel)) {
        // The monitor stays on, and what is heard falls back to monitorChannel.
        core_.edit(StateGroup::channels, [](HostPublishedState& s) { s.channels.monitorSoloMask = 0; });
    } else {
        if (monitorBlockedReason(channel)) return;
        core_.edit(StateGroup::channels, [&](HostPublishedState& s) {
            // Assigned rather than added, so at most one channel is soloed, and soloing a channel
            // lifts its own mute.
            s.channels.monitorSoloMask = protocol::channelBit(channel);
            s.channels.monitorMuteMask &= static_cast<std::uint8_t>(~protocol::channelBit(channel));
        });
        selectMonitorChannel(channel);
        if (!core_.state().channels.hearWhatCrowdHears) {
            core_.edit(StateGroup::channels, [](HostPublishedState& s) { s.channels.hearWhatCrowdHears = true; });
            channels_.publishAudioSnapshot({}, true);
            startMonitor();
        }
    }
    channels_.publishAudioSnapshot({}, core_.state().channels.hearWhatCrowdHears);
}

bool HostMonitor::monitorInUse() const {
    RUN_ON(main_);
    return engine::monitorInUse(core_.state().channels);
}

std::shared_ptr<audio::PlaybackSpectrum> HostMonitor::spectrum(VelvaneChannel channel) const {
    RUN_ON(main_);
    const auto& channels = core_.state().channels;
    // A solo outranks the selected channel. Mute is not looked at, so a muted channel still draws
    // the monitor's spectrum.
    const bool heard = channels.monitorSoloMask != 0 ? (channels.monitorSoloMask & protocol::channelBit(channel)) != 0
                                                     : channels.monitorChannel == channel;
    if (channels.hearWhatCrowdHears && heard) {
        // The returned pointer shares ownership of the player, so the spectrum inside it stays
        // valid for as long as a page holds it.
        if (auto player = monitorPlayer()) return {player, &player->spectrum()};
    }
    if (auto fed = channels_.channelSpectrum(channel)) return fed;
    return std::make_shared<audio::PlaybackSpectrum>();
}

void HostMonitor::monitorAutoOff(VelvaneChannel channel) {
    RUN_ON(main_);
    // The rule reads the published state, so the channel's new source must be there before this is
    // called.
    if (!monitorBlockedReason(channel)) return;
    // A channel that is merely selected counts too, for example while another one is soloed.
    if (monitoredChannel() != channel && core_.state().channels.monitorChannel != channel) return;
    core_.edit(StateGroup::channels, [](HostPublishedState& s) {
        s.channels.monitorSoloMask = 0;
        s.channels.hearWhatCrowdHears = false;
    });
    channels_.publishAudioSnapshot({}, false);
    monitor_.stop();
}

void HostMonitor::startMonitor() {
    RUN_ON(main_);
    if (!core_.state().channels.hearWhatCrowdHears) return;
    monitor_.start();
}

void HostMonitor::stopMonitorPlayer() {
    RUN_ON(main_);
    monitor_.stop();
}

void HostMonitor::recalculateHeadphoneDelay() {
    RUN_ON(main_);
    // Does nothing while the monitor is off; the measurement below runs either way.
    startMonitor();
    monitor_.recalculate();
}

std::shared_ptr<audio::HostMonitorPlayer> HostMonitor::monitorPlayer() const { return monitor_.player(); }

bool HostMonitor::monitorHears(VelvaneChannel channel) const { return sendPath_->monitorHears(channel); }

}  // namespace velvane::engine
