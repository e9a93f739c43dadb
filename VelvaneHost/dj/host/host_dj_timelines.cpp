/*
 * Gives remote DJs' frames a place on the host's own channel timelines, on the audio queue. Before
 * using its state, retime loads the current seat map and lets follow() drop whatever belongs to an
 * ended seat or a restarted channel; the two timeline queries do the same. A frame is then sorted
 * as new, overtaken or a copy by its DJ's own numbering, and placed on the channel's timeline.
 * Numbering memory belongs to the DJ and the timeline to the channel, so a swap can exchange DJs
 * while both channels run on. Arrival times go back to the main queue through the heard-audio
 * board.
 */
#include "dj/host/host_dj_timelines.h"

#include <utility>

namespace velvane::dj {

HostDJTimelines::HostDJTimelines(platform::TaskQueue& audioQueue, const platform::WallClock& wallClock,
                                 const DJSeatBoard& seats, DJHeardAudioBoard& heard)
    : audio_(audioQueue), wallClock_(wallClock), seats_(seats), heard_(heard) {}

void HostDJTimelines::follow(const DJSeatMap& map) {
    // This runs for each frame, so an unchanged map costs one comparison.
    if (map.version == followedVersion_) return;
    followedVersion_ = map.version;
    for (auto channel : protocol::kAllChannels) {
        auto& state = channels_[protocol::rawValue(channel)];
        const auto epoch = map.timelineEpochs[protocol::rawValue(channel)];
        // A swap leaves the epochs equal, so the timeline and its feeder stay; retime notices the
        // new DJ by the feeder.
        if (state.epoch == epoch) continue;
        state.epoch = epoch;
        state.timeline.reset();
        state.feeder = Uuid{};
    }
    bool forgot = false;
    for (auto& audio : djs_) {
        if (audio.dj.isNil()) continue;
        const auto channel = map.channelOf(audio.dj);
        // The slot is kept while the DJ has a seat with the same audio epoch, even on another
        // channel, so its numbering goes on across a move.
        if (channel && map.seat(*channel)->audioEpoch == audio.audioEpoch) continue;
        audio = DJAudio{};
        forgot = true;
    }
    if (forgot) publishHeard();
}

// An existing slot keeps its own pause count even when the seat's is higher; retime compares the
// two to detect a pause. The arguments fill new slots only.
HostDJTimelines::DJAudio& HostDJTimelines::audioOf(const Uuid& dj, std::uint64_t audioEpoch,
                                                    std::uint64_t pauses) {
    DJAudio* free = nullptr;
    for (auto& audio : djs_) {
        if (audio.dj == dj) return audio;
        if (!free && audio.dj.isNil()) free = &audio;
    }
    // follow() freed the slots of DJs without a seat, and three channels seat three DJs.
    *free = DJAudio{};
    free->dj = dj;
    free->audioEpoch = audioEpoch;
    free->pauses = pauses;
    return *free;
}

void HostDJTimelines::heard(DJAudio& audio, std::uint64_t nowNs) {
    audio.lastAudioNs = nowNs;
    audio.lastAudioAt = wallClock_.now();
    publishHeard();
}

// The position in the array is the DJ's slot, not its channel; readers look a DJ up by id and
// epoch. Slots without audio are published empty, which is how a forgotten DJ disappears from the
// board.
void HostDJTimelines::publishHeard() {
    std::array<DJHeardAudio, 3> heard{};
    for (std::size_t i = 0; i < djs_.size(); ++i) {
        if (djs_[i].dj.isNil() || djs_[i].lastAudioNs == 0) continue;
        heard[i] = DJHeardAudio{djs_[i].dj, djs_[i].audioEpoch, djs_[i].lastAudioNs, djs_[i].lastAudioAt};
    }
    heard_.publish(heard);
}

// Gives none when the DJ has no seat, is paused, or its frame is a copy or finds no place. The
// samples are moved out of the frame only on success.
std::optional<HostDJTimelines::Retimed> HostDJTimelines::retime(const Uuid& id, protocol::VelvaneAudioFrame&& frame,
                                                                std::uint64_t nowNs, double delayMs) {
    RUN_ON(audio_);
    const auto map = seats_.load();
    follow(*map);
    const auto channel = map->channelOf(id);
    if (!channel) return std::nullopt;
    const DJSeat& seat = *map->seat(*channel);
    // Leaves before the DJ's state is touched, so frames sent during a pause neither count as
    // heard nor advance the numbering.
    if (seat.sendPaused) return std::nullopt;

    auto& audio = audioOf(id, seat.audioEpoch, seat.pauses);
    const auto index = protocol::rawValue(*channel);
    auto& line = channels_[index];
    const std::uint64_t delayNs = clampedRelayDelayNs(delayMs);
    std::optional<DJChannelTimeline::Placement> placed;
    const auto order = relayFrameOrder(audio.lastDJSequence, audio.recentNumbers, frame.sequence);
    if (order == RelayFrameOrder::copy) {
        ++staleFrames_;
        return std::nullopt;
    }
    if (order == RelayFrameOrder::overtaken) {
        const std::uint32_t behind = *audio.lastDJSequence - frame.sequence;
        // Bit n stands for the number n behind the newest. With 100 the newest, a late 97 sets bit
        // 3. This relies on relayFrameOrder calling a frame overtaken only within the 64 numbers
        // kept.
        audio.recentNumbers |= std::uint64_t{1} << behind;
        // Done before placing, so a frame that finds no slot still shows that the DJ is sending.
        heard(audio, nowNs);
        // Only the numbering of the DJ that fed the timeline last gives a slot there.
        if (line.feeder == id) placed = line.timeline.placeLate(behind, nowNs, delayNs);
        if (!placed) {
            ++lateFrames_;
            ++untaken_[index].dropped;
            return std::nullopt;
        }
    } else {
        // Must be read before lastDJSequence is overwritten below.
        const bool firstHeard = !audio.lastDJSequence;
        auto step = relaySequenceStep(audio.lastDJSequence, frame.sequence);
        // Moves the window up to the new number: after 100, frame 102 shifts by 2, so 97 goes from
        // bit 3 to bit 5. A step of 64 or more, or none, leaves just the new frame. This comes
        // before the pause check below, which clears the step for the timeline only.
        audio.recentNumbers = step && *step < 64 ? (audio.recentNumbers << *step) | 1U : 1U;
        audio.lastDJSequence = frame.sequence;
        if (audio.pauses != seat.pauses) step.reset();  // its frames stood still meanwhile
        audio.pauses = seat.pauses;
        heard(audio, nowNs);
        // The DJ's frames just before its first one here may still come, when its capture run
        // is that young (a DJ numbers each run from 1).
        const std::uint32_t earlier = firstHeard && frame.sequence - 1 <= kMaxRelayStep ? frame.sequence - 1 : 0;
        // A copy, so the differences below cover this one frame and a timeline reset between
        // frames does not disturb the totals.
        const auto before = line.timeline.counts();
        placed = line.timeline.place(step, nowNs, delayNs, earlier);
        const auto& after = line.timeline.counts();
        untaken_[index].moves += after.moves - before.moves;
        untaken_[index].dropped += (after.early - before.early) + (after.late - before.late);
        if (line.feeder != id) {
            // The first frame of this DJ here after another DJ's (a swap gave it the channel):
            // frames before it were numbered on its old channel.
            if (!line.feeder.isNil()) line.timeline.forgetLateFrames();
            // Set even when this frame got no slot, so this DJ's overtaken frames may be placed
            // from now on.
            line.feeder = id;
        }
        if (!placed) {
            if (after.early != before.early) ++earlyFrames_;
            else ++lateFrames_;
            return std::nullopt;
        }
    }
    // Holds back repeated reports while the main queue has yet to answer. Under version 7 with the
    // seat not live, the first placed frame gives false and the following ones true; a version 8
    // still not live gives one more false. Frames without a place return earlier and do not use up
    // the report.
    const bool wasLive = seat.live || audio.reportedVersion == map->version;
    audio.reportedVersion = map->version;
    return Retimed{DJRelayFrame{*channel, placed->sequence, placed->presentationNs, std::move(frame.pcm), frame.codec},
                   wasLive};
}

// Running totals over all channels; takeTimelineCounts does not clear them.
HostDJTimelines::DroppedFrames HostDJTimelines::droppedFrames() const {
    RUN_ON(audio_);
    return {staleFrames_, earlyFrames_, lateFrames_};
}

// Hands over the counts by channel and starts again from zero, so each count is given out once.
// Copies are not among them.
std::array<HostDJTimelines::TimelineCounts, 3> HostDJTimelines::takeTimelineCounts() {
    RUN_ON(audio_);
    return std::exchange(untaken_, {});
}

std::uint32_t HostDJTimelines::hostSequence(VelvaneChannel channel) {
    RUN_ON(audio_);
    // Follows the map first, so a channel restarted since the last frame answers from its reset
    // timeline and not from the previous seat's numbering.
    follow(*seats_.load());
    return channels_[protocol::rawValue(channel)].timeline.hostSequence();
}

std::optional<std::uint64_t> HostDJTimelines::paceOriginNs(VelvaneChannel channel) {
    RUN_ON(audio_);
    follow(*seats_.load());
    return channels_[protocol::rawValue(channel)].timeline.originNs();
}

}  // namespace velvane::dj
