/*
 * Plays three prepared frames, an accented click, a plain click and silence, choosing among them
 * by frame number. start() resets the number and fixes the start time under the run's mutex, then
 * launches run(), where run_.pace calls deliver for one slot after another until the run is over.
 * deliver updates the number under the mutex and calls onFrame after releasing it. The number and
 * the slot stamps must count the same slots, or the clicks leave the announced beats.
 */
#include "audio/sources/sync_check_click_source.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velvane::audio {

namespace {

struct Click {
    double amplitude;
    double frequency;  // Hz
};

constexpr Click kAccent{0.95, 2800.0};
constexpr Click kPlain{0.42, 1600.0};
// Beats from one accent to the next.
constexpr std::uint64_t kBeatsPerBar = 4;
// The click lasts 120 sample frames, 2.5 ms at 48 kHz.
constexpr std::size_t kClickSampleFrames = 120;
// By the click's last sample frame, 119, the envelope has fallen to about 3 percent (e^-3.47), so
// the cut to zeros is small.
constexpr double kDecayPerSecond = 1400.0;
constexpr double kFirstSampleScale = 31000.0;

// Writes the low byte first: 29450 is 0x730A and is stored as 0A 73. sampleIndex counts single
// samples, so sample frame k takes indexes 2k and 2k + 1, one for each channel.
void putSample(PCMFrame& frame, std::size_t sampleIndex, std::int16_t value) {
    const auto bits = static_cast<std::uint16_t>(value);
    frame[2 * sampleIndex] = static_cast<std::uint8_t>(bits & 0xFF);
    frame[2 * sampleIndex + 1] = static_cast<std::uint8_t>(bits >> 8);
}

}  // namespace

PCMFrame makeSyncCheckFrame(std::uint64_t beat, bool zerosOnly) {
    PCMFrame frame(kPCMFrameBytes, std::uint8_t{0});
    if (zerosOnly) return frame;
    const Click click = beat % kBeatsPerBar == 0 ? kAccent : kPlain;
    for (std::size_t k = 0; k < kClickSampleFrames; ++k) {
        const double t = static_cast<double>(k) / kPCMSampleRate;
        const double v = std::sin(2.0 * std::numbers::pi * click.frequency * t) * std::exp(-kDecayPerSecond * t) *
                         click.amplitude;
        // The limits keep the value within 16 bits, as converting a double outside that range is
        // undefined. The lowest result is -32767, not -32768.
        const auto value = static_cast<std::int16_t>(v >= 1.0 ? 32767.0 : std::trunc(std::max(v, -1.0) * 32767.0));
        putSample(frame, 2 * k, value);
        putSample(frame, 2 * k + 1, value);
    }
    // The first sample marks the beat's onset sharply (sin 0 would be silent).
    const auto onset = static_cast<std::int16_t>(std::trunc(click.amplitude * kFirstSampleScale));
    // Has to follow the loop, which has already written a 0 here for k = 0.
    putSample(frame, 0, onset);
    putSample(frame, 1, onset);
    return frame;
}

SyncCheckClickSource::SyncCheckClickSource(const platform::HostClock& clock, std::unique_ptr<platform::PacingWaiter> waiter)
    : accentFrame_(makeSyncCheckFrame(0, false)),
      plainFrame_(makeSyncCheckFrame(1, false)),
      silentFrame_(makeSyncCheckFrame(0, true)),
      run_(clock, std::move(waiter), PacedLag::keepGrid, kMaxLagNs) {}

SyncCheckClickSource::~SyncCheckClickSource() { stop(); }

platform::BasicStatus<SourceError> SyncCheckClickSource::start() {
    PacedRun::RunId id = 0;
    {
        platform::MutexLock lock(run_.mutex());
        // The reset and begin() share one lock because deliver stores its index only while its own
        // run is running: an earlier run stores before the reset or not at all.
        frameIndex_ = 0;
        startNs_ = run_.clock().nowNs();
        // The run is anchored at the very value startNs() reports; a second clock reading would
        // put the frames slightly off the announced beats.
        id = run_.begin(startNs_);
    }
    const bool launched = run_.launch(id, "velvane.sync-check", [this, id] { run(id); },
                                      [this](const std::string& what) {
                                          if (onError) onError(SourceError::failed(what));
                                      });
    if (launched) return {};
    {
        platform::MutexLock lock(run_.mutex());
        // Another start() may have begun a newer run since the lock was released, and its start
        // time must stay.
        if (run_.isCurrent(id)) startNs_ = 0;
    }
    return platform::fail(SourceError::failed("could not start the sync-check thread"));
}

void SyncCheckClickSource::stop() {
    {
        platform::MutexLock lock(run_.mutex());
        run_.end();
        startNs_ = 0;
        frameIndex_ = 0;
    }
    // Wakes a thread sleeping towards its next slot, so that it notices the end now rather than
    // when that slot is due.
    run_.waiter().signal();
}

bool SyncCheckClickSource::running() const {
    platform::MutexLock lock(run_.mutex());
    return run_.running();
}

std::uint64_t SyncCheckClickSource::startNs() const {
    platform::MutexLock lock(run_.mutex());
    return startNs_;
}

std::uint64_t SyncCheckClickSource::timelineNs() const {
    platform::MutexLock lock(run_.mutex());
    return run_.timelineNs();
}

std::uint32_t SyncCheckClickSource::frameIndex() const {
    platform::MutexLock lock(run_.mutex());
    return frameIndex_;
}

void SyncCheckClickSource::run(PacedRun::RunId id) {
    const auto deliver = [&](const PacedRun::Slot& slot) {
        std::uint32_t index = 0;
        {
            platform::MutexLock lock(run_.mutex());
            // Stay on the beat grid: the slots skipped after a stall count as frames. A run
            // stopped or superseded since its slot was taken leaves the index to the next run.
            index = frameIndex_ + static_cast<std::uint32_t>(slot.skippedSlots);
            // With frameIndex_ at 148 and 15 slots skipped, index is 163 and 164 is stored; the
            // click of frame 150 is dropped, not played late.
            if (run_.isRunning(id)) frameIndex_ = index + 1;
        }
        const PCMFrame* frame = &silentFrame_;
        if (index % kSyncCheckFramesPerBeat == 0) {
            // Frame 50 is beat 1 and plain; frame 200 is beat 4 and accented.
            frame = (index / kSyncCheckFramesPerBeat) % kBeatsPerBar == 0 ? &accentFrame_ : &plainFrame_;
        }
        if (onFrame) onFrame(std::span<const std::uint8_t>(frame->data(), frame->size()), slot.stampNs);
    };
    // The body is empty because deliver does the work inside pace(), which returns false once the
    // run is over.
    while (run_.pace(id, PacedRun::Admit::whileRunning, deliver)) {
    }
}

}  // namespace velvane::audio
