/*
 * Takes each captured PCM frame to the guests and to the host's own monitor. On the audio queue,
 * sendFrame() plans every channel's timeline, has the shared audio state choose targets and
 * sequence numbers, commits the matching plans, then encodes each channel and hands all frames to
 * the network core together. The per-channel state sits in arrays indexed by the channel's raw
 * value and belongs to the audio queue, while the monitor player has a lock of its own. Along the
 * way it measures send intervals and writes rate-limited log lines. A small observer at the end
 * feeds in the guest count those lines show.
 */
#include "engine/send_path.h"

#include "audio/playback/host_monitor_player.h"
#include "engine/engine_shared.h"
#include "network/frame_datagrams.h"
#include "network/host_network_core.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace velvane::engine {
namespace {

constexpr double kSampleRate = 48000.0;
constexpr double kNsPerMs = 1'000'000.0;

std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char* format, ...) {
    // Longer lines are cut: vsnprintf returns the length the full text would have had, so a result
    // of 400 is limited to the 319 characters that fit before the terminator. A negative result is
    // a format error and gives an empty line.
    char buffer[320];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return {};
    return std::string(buffer, std::min(static_cast<std::size_t>(n), sizeof buffer - 1));
}

// The raw value is used directly as an index into arrays of three, so it has to stay within 0 to
// 2.
std::size_t indexOf(VelvaneChannel channel) noexcept { return protocol::rawValue(channel); }

// The result goes to %s, so the channel words must be null-terminated and outlive the call.
const char* channelWordC(VelvaneChannel channel) noexcept { return protocol::channelWord(channel).data(); }

double ms(std::uint64_t ns) noexcept { return static_cast<double>(ns) / kNsPerMs; }

std::array<std::unique_ptr<audio::PlaybackSpectrum>, 3> makeSpectra() {
    return {std::make_unique<audio::PlaybackSpectrum>(), std::make_unique<audio::PlaybackSpectrum>(),
            std::make_unique<audio::PlaybackSpectrum>()};
}

}  // namespace

SendPath::SendPath(platform::TaskQueue& audioQueue, std::shared_ptr<EngineShared> shared, SampleRateReader sampleRates)
    : audio_(audioQueue), shared_(std::move(shared)), spectra_(makeSpectra()), sampleRates_(std::move(sampleRates)) {}

audio::PlaybackSpectrum& SendPath::spectrum(VelvaneChannel channel) noexcept { return *spectra_[indexOf(channel)]; }

std::uint64_t SendPath::clampedDelayNs(double delayMs) noexcept {
    // Written so that NaN takes the 300 ms branch.
    const double clamped = delayMs >= kMinDelayMs ? std::min(delayMs, kMaxDelayMs) : kMinDelayMs;
    return static_cast<std::uint64_t>(std::llround(clamped * kNsPerMs));
}

void SendPath::log(const std::string& line) const { shared_->dayLog(line); }

