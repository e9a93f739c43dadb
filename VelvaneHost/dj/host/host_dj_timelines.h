#pragma once
// HostDJTimelines: the audio queue's side of remote DJs. It puts each DJ frame on its channel's
// timeline (DJChannelTimeline), following the seats the main queue publishes (DJSeatBoard), and
// publishes when each seated DJ's audio last arrived (DJHeardAudioBoard) for the main queue.
//
// Owning queue: the host's audio queue; every method runs there. It reads the seat map and
// writes the heard-audio board, each behind its own short lock, and calls nothing else.
//
// A channel's timeline starts afresh when the seat map gives the channel a new timeline epoch
// (an approval, a move off or onto it, a removal, a reset); a swap keeps both channels'
// timelines. A DJ's last frame is forgotten when its seat gets a new audio epoch (an
// approval) or it holds no seat any more. A DJ's first frame after it paused (its seat's pause
// count moved) breaks its numbering: the grid starts again there, as its frames stood still.
//
// Errors: none. A frame of an unknown, unseated or paused DJ changes nothing.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "dj/host/dj_channel_timeline.h"
#include "dj/host/dj_heard_audio.h"
#include "dj/host/dj_seat_map.h"
#include "dj/host/remote_dj_info.h"
#include "platform/clock.h"
#include "platform/sequence_checker.h"
#include "protocol/audio_packet.h"

namespace velvane::dj {

class HostDJTimelines {
public:
    HostDJTimelines(platform::TaskQueue& audioQueue, const platform::WallClock& wallClock, const DJSeatBoard& seats,
                    DJHeardAudioBoard& heard);
    HostDJTimelines(const HostDJTimelines&) = delete;
    HostDJTimelines& operator=(const HostDJTimelines&) = delete;

    struct Retimed {
        DJRelayFrame frame;
        // The main queue knows of this run of the DJ's audio: the seat map shows the DJ live,
        // or an earlier frame under the same seat map already answered false. False asks the
        // caller to tell the main queue (HostDJSeats::audioStarted).
        bool wasLive = false;
    };

    // Re-times one DJ frame onto the DJ's channel; the frame's payload is moved into the
    // result. None, and nothing changes, for a DJ without a seat or paused, and for a copy of a
    // frame already had (of the DJ's last 64 numbers). A frame overtaken on the way takes its
    // own slot while the timeline still has it ahead of now (DJChannelTimeline::placeLate),
    // else it is dropped; the grid stays either way. None for a frame dropped as too early or
    // too late; the DJ still counts as heard. delayMs is the buffer delay setting, unclamped.
    // Once per DJ frame: lookups and stores only, no allocation.
    [[nodiscard]] std::optional<Retimed> retime(const Uuid& id, protocol::VelvaneAudioFrame&& frame,
                                                std::uint64_t nowNs, double delayMs);

    // Frames retime() dropped since construction: stale (copies of frames already had), too
    // early, and too late (in order or overtaken: their slot had passed, or an overtaken one's
    // is not known any more).
    struct DroppedFrames {
        std::uint64_t stale = 0;
        std::uint64_t early = 0;
        std::uint64_t late = 0;
        friend bool operator==(const DroppedFrames&, const DroppedFrames&) = default;
    };
    [[nodiscard]] DroppedFrames droppedFrames() const;

    // What each channel's timeline did since the last call (red, green, blue): forward moves of
    // its grid (not the start of a run) and frames dropped whole (too early, or too late for
    // their slot; copies are not counted). The relay hands them to the channel's send metrics.
    struct TimelineCounts {
        std::uint64_t moves = 0;
        std::uint64_t dropped = 0;
        friend bool operator==(const TimelineCounts&, const TimelineCounts&) = default;
    };
    [[nodiscard]] std::array<TimelineCounts, 3> takeTimelineCounts();

    // Inspection for diagnostics and tests, after following the latest seat map.
    [[nodiscard]] std::uint32_t hostSequence(VelvaneChannel channel);
    [[nodiscard]] std::optional<std::uint64_t> paceOriginNs(VelvaneChannel channel);

private:
    struct ChannelTimeline {
        DJChannelTimeline timeline;
        std::uint64_t epoch = 0;
        Uuid feeder;  // the DJ whose frames the timeline placed last; nil after a reset
    };
    // One seated DJ's audio; a nil id marks a free slot.
    struct DJAudio {
        Uuid dj;
        std::uint64_t audioEpoch = 0;
        std::optional<std::uint32_t> lastDJSequence;  // the DJ's own number of its last frame placed or dropped
        std::uint64_t recentNumbers = 0;  // bit n: lastDJSequence - n arrived (bit 0: the last one)
        std::uint64_t lastAudioNs = 0;                // 0: nothing since the audio epoch began
        platform::WallTime lastAudioAt{};
        std::uint64_t reportedVersion = 0;            // the seat map a false wasLive was answered under
        std::uint64_t pauses = 0;                     // the seat's pause count at its last frame
    };

    // Resets the timelines and DJs the seat map says to, once per map version.
    void follow(const DJSeatMap& map) VELVANE_REQUIRES(audio_);
    DJAudio& audioOf(const Uuid& dj, std::uint64_t audioEpoch, std::uint64_t pauses) VELVANE_REQUIRES(audio_);
    void heard(DJAudio& audio, std::uint64_t nowNs) VELVANE_REQUIRES(audio_);
    void publishHeard() VELVANE_REQUIRES(audio_);

    platform::TaskQueue& audio_;
    const platform::WallClock& wallClock_;
    const DJSeatBoard& seats_;
    DJHeardAudioBoard& heard_;
    std::uint64_t followedVersion_ VELVANE_GUARDED_BY(audio_) = 0;
    std::array<ChannelTimeline, 3> channels_ VELVANE_GUARDED_BY(audio_){};
    std::array<DJAudio, 3> djs_ VELVANE_GUARDED_BY(audio_){};
    std::uint64_t staleFrames_ VELVANE_GUARDED_BY(audio_) = 0;
    std::uint64_t earlyFrames_ VELVANE_GUARDED_BY(audio_) = 0;
    std::uint64_t lateFrames_ VELVANE_GUARDED_BY(audio_) = 0;
    std::array<TimelineCounts, 3> untaken_ VELVANE_GUARDED_BY(audio_){};
};

}  // namespace velvane::dj
