/*
 * Mixes several stereo inputs into one stream by adding their samples into a shared ring.
 * Positions are frame counts that keep growing: write places each input at its own next position,
 * and advance releases the frames up to a target and clears them. The target follows the slowest
 * live input within a limit, and the clock when no input is live, so silence keeps flowing.
 */
#include "audio/capture/capture_mixer.h"

#include <algorithm>
#include <cassert>

namespace velvane::audio {

// A rate that is not positive becomes 48000. The mask needs a power of two: with 1024 frames,
// position 1030 maps to 1030 & 1023 = 6, whose samples sit at 12 and 13.
CaptureMixer::CaptureMixer(double sampleRate, CaptureMixerOptions options)
    : rate_(sampleRate > 0 ? sampleRate : 48000.0),
      options_(options),
      mask_(options.ringFrames - 1),
      maxLeadFrames_(static_cast<std::int64_t>(rate_ * std::chrono::duration<double>(options.maxLead).count())),
      ring_(static_cast<std::size_t>(options.ringFrames) * 2, 0.0f) {
    assert(options.ringFrames > 0 && (options.ringFrames & (options.ringFrames - 1)) == 0 &&
           "capture mixer ring must be a power of two");
    reset(0);
}

void CaptureMixer::reset(platform::HostNanos now) {
    std::fill(ring_.begin(), ring_.end(), 0.0f);
    inputs_.clear();
    released_ = 0;
    writtenEnd_ = 0;
    // Starting with an idle anchor lets silence flow before any input writes: 10 ms after a reset,
    // 48000 Hz gives 480 frames.
    idle_ = IdleAnchor{now, 0};
}

CaptureMixer::Input& CaptureMixer::inputFor(std::uint32_t id) {
    for (auto& input : inputs_) {
        if (input.id == id) return input;
    }
    // A new input joins at the first position not yet released, so it is mixed with what others
    // have already written there.
    inputs_.push_back(Input{id, released_, 0});
    return inputs_.back();
}

void CaptureMixer::write(std::uint32_t id, const float* interleaved, std::size_t frames, platform::HostNanos now) {
    Input& input = inputFor(id);
    input.lastWriteNs = now;
    // Earlier cells have been released and cleared; samples added there would come out one lap
    // later.
    if (input.nextPos < released_) input.nextPos = released_;

    // With a ring of 1024, released_ at 100 and the input at 1000, there is room for 124 frames.
    // Of 200 frames, 76 are dropped.
    const std::int64_t room = released_ + options_.ringFrames - input.nextPos;
    const auto count = std::min<std::int64_t>(static_cast<std::int64_t>(frames), std::max<std::int64_t>(room, 0));
    dropped_ += static_cast<std::uint64_t>(static_cast<std::int64_t>(frames) - count);
    for (std::int64_t i = 0; i < count; ++i) {
        const auto cell = static_cast<std::size_t>(((input.nextPos + i) & mask_) * 2);
        ring_[cell] += interleaved[2 * i];
        ring_[cell + 1] += interleaved[2 * i + 1];
    }
    // The input moves on by the dropped frames too, so its later audio keeps its place in time,
    // while writtenEnd_ leaves them out.
    input.nextPos += static_cast<std::int64_t>(frames);
    writtenEnd_ = std::max(writtenEnd_, input.nextPos - (static_cast<std::int64_t>(frames) - count));
}

// Audio the input has already mixed in stays in the ring and is still released.
void CaptureMixer::removeInput(std::uint32_t id) {
    inputs_.erase(std::remove_if(inputs_.begin(), inputs_.end(), [id](const Input& in) { return in.id == id; }),
                  inputs_.end());
}

std::size_t CaptureMixer::advance(platform::HostNanos now, std::vector<float>& out) {
    const auto staleNs = static_cast<platform::HostNanos>(options_.staleAfter.count());
    std::optional<std::int64_t> slowestLive;
    const std::int64_t furthest = std::max(released_, writtenEnd_);
    for (const auto& input : inputs_) {
        const bool live = now >= input.lastWriteNs ? now - input.lastWriteNs <= staleNs : true;
        if (live) slowestLive = std::min(slowestLive.value_or(input.nextPos), input.nextPos);
    }

    std::int64_t target;
    if (slowestLive) {
        // A slow input holds the others back only so far: with the furthest at 5000, a lead of 960
        // and the slowest at 3000, the target is 4040.
        target = std::max(*slowestLive, furthest - maxLeadFrames_);
        idle_.reset();
    } else if (!idle_) {
        // Everything went quiet: release what was written, then continue with silence.
        target = furthest;
        idle_ = IdleAnchor{now, furthest};
    } else {
        const double elapsed = now > idle_->ns ? static_cast<double>(now - idle_->ns) : 0.0;
        // Counted from the fixed anchor and not from the last call, so rounding does not add up
        // over many calls.
        target = idle_->pos + static_cast<std::int64_t>(elapsed * rate_ / 1e9);
        // After a long pause between calls, release at most one ring of silence; the frames
        // downstream re-anchor on the gap anyway.
        if (target - released_ > options_.ringFrames) released_ = target - options_.ringFrames;
    }
    if (target <= released_) return 0;

    const std::int64_t count = target - released_;
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(count) * 2);
    for (std::int64_t i = 0; i < count; ++i) {
        const auto cell = static_cast<std::size_t>(((released_ + i) & mask_) * 2);
        out[start + 2 * static_cast<std::size_t>(i)] = ring_[cell];
        out[start + 2 * static_cast<std::size_t>(i) + 1] = ring_[cell + 1];
        // Writes add to the cell, so it has to be zero before the ring comes round to it again.
        ring_[cell] = 0.0f;
        ring_[cell + 1] = 0.0f;
    }
    released_ = target;
    return static_cast<std::size_t>(count);
}

}  // namespace velvane::audio
