#pragma once
// SendPath: every 20 ms PCM frame of a host source on its way to the guests. For one frame it
// decides, for each channel that streams the source (and that no DJ holds), where the frame
// falls on the channel's timeline (channel_timeline.h: one frame after the last one sent in
// the channel's run, or one counted forward re-anchor; a frame too late for the phones, or
// behind the grid, is dropped whole and takes no sequence number); takes those channels with
// their next sequence numbers out of the audio snapshot; and for each channel feeds the
// channel's spectrum, encodes with the channel's own Opus encoder (PCM16 when there is none or
// it gives no packet) and, when the monitor hears the channel, posts it to the headphone
// monitor; then hands the frames of all those channels to the network core at once. What the
// phones miss (frames the source skipped, re-anchors, frames dropped here) is counted per
// channel in the core's send metrics, and logged at most once a second per channel:
//   "channel re-anchor <WORD> forward_ms=<ms> skipped=<n> dropped=<n> count=<n>"
// (the figures folded since the channel's last such line). Around this it keeps the
// per-channel send intervals, the two-second send-jitter watch and at most one statistics and
// one timeline line a second.
//
// Owning queue: the engine's audio queue ("…host.audio"). Every method but spectrum(),
// the monitor player's and setGuestCount() runs there: the sources' frames arrive through their
// gate's drains (source_frame_gate.h), the DJ relay's local feed runs there, and the rest comes
// as posted jobs holding the part weakly. What a frame needs besides the engine's shared values
// it has of its own: the monitor player (set once at preparation) and a reader of the sources'
// native rates (the sources' table), so a frame never reaches the engine. The part holds only
// values, encoders and spectra, so its last reference may drop on any queue.
//
// Locks: the DJ seat map's lock and then the snapshot lock twice per frame (the delay, then
// the take; never nested) and briefly per target for the encoder settings and the monitor
// check; none is held across encoding or sending. Encoders are made once per channel, the line
// texts once a second; each channel's frame is encoded straight into the buffer of the
// datagrams it leaves as (one buffer a frame, shared by the fan-out's job and the core's
// history), and every channel of one period goes to the core in one hand-over. A monitored
// frame (the host's or a DJ's) is copied into the job posted to the monitor (pushToMonitor).
//
// Time: host nanoseconds from the engine's injected host clock.

#include "audio/core/opus_encoder.h"
#include "audio/core/playback_spectrum.h"
#include "engine/audio_snapshot.h"
#include "engine/channel_timeline.h"
#include "engine/published_state.h"
#include "platform/mutex.h"
#include "platform/sequence_checker.h"
#include "platform/task_queue.h"
#include "protocol/audio_source.h"
#include "protocol/channel.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>

namespace velvane::audio {
class HostMonitorPlayer;
}  // namespace velvane::audio

namespace velvane::network {
class FrameDatagrams;
}

namespace velvane::engine {

class EngineShared;

// Any queue: the native sample rate last seen by a source's object (48000 when none).
using SampleRateReader = std::function<double(const protocol::VelvaneAudioSource& source)>;

class SendPath {
public:
    static constexpr double kMinDelayMs = 300;
    static constexpr double kMaxDelayMs = 1500;
    static constexpr std::uint64_t kFrameIntervalNs = 20'000'000;
    static constexpr std::uint64_t kRegularIntervalNs = 30'000'000;
    static constexpr std::uint64_t kGapIntervalNs = 50'000'000;
    static constexpr std::uint64_t kJitterWatchNs = 2'000'000'000;
    static constexpr std::uint64_t kLogIntervalNs = 1'000'000'000;

    // Main queue (with the engine). The spectra are made here and never replaced. `sampleRates`
    // reads the sources' table for the statistics line (empty: 48000).
    SendPath(platform::TaskQueue& audioQueue, std::shared_ptr<EngineShared> shared, SampleRateReader sampleRates);
    SendPath(const SendPath&) = delete;
    SendPath& operator=(const SendPath&) = delete;

    // One frame of `source` (3840 bytes of 48 kHz stereo PCM16), media time in host ns (0:
    // none).
    void sendFrame(const protocol::VelvaneAudioSource& source, std::span<const std::uint8_t> pcm,
                   std::uint64_t timelineNs);
    [[nodiscard]] bool monitorHears(VelvaneChannel channel) const;
    // When the monitor hears `channel` now: posts the unencoded frame, played at
    // presentationNs, to the monitor player's queue (holding the player weakly; the audio queue
    // never waits for the monitor). The host's frames and the DJs' relayed ones both come here.
    void pushToMonitor(VelvaneChannel channel, std::span<const std::uint8_t> pcm, std::uint64_t presentationNs,
                       std::uint32_t sequence);
    void startSendJitterWatch(const std::string& reason);
    void dropOpusEncoders();
    void dropOpusEncoder(VelvaneChannel channel);
    // The channels' interval statistics start afresh (their sequences were reset).
    void forgetSendTimes(const std::set<VelvaneChannel>& channels);