void SendPath::sendFrame(const protocol::VelvaneAudioSource& source, std::span<const std::uint8_t> pcm,
                         std::uint64_t timelineNs) {
    RUN_ON(audio_);
    const std::uint64_t now = shared_->hostClock.nowNs();
    // Read once, so that all channels of this frame are planned with the same delay.
    const std::uint64_t delay = clampedDelayNs(shared_->audio.delayMs());
    // Each channel's fate is decided before the take, for its run going on and for a run begun
    // since, so that a frame dropped here takes no sequence number.
    std::array<std::array<ChannelTimeline::Step, 2>, 3> steps;  // [channel][0: same run, 1: new run]
    // The run may change between planning and the take, which is why both outcomes are worked out
    // beforehand. Each entry gives the run planned against and whether the frame would be dropped
    // if that run goes on or a new one has begun.
    ChannelFramePlans plans;
    for (std::size_t i = 0; i < timelines_.size(); ++i) {
        steps[i][0] = timelines_[i].plan(true, timelineNs, now, delay);
        steps[i][1] = timelines_[i].plan(false, timelineNs, now, delay);
        plans[i] = {timelines_[i].run(), !steps[i][0].sent(), !steps[i][1].sent()};
    }
    const FrameTake take = shared_->audio.takeFrame(source, shared_->djSeatBoard.load()->occupied(), plans);
    for (const auto& dropped : take.dropped) {
        auto& timeline = timelines_[indexOf(dropped.channel)];
        // Picks the plan that came true: with the timeline in run 4, a frame of run 4 uses step 0
        // and one of run 5 uses step 1. It has to be chosen before commit(), which is handed the
        // new run.
        const auto& step = steps[indexOf(dropped.channel)][dropped.run == timeline.run() ? 0 : 1];
        timeline.commit(dropped.run, step);
        noteStep(dropped.channel, step, now);
    }
    std::array<std::uint64_t, 3> presentation{};
    for (const auto& target : take.targets) {
        auto& timeline = timelines_[indexOf(target.channel)];
        const auto& step = steps[indexOf(target.channel)][target.run == timeline.run() ? 0 : 1];
        timeline.commit(target.run, step);
        // Channels that are not targets keep 0 here, so this array is read only through a target.
        presentation[indexOf(target.channel)] = step.presentationNs;
        noteStep(target.channel, step, now);
    }

    if (take.reanchor) {
        // Done before this frame is pushed to the monitor further down.
        if (auto monitor = monitorPlayer()) monitor->reanchor();
        std::string line = "monitor re-anchor source=" + source.title() + " targets=";
        for (std::size_t i = 0; i < take.targets.size(); ++i) {
            if (i > 0) line += ",";
            line += protocol::channelWord(take.targets[i].channel);
        }
        log(line);
    }

    // Uses the time taken on entry, so encoding time doesn't count towards the interval. This and
    // the two periodic logs come before the early return and so go on while no channel is sending.
    recordSendIntervals(take.targets, now);
    if (now - lastHostLogNs_ > kLogIntervalNs) {
        lastHostLogNs_ = now;
        logStatistics(source, take);
    }
    // A timeline of 0 means the source gave no time, and the frame counts as captured now.
    const std::uint64_t base = timelineNs != 0 ? timelineNs : now;
    // Built from the take, so the logged monitor state matches this frame's decision;
    // pushToMonitor() reads the settings afresh.
    const MonitorSettings heard{take.hear, take.monitor, take.mute, take.solo};
    bool monitored = false;
    for (const auto& target : take.targets) monitored = monitored || monitorHearsChannel(heard, target.channel);
    if (now - lastTimelineLogNs_ > kLogIntervalNs) {
        lastTimelineLogNs_ = now;
        // With no target there is no presentation time, so the log shows what it would be: a base
        // of 10,000 ms and a delay of 300 ms give 10,300 ms. Otherwise the first target stands for
        // all.
        const std::uint64_t shown =
            take.targets.empty() ? base + clampedDelayNs(take.delayMs) : presentation[indexOf(take.targets[0].channel)];
        logTimeline(take, monitored, shown, base, now);
    }
    if (take.targets.empty()) return;

    // May be null once the core is gone; the spectra and the monitor are still fed then.
    const auto core = shared_->core();
    // Every channel's frame of this period, each encoded straight into the datagrams it leaves
    // as, goes to the core in one hand-over: one fan-out job.
    std::array<std::shared_ptr<const network::FrameDatagrams>, 3> frames;
    std::size_t frameCount = 0;
    for (const auto& target : take.targets) {
        const std::uint64_t presentationNs = presentation[indexOf(target.channel)];
        spectra_[indexOf(target.channel)]->ingest(pcm, kSampleRate);
        auto outgoing = std::make_shared<network::FrameDatagrams>(target.channel, target.sequence, presentationNs);
        // A channel that can't be encoded is left out of the hand-over without holding back the
        // others, and its PCM still goes to the monitor. The count test keeps the index within the
        // array.
        if (encodeFrame(target.channel, pcm, *outgoing) && frameCount < frames.size()) {
            frames[frameCount++] = std::move(outgoing);
        }
        pushToMonitor(target.channel, pcm, presentationNs, target.sequence);
    }
    if (core && frameCount > 0) core->sendAudio(std::span(frames.data(), frameCount));
}

