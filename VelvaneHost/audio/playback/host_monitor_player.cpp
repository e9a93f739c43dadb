/*
 * Moves monitor audio from pushed frames to the output's render callback, with a time-indexed FIFO
 * between them. push() converts each frame on the queue and writes it at its presentation time;
 * render() reads on the output's thread at the time the samples will be heard. Starting the output
 * may block, so attempts run on the starter queue and their outcomes are applied back on the
 * queue. Each attempt carries the value of attemptGeneration_, which stopOnQueue() raises, so an
 * outcome that arrives after a stop changes nothing.
 */
#include "audio/playback/host_monitor_player.h"

#include "audio/core/output_device.h"
#include "audio/core/pcm_frame.h"
#include "platform/thread_queue.h"

#include <cmath>
#include <cstdio>
#include <mutex>

namespace velvane::audio {

namespace {


// The output reports 0 before its first start, and frames pushed by then still need a rate to be
// converted at.
double usableRate(double rate) { return rate > 0 ? rate : kPCMSampleRate; }

}  // namespace

HostMonitorPlayer::HostMonitorPlayer(std::unique_ptr<AudioOutput> output, SoundServerQuery& server)
    : HostMonitorPlayer(std::make_unique<platform::ThreadQueue>("com.corvant.velvane.host.monitor",
                                                                platform::QueuePriority::userInteractive),
                        nullptr, std::move(output), server, nullptr) {}

HostMonitorPlayer::HostMonitorPlayer(std::unique_ptr<AudioOutput> output, platform::TaskQueue& queue,
                                     SoundServerQuery& server, platform::TaskQueue* starter)
    : HostMonitorPlayer(nullptr, &queue, std::move(output), server, starter) {}

// Exactly one of ownQueue and queue is given. ownQueue_ is declared before queue_, so the
// reference can bind to the queue just taken over.
HostMonitorPlayer::HostMonitorPlayer(std::unique_ptr<platform::TaskQueue> ownQueue, platform::TaskQueue* queue,
                                     std::unique_ptr<AudioOutput> output, SoundServerQuery& server,
                                     platform::TaskQueue* starter)
    : ownQueue_(std::move(ownQueue)),
      queue_(ownQueue_ ? *ownQueue_ : *queue),
      output_(std::move(output)),
      server_(server) {
    if (starter == nullptr) {
        ownStarter_ = std::make_unique<platform::ThreadQueue>("velvane.monitor-start", platform::QueuePriority::utility);
        starter = ownStarter_.get();
    }
    starter_ = starter;
    output_->onConfigurationChange = [this, job = alive_.wrap([this] { outputChangedOnQueue(); })] {
        queue_.post(job);
    };
}

// Invalidating first turns jobs still waiting in the queue into no-ops. The stop itself is passed
// unwrapped, so it still runs. The starter's job holds a plain pointer to the player, hence the
// last wait before the members go.
HostMonitorPlayer::~HostMonitorPlayer() {
    alive_.invalidate();
    queue_.sync([this] { stopOnQueue(); });
    waitForAttempt();
    output_->onConfigurationChange = nullptr;
}

void HostMonitorPlayer::waitForAttempt() {
    // The starter runs its jobs in order, so an empty job returns when those before it have ended.
    if (attemptsInFlight_.load() > 0) starter_->sync([] {});
}

void HostMonitorPlayer::runOnQueue(platform::Task task, bool wait) {
    // Waiting for the queue from the queue itself would never end, so the task runs inline there.
    // Only the posted form needs alive_: a waiting caller keeps the player and its own captured
    // locals in place.
    if (queue_.isCurrent()) {
        task();
    } else if (wait) {
        queue_.sync(std::move(task));
    } else {
        queue_.post(alive_.wrap(std::move(task)));
    }
}

platform::BasicStatus<AudioOutputError> HostMonitorPlayer::start() {
    auto outcome = std::make_shared<StartOutcome>();
    bool attempted = false;
    std::uint64_t generation = 0;
    runOnQueue(
        [&] {
            RUN_ON(queue_);
            if (started_ && output_->running()) return;
            generation = attemptGeneration_;
            postAttemptOnQueue(outcome);
            attempted = true;
        },
        true);
    if (!attempted) return {};
    starter_->sync([] {});  // the attempt, and any set off before it, has ended
    runOnQueue(
        [&] {
            RUN_ON(queue_);
            if (generation != attemptGeneration_ || !outcome->status) return;  // stopped meanwhile, or failed
            failedStart_ = false;
            retryAllowed_ = true;
            outputStartedOnQueue(outcome->routeKey);
        },
        true);
    return outcome->status;
}

void HostMonitorPlayer::stop() {
    runOnQueue([this] { stopOnQueue(); }, true);
}

void HostMonitorPlayer::reanchor() {
    runOnQueue([this] { reanchorOnQueue(); }, false);
}

void HostMonitorPlayer::resync() {
    runOnQueue([this] { resyncOnQueue(); }, false);
}

void HostMonitorPlayer::refreshRate() {
    const double rate = usableRate(output_->sampleRate());
    hardwareSampleRate_.store(rate);
    std::lock_guard guard{fifo_.lock};
    // Waiting audio was converted for the old rate, so a real change drops it; 48000.3 after 48000
    // keeps it.
    if (std::fabs(fifo_.sampleRate() - rate) > 0.5) {
        fifo_.reset(rate);
    } else {
        fifo_.setSampleRate(rate);
    }
}

void HostMonitorPlayer::startFailedOnQueue(const AudioOutputError& error) {
    RUN_ON(queue_);
    // Makes push() drop frames until an attempt succeeds or a stop clears it, also while a retry
    // is under way.
    failedStart_ = true;
    if (diagnosticWriter && startFailureLog_.admit() > 0) diagnosticWriter("start failed " + error.description);
    retryAllowed_ = false;
    queue_.postAfter(kStartRetryInterval, alive_.wrap([this] {
        RUN_ON(queue_);
        retryAllowed_ = true;
    }));
}

void HostMonitorPlayer::postAttemptOnQueue(std::shared_ptr<StartOutcome> outcome) {
    RUN_ON(queue_);
    // Raised before the post, so that a stop running next on the queue already sees the attempt
    // and waits for it.
    ++attemptsInFlight_;
    starter_->post([this, outcome = std::move(outcome), generation = attemptGeneration_] {
        // The player waits for this job before it stops the output or goes away.
        StartOutcome result;
        result.status = output_->start([this](float* left, float* right, const RenderRequest& request) {
            render(left, right, request);
        });
        if (result.status) result.routeKey = defaultOutputRouteKey(server_);
        if (outcome) {
            *outcome = std::move(result);
        } else {
            queue_.post(alive_.wrap([this, generation, result] { attemptDoneOnQueue(generation, result); }));
        }
        // The job's last use of the player: once the count is 0, waitForAttempt() no longer holds
        // up destruction for it.
        --attemptsInFlight_;
    });
}

void HostMonitorPlayer::startOffQueue() {
    RUN_ON(queue_);
    if (attemptsInFlight_.load() > 0 || !retryAllowed_) return;
    // Cleared so that no second attempt starts between the count falling to 0 and
    // attemptDoneOnQueue() running.
    retryAllowed_ = false;
    postAttemptOnQueue(nullptr);
}

void HostMonitorPlayer::attemptDoneOnQueue(std::uint64_t generation, const StartOutcome& outcome) {
    RUN_ON(queue_);
    if (generation != attemptGeneration_) return;  // stop() came in between
    if (!outcome.status) {
        startFailedOnQueue(outcome.status.error());
        return;
    }
    failedStart_ = false;
    retryAllowed_ = true;
    outputStartedOnQueue(outcome.routeKey);
}

void HostMonitorPlayer::outputStartedOnQueue(const std::string& routeKey) {
    RUN_ON(queue_);
    refreshRate();

    started_ = true;
    // Remembered so that a later change notice for the same device is ignored.
    lastRouteKey_ = routeKey;
    if (!loggedRates_) {
        loggedRates_ = true;
        char line[160];
        std::snprintf(line, sizeof line, "sample rates protocol=%.1f output=%.1f using=%.1f src=mastering fifo=%d",
                      kPCMSampleRate, output_->sampleRate(), hardwareSampleRate_.load(), static_cast<int>(kFIFOFrames));
        platform::systemLog(std::string("Velvane monitor ") + line);
        if (diagnosticWriter) diagnosticWriter(line);
    }
}

void HostMonitorPlayer::stopOnQueue() {
    RUN_ON(queue_);
    // Comes first because an attempt still running could open the output after the output_->stop()
    // below.
    waitForAttempt();
    ++attemptGeneration_;
    failedStart_ = false;
    retryAllowed_ = true;
    {
        std::lock_guard guard{fifo_.lock};
        fifo_.reset(hardwareSampleRate_.load());
    }
    converter_.reset();
    lastSequence_.reset();
    started_ = false;
    output_->stop();
    loggedRates_ = false;
    spectrum_.decay();
}

void HostMonitorPlayer::reanchorOnQueue() {
    {
        std::lock_guard guard{fifo_.lock};
        fifo_.reset(hardwareSampleRate_.load());
    }
    lastSequence_.reset();
    // The samples held in the filter precede the break and would otherwise come out at the head of
    // the next frame. resyncOnQueue() leaves the converter alone, so there the conversion goes on.
    converter_.reset();
    spectrum_.decay();
}

void HostMonitorPlayer::resyncOnQueue() {
    {
        std::lock_guard guard{fifo_.lock};
        fifo_.reset(hardwareSampleRate_.load());
    }
    lastSequence_.reset();
}

void HostMonitorPlayer::outputChangedOnQueue() {
    const std::string key = defaultOutputRouteKey(server_);
    if (key == lastRouteKey_) return;  // the same device: its latency is measured at every request anyway
    lastRouteKey_ = key;
    resyncOnQueue();
    if (onOutputDeviceChanged) onOutputDeviceChanged();
}

void HostMonitorPlayer::push(std::span<const std::uint8_t> frame, platform::HostNanos presentationNs,
                             std::int64_t nudgeNs, std::optional<std::uint32_t> sequence) {
    RUN_ON(queue_);
    if (!(started_ && output_->running())) {
        // The output starts off the queue. Until it plays, frames wait in the FIFO; after a
        // failed start they are dropped.
        startOffQueue();
        if (failedStart_) return;
    }
    cachedNudgeNs_.store(nudgeNs, std::memory_order_relaxed);
    lastSequence_ = sequence;

    const double rate = usableRate(hardwareSampleRate_.load());
    const auto converted = converter_.convert(frame, rate, convertedLeft_, convertedRight_);
    if (converted.count == 0) return;
    // Signed, since the offset may reach back before time 0: a frame at 5 ms with an offset of
    // -22.68 ms is written at 0.
    const auto at = static_cast<std::int64_t>(presentationNs) + converted.offsetNs;
    // Taken only after the conversion, so the render thread waits at most for one copy.
    std::lock_guard guard{fifo_.lock};
    fifo_.write(at > 0 ? static_cast<platform::HostNanos>(at) : 0, convertedLeft_.data(), convertedRight_.data(),
                converted.count, rate);
}

void HostMonitorPlayer::render(float* left, float* right, const RenderRequest& request) {
    // The output's playout time already includes its presentation latency.
    const auto readSigned = static_cast<std::int64_t>(request.playoutNs) - cachedNudgeNs_.load(std::memory_order_relaxed);
    // With playout at 2.000 s, a nudge of 5 ms reads the audio meant for 1.995 s, so a positive
    // nudge makes everything sound 5 ms later.
    const platform::HostNanos readNs = readSigned > 0 ? static_cast<platform::HostNanos>(readSigned) : 0;
    const double rate = usableRate(hardwareSampleRate_.load());
    bool audio;
    {
        std::lock_guard guard{fifo_.lock};
        audio = fifo_.read(request.frames, readNs, rate, left, right);
    }
    if (audio) {
        spectrum_.accumulate(left, right, static_cast<int>(request.frames), rate);
    } else {
        spectrum_.decay();
    }
}

double HostMonitorPlayer::outputLatencySeconds() const {
    return static_cast<double>(output_->presentationLatencyNs()) / 1e9;
}

std::uint32_t HostMonitorPlayer::underruns() {
    // The render callback uses the FIFO under the same lock.
    std::lock_guard guard{fifo_.lock};
    return fifo_.underruns();
}

}  // namespace velvane::audio
