#include "engine/channel_timeline.h"

#include <algorithm>

namespace velvane::engine {

ChannelTimeline::Step ChannelTimeline::plan(bool continuing, std::uint64_t mediaNs, std::uint64_t nowNs,
                                            std::uint64_t delayNs) const noexcept {
    Step step;
    const std::uint64_t previousMedia = continuing ? lastMediaNs_ : 0;
    // Within a run the grid follows its last frame; a run yet to send a frame may not begin
    // before the end of the channel's last frame (the previous run's).
    const bool onGrid = continuing && runSent_;
    const std::uint64_t last = onGrid ? lastPresentationNs_ : 0;
    const std::uint64_t floor = !onGrid && lastPresentationNs_ != 0 ? lastPresentationNs_ + kFrameNs : 0;
    if (mediaNs != 0) {
        step.mediaNs = mediaNs;
        if (previousMedia != 0 && mediaNs > previousMedia + kFrameNs + kSlotToleranceNs) {
            step.skippedFrames = (mediaNs - previousMedia - kFrameNs + kFrameNs / 2) / kFrameNs;
        }
    } else {
        // Without a media time a frame follows its predecessor, unless that slot has passed.
        step.mediaNs = previousMedia != 0 ? std::max(previousMedia + kFrameNs, nowNs) : nowNs;
    }

    const std::uint64_t asked = step.mediaNs + delayNs;
    const std::uint64_t slot = last + kFrameNs;
    if ((last != 0 && asked + kSlotToleranceNs < slot) || asked + kSlotToleranceNs < floor) {
        step.verdict = Verdict::dropBehind;
        return step;
    }
    if (asked < nowNs + kMinLeadNs) {
        step.verdict = Verdict::dropLate;
        return step;
    }
    if (last == 0) {
        // A run's first frame: its own time, or the end of the previous run's last frame when
        // it comes within the tolerance of it.
        step.presentationNs = std::max(asked, floor);
    } else if (asked > slot + kSlotToleranceNs) {
        step.presentationNs = asked;
        step.forwardNs = asked - slot;
    } else {
        step.presentationNs = slot;
    }
    return step;
}

void ChannelTimeline::commit(std::uint64_t run, const Step& step) noexcept {
    if (run != run_) {
        run_ = run;
        runSent_ = false;
        lastMediaNs_ = 0;
    }
    // A frame that stepped back does not move the media time the next gap is measured from.
    lastMediaNs_ = std::max(lastMediaNs_, step.mediaNs);
    if (step.sent()) {
        lastPresentationNs_ = step.presentationNs;
        runSent_ = true;
    }
}

}  // namespace velvane::engine