void SendPath::noteStep(VelvaneChannel channel, const ChannelTimeline::Step& step, std::uint64_t nowNs) {
    RUN_ON(audio_);
    // A step that isn't sent counts as one dropped frame; the skipped frames come from the step
    // itself.
    const network::HostNetworkCore::ChannelTimelineCounts counts{step.skippedFrames, step.reanchored() ? 1u : 0u,
                                                                 step.sent() ? 0u : 1u};
    auto& unreported = unreported_[indexOf(channel)];
    if (counts.skippedFrames + counts.reanchors + counts.droppedFrames > 0) {
        if (const auto core = shared_->core()) core->noteChannelTimeline(channel, counts);
        unreported.forwardNs += step.forwardNs;
        unreported.skipped += counts.skippedFrames;
        unreported.dropped += counts.droppedFrames;
        unreported.reanchors += counts.reanchors;
    }
    // Reported once the timeline goes on again, at most once a second.
    if (!step.sent() || !unreported.any()) return;
    auto& lastLog = lastReanchorLogNs_[indexOf(channel)];
    // Returns without clearing, so amounts held back by the rate limit go into the next line.
    if (lastLog && nowNs - *lastLog < kLogIntervalNs) return;
    lastLog = nowNs;
    log(formatted("channel re-anchor %s forward_ms=%.1f skipped=%llu dropped=%llu count=%llu", channelWordC(channel),
                  ms(unreported.forwardNs), static_cast<unsigned long long>(unreported.skipped),
                  static_cast<unsigned long long>(unreported.dropped),
                  static_cast<unsigned long long>(unreported.reanchors)));
    unreported = Unreported{};
}

// Encodes one channel's frame into `out`, as Opus when that is set and works, else as PCM 16. The
// settings are read for each frame, so a change of codec takes effect with the next one. False
// means that `out` holds no finished frame and must not be sent.
bool SendPath::encodeFrame(VelvaneChannel channel, std::span<const std::uint8_t> pcm, network::FrameDatagrams& out) {
    RUN_ON(audio_);
    const auto settings = shared_->audio.encoderSettings();
    if (settings.codec == protocol::VelvaneCodec::opus) {
        auto& encoder = encoders_[indexOf(channel)];
        // A failed creation stores nothing: the next frame tries again, and the reason is
        // logged once until an encoder is made.
        if (!encoder) {
            // Bitrate and error correction are passed only at creation. An encoder that already
            // exists keeps its old values until it is dropped through dropOpusEncoder() or
            // dropOpusEncoders().
            auto made = audio::OpusEncoder::make(static_cast<std::int32_t>(settings.bitrate), settings.fec);
            if (made) {
                encoder = std::move(*made);
                encoderRefusalLogged_[indexOf(channel)] = false;
            } else if (!encoderRefusalLogged_[indexOf(channel)]) {
                encoderRefusalLogged_[indexOf(channel)] = true;
                log(formatted("opus encoder %s: %s; sending PCM 16", channelWordC(channel), made.error().message.c_str()));
            }
        }
        if (encoder) {
            const std::size_t bytes = encoder->encodeInto(pcm, out.payloadRoom(audio::OpusEncoder::kMaxPacketBytes));
            // An empty packet or a failed finish falls through to PCM for this frame alone; the
            // encoder is kept for the next. The codec value given to finish() marks which of the
            // two the payload is.
            if (bytes > 0 && out.finish(bytes, protocol::rawValue(protocol::VelvaneCodec::opus))) return true;
        }
    }
    const auto room = out.payloadRoom(pcm.size());
    std::copy(pcm.begin(), pcm.end(), room.begin());
    return out.finish(pcm.size(), protocol::rawValue(protocol::VelvaneCodec::pcm16)).ok();
}

void SendPath::setMonitorPlayer(std::shared_ptr<audio::HostMonitorPlayer> player) {
    platform::MutexLock lock(monitorMutex_);
    monitor_ = std::move(player);
}

std::shared_ptr<audio::HostMonitorPlayer> SendPath::monitorPlayer() const {
    platform::MutexLock lock(monitorMutex_);
    // Returns a counted copy, so the caller can use the player after the lock is released even if
    // another one is set meanwhile.
    return monitor_;
}