    // Any thread: the channel's level bars (fed here and by the DJ relay, both on the audio
    // queue; read by the views under the spectrum's own lock).
    [[nodiscard]] audio::PlaybackSpectrum& spectrum(VelvaneChannel channel) noexcept;
    // Main queue, once, when the engine is prepared: the headphone monitor's player (none
    // without one). Any queue reads it (the DJ relay's local feed, on the audio queue), so a
    // monitored frame reaches the player without the engine.
    void setMonitorPlayer(std::shared_ptr<audio::HostMonitorPlayer> player);
    [[nodiscard]] std::shared_ptr<audio::HostMonitorPlayer> monitorPlayer() const;
    // Main queue, with every roster change: the published guest count for the statistics line.
    void setGuestCount(std::size_t count) noexcept { guestCount_.store(count, std::memory_order_relaxed); }

    // The delay in ns: delayMs clamped to 300 … 1500 (NaN: 300), rounded in nanoseconds.
    [[nodiscard]] static std::uint64_t clampedDelayNs(double delayMs) noexcept;

private:
    // Encodes with the channel's encoder (PCM16 when there is none or it gives no packet)
    // straight into the frame's datagrams; false when neither fits a frame.
    [[nodiscard]] bool encodeFrame(VelvaneChannel channel, std::span<const std::uint8_t> pcm,
                                   network::FrameDatagrams& out);
    void recordSendIntervals(const ChannelSequences& targets, std::uint64_t nowNs);
    void finishSendJitterWatch(bool force, std::uint64_t nowNs);
    void logStatistics(const protocol::VelvaneAudioSource& source, const FrameTake& take);
    void logTimeline(const FrameTake& take, bool monitored, std::uint64_t presentationNs, std::uint64_t baseNs,
                     std::uint64_t nowNs);
    // Counts a step of the channel's timeline (in the core's metrics) and folds it into the
    // channel's next re-anchor line, written when a frame is sent and a second has passed.
    void noteStep(VelvaneChannel channel, const ChannelTimeline::Step& step, std::uint64_t nowNs);
    void log(const std::string& line) const;

    platform::TaskQueue& audio_;
    const std::shared_ptr<EngineShared> shared_;
    const std::array<std::unique_ptr<audio::PlaybackSpectrum>, 3> spectra_;
    const SampleRateReader sampleRates_;
    std::atomic<std::size_t> guestCount_{0};
    mutable platform::Mutex monitorMutex_;
    std::shared_ptr<audio::HostMonitorPlayer> monitor_ VELVANE_GUARDED_BY(monitorMutex_);

    std::array<std::unique_ptr<audio::OpusEncoder>, 3> encoders_ VELVANE_GUARDED_BY(audio_);
    std::array<bool, 3> encoderRefusalLogged_ VELVANE_GUARDED_BY(audio_){};  // since the last encoder made
    std::uint64_t lastHostLogNs_ VELVANE_GUARDED_BY(audio_) = 0;
    std::uint64_t lastTimelineLogNs_ VELVANE_GUARDED_BY(audio_) = 0;
    std::array<std::optional<std::uint64_t>, 3> lastSendNs_ VELVANE_GUARDED_BY(audio_);
    bool watchActive_ VELVANE_GUARDED_BY(audio_) = false;
    std::uint64_t watchUntilNs_ VELVANE_GUARDED_BY(audio_) = 0;
    std::array<std::uint64_t, 3> jitterMaxNs_ VELVANE_GUARDED_BY(audio_){};
    std::array<std::uint32_t, 3> jitterSamples_ VELVANE_GUARDED_BY(audio_){};
    std::array<std::uint32_t, 3> gapCount_ VELVANE_GUARDED_BY(audio_){};
    std::array<bool, 3> loggedFirst_ VELVANE_GUARDED_BY(audio_){};

    std::array<ChannelTimeline, 3> timelines_ VELVANE_GUARDED_BY(audio_);
    // What each channel's next re-anchor line reports, and when its last one was written.
    struct Unreported {
        std::uint64_t forwardNs = 0;
        std::uint64_t skipped = 0;
        std::uint64_t dropped = 0;
        std::uint64_t reanchors = 0;
        [[nodiscard]] bool any() const noexcept { return reanchors + skipped + dropped > 0; }
    };
    std::array<Unreported, 3> unreported_ VELVANE_GUARDED_BY(audio_){};
    std::array<std::optional<std::uint64_t>, 3> lastReanchorLogNs_ VELVANE_GUARDED_BY(audio_);
};

// Keeps the send path's guest count equal to the published guest list: an observer of the
// published state, added and removed on the main queue (with the engine).
class SendPathGuestCount final : public EngineStateObserver {
public:
    SendPathGuestCount(PublishedState& published, std::shared_ptr<SendPath> path);
    ~SendPathGuestCount() override;
    SendPathGuestCount(const SendPathGuestCount&) = delete;
    SendPathGuestCount& operator=(const SendPathGuestCount&) = delete;
    void stateChanged(StateGroup group) override;

private:
    PublishedState& published_;
    const std::shared_ptr<SendPath> path_;
};

}  // namespace velvane::engine