bool SendPath::monitorHears(VelvaneChannel channel) const {
    return monitorHearsChannel(shared_->audio.monitorSettings(), channel);
}

// Hands the frame to the monitor's own queue. The samples are copied because `pcm` is only
// borrowed and the job runs later; the weak pointer keeps queued frames from prolonging the
// player's life.
void SendPath::pushToMonitor(VelvaneChannel channel, std::span<const std::uint8_t> pcm, std::uint64_t presentationNs,
                             std::uint32_t sequence) {
    RUN_ON(audio_);
    if (!monitorHears(channel)) return;
    auto monitor = monitorPlayer();
    if (!monitor) return;
    // Posted, never run here: the audio queue does not wait for the monitor.
    monitor->queue().post([weak = std::weak_ptr<audio::HostMonitorPlayer>(monitor),
                           frame = std::vector<std::uint8_t>(pcm.begin(), pcm.end()), presentationNs, sequence] {
        if (auto player = weak.lock()) player->push(frame, presentationNs, 0, sequence);
    });
}

void SendPath::recordSendIntervals(const ChannelSequences& targets, std::uint64_t nowNs) {
    RUN_ON(audio_);
    for (const auto& target : targets) {
        const auto i = indexOf(target.channel);
        // The first frame of a channel has nothing to be measured against, and a clock reading
        // that hasn't moved on gives no sample. The time is stored below in either case.
        if (lastSendNs_[i] && *lastSendNs_[i] < nowNs) {
            const std::uint64_t interval = nowNs - *lastSendNs_[i];
            // The distance from the nominal frame interval in either direction, with the larger
            // value first because the type is unsigned: 3 ms late and 3 ms early both give 3 ms.
            const std::uint64_t jitter =
                interval > kFrameIntervalNs ? interval - kFrameIntervalNs : kFrameIntervalNs - interval;
            if (watchActive_) {
                jitterMaxNs_[i] = std::max(jitterMaxNs_[i], jitter);
                ++jitterSamples_[i];
                bool logInterval = true;
                // During a watch, only the first regular interval per channel is logged, as proof
                // that frames flow. Longer ones are each logged and counted as gaps.
                if (interval <= kRegularIntervalNs) {
                    logInterval = !loggedFirst_[i];
                    loggedFirst_[i] = true;
                } else {
                    ++gapCount_[i];
                }
                if (logInterval) {
                    log(formatted("send-interval %s interval_ms=%.1f jitter_ms=%.1f", channelWordC(target.channel),
                                  ms(interval), ms(jitter)));
                }
            }
            // Independent of the watch, so long gaps are logged at any time.
            if (interval > kGapIntervalNs) {
                log(formatted("send gap_ms=%.1f channel=%s seq_interval_ms=%.1f", ms(interval), channelWordC(target.channel),
                              ms(interval)));
            }
        }
        lastSendNs_[i] = nowNs;
    }
    // The watch has no timer: it ends with the first frame handled at or after its deadline, even
    // one without targets. If frames stop, the summary waits for the next frame or the next watch.
    finishSendJitterWatch(false, nowNs);
}

void SendPath::startSendJitterWatch(const std::string& reason) {
    RUN_ON(audio_);
    const auto now = shared_->hostClock.nowNs();
    // Closes a watch still running first, so its summary is written before the counters are
    // cleared.
    finishSendJitterWatch(true, now);
    watchUntilNs_ = now + kJitterWatchNs;
    watchActive_ = true;
    jitterMaxNs_.fill(0);
    jitterSamples_.fill(0);
    gapCount_.fill(0);
    loggedFirst_.fill(false);
    log("send-jitter watch 2.0s reason=" + reason);
}

void SendPath::finishSendJitterWatch(bool force, std::uint64_t nowNs) {
    RUN_ON(audio_);
    // Does nothing without an active watch, even when forced, which lets startSendJitterWatch()
    // call it unconditionally.
    if (!watchActive_ || (!force && nowNs < watchUntilNs_)) return;
    watchActive_ = false;
    std::string line = "send-jitter summary ";
    for (auto channel : protocol::kAllChannels) {
        const auto i = indexOf(channel);
        if (i > 0) line += "; ";
        line += formatted("%s n=%u max_ms=%.1f gaps=%u", channelWordC(channel), jitterSamples_[i], ms(jitterMaxNs_[i]),
                          gapCount_[i]);
    }
    log(line);
}

void SendPath::dropOpusEncoders() {
    RUN_ON(audio_);
    // The next Opus frame of each channel makes a new encoder with the settings of that moment.
    for (auto& encoder : encoders_) encoder.reset();
}

void SendPath::dropOpusEncoder(VelvaneChannel channel) {
    RUN_ON(audio_);
    encoders_[indexOf(channel)].reset();
}

void SendPath::forgetSendTimes(const std::set<VelvaneChannel>& channels) {
    RUN_ON(audio_);
    // The next frame then counts as a first one, so a deliberate pause isn't reported as a send
    // gap.
    for (auto channel : channels) lastSendNs_[indexOf(channel)].reset();
}

void SendPath::logStatistics(const protocol::VelvaneAudioSource& source, const FrameTake& take) {
    const auto core = shared_->core();
    // Without a core the network figures are those of a default-constructed metrics object; the
    // line is written all the same.
    const auto metrics = core ? core->metricsSnapshot() : protocol::HostSendMetrics{};
    const auto codec = shared_->audio.encoderSettings().codec;
    log(formatted("sent frames=%d guests=%d src_hz=%.1f capture_hz=%.1f delay_ms=%.0f codec=%s mbps=%.2f queue=%d "
                  "dropped=%llu paused_guests=%lld",
                  static_cast<int>(take.targets.size()), static_cast<int>(guestCount_.load(std::memory_order_relaxed)),
                  kSampleRate, sampleRates_ ? sampleRates_(source) : kSampleRate, take.delayMs,
                  codec == protocol::VelvaneCodec::opus ? "Opus" : "PCM 16", metrics.bitsPerSecond / 1'000'000.0,
                  static_cast<int>(metrics.queueDepth), static_cast<unsigned long long>(metrics.queueDropped),
                  static_cast<long long>(metrics.guestsSkipped)));
}

void SendPath::logTimeline(const FrameTake& take, bool monitored, std::uint64_t presentationNs, std::uint64_t baseNs,
                           std::uint64_t nowNs) {
    // Stays 0 when the host isn't listening or no player is set, so a logged 0 doesn't prove that
    // the monitor is in sync.
    double monitorErrorMs = 0;
    if (take.hear) {
        if (auto monitor = monitorPlayer()) monitorErrorMs = monitor->syncErrorMs();
    }
    // Converted before subtracting: a presentation time already past has to come out negative,
    // where the unsigned difference would wrap. The lag below is instead held at 0 when the base
    // lies ahead of now.
    const double aheadMs =
        (static_cast<double>(presentationNs) - static_cast<double>(nowNs)) / kNsPerMs;
    const double lagMs = nowNs > baseNs ? ms(nowNs - baseNs) : 0.0;
    // "idle" means that listening is on but none of this frame's targets is heard.
    const char* state = !take.hear ? "off" : (monitored ? "on" : "idle");
    log(formatted("timeline stream_ahead_ms=%+.1f send_lag_ms=%.1f monitor_error_ms=%+.3f monitor=%s "
                  "offset_monitor_vs_stream_ms=%+.1f",
                  aheadMs, lagMs, monitorErrorMs, state, monitorErrorMs));
}

SendPathGuestCount::SendPathGuestCount(PublishedState& published, std::shared_ptr<SendPath> path)
    : published_(published), path_(std::move(path)) {
    published_.addObserver(this);
    // Copied at once, so the count is right before the first stateChanged() arrives.
    path_->setGuestCount(published_.get().guests.guests.size());
}

// The published state was given a plain pointer to this object, so it must be removed before the
// object goes.
SendPathGuestCount::~SendPathGuestCount() { published_.removeObserver(this); }

void SendPathGuestCount::stateChanged(StateGroup group) {
    if (group == StateGroup::guests) path_->setGuestCount(published_.get().guests.guests.size());
}

}  // namespace velvane::engine
