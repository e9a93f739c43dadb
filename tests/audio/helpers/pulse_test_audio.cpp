/*
 * Plays test sound into a PulseAudio sink, records what the sink's monitor hears and works out
 * when each sample was played on the host clock. The recorder's loop thread collects samples
 * together with estimates of when sample 0 was played. Once waitForSteadyTiming() has found a
 * stretch where the estimates agree, timeOf() turns a sample index into a time. onsets() finds
 * where sounds begin, heardErrorsMs() matches them to the intended times, and countOnTime() prints
 * and counts the result.
 */
#include "audio/helpers/pulse_test_audio.h"
#include "audio/pulse/pulse_connection.h"
#include "platform/helpers/hang_bound.h"

#include <pulse/pulseaudio.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <optional>
#include <thread>

// Handed to posix_spawnp so that pacat inherits this process's environment; POSIX leaves the
// declaration to the program.
extern char** environ;

namespace velvane::audio::testing {

namespace {

// The range of the middle 80 % of the estimates from `first` on: a few reads that a busy
// machine delayed do not count.
platform::HostNanos middleRange(const std::vector<platform::HostNanos>& estimates, std::size_t first) {
    // `first` may equal the size, which gives an empty range and the result 0, but must not exceed
    // it.
    std::vector<platform::HostNanos> sorted(estimates.begin() + static_cast<long>(first), estimates.end());
    if (sorted.empty()) return 0;
    std::sort(sorted.begin(), sorted.end());
    // With 25 estimates the cut is 2, so the result is sorted[22] - sorted[2]. Below 10 estimates
    // nothing is cut and one outlier counts in full.
    const std::size_t cut = sorted.size() / 10;
    return sorted[sorted.size() - 1 - cut] - sorted[cut];
}

// When the stream's first sample was played into the sink, on the host clock, from the
// server's own figures: when it stamped them, the sample source_usec beyond the newest it had
// taken in (the write index) was being recorded, and a monitor records what the sink plays
// sink_usec after it was rendered. (The library's smoothed latency wanders by several ms a
// second, and on PipeWire's service by tens of ms, on a busy machine.)
std::optional<platform::HostNanos> sampleZeroPlayedAt(pa_stream* stream) {
    const pa_timing_info* timing = pa_stream_get_timing_info(stream);
    if (!timing || timing->write_index_corrupt) return std::nullopt;
    // A frame is 8 bytes, two floats. A write index of 384000 is 48000 frames or 1000 ms; with
    // source_usec at 5000 and sink_usec at 20000 this gives 1000 + 5 - 20 = 985 ms, so sample 0
    // was played 985 ms before the stamp.
    const double recordingNs = static_cast<double>(timing->write_index) / 8.0 * 1e9 / 48000.0 +
                               static_cast<double>(timing->source_usec) * 1000.0 -
                               static_cast<double>(timing->sink_usec) * 1000.0;
    const double ns = static_cast<double>(hostNanosOfServerStamp(timing->timestamp)) - recordingNs;
    if (!(ns > 0)) return std::nullopt;
    return static_cast<platform::HostNanos>(ns);
}

}  // namespace

// The callbacks run on the loop's thread and store their results under `mutex`, not just under the
// loop's lock. That lets a test read samples and times without touching the loop, even after
// stop().
struct SinkMonitorRecorder::Impl {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    pa_operation* timingUpdate = nullptr;      // loop thread (or under the loop's lock)

    std::mutex mutex;                          // guards the fields below
    std::vector<float> left;
    // Grows in step with anchorTimes, so one index, such as steadyFrom, is valid in both.
    std::vector<platform::HostNanos> anchors;  // estimates of the play time of sample 0
    std::vector<platform::HostNanos> anchorTimes;  // when each estimate was made
    std::size_t steadyFrom = 0;                // estimates from here on describe the steady timeline

    static void signal(pa_context*, void* self) {
        pa_threaded_mainloop_signal(static_cast<Impl*>(self)->loop, 0);
    }
    static void streamSignal(pa_stream*, void* self) {
        pa_threaded_mainloop_signal(static_cast<Impl*>(self)->loop, 0);
    }
    static void readable(pa_stream* stream, std::size_t, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        // A missing or corrupt timing figure only skips the estimate; the samples below are still
        // taken.
        const auto sampleZero = sampleZeroPlayedAt(stream);
        std::lock_guard guard{self->mutex};
        if (sampleZero) {
            self->anchors.push_back(*sampleZero);
            self->anchorTimes.push_back(platform::monotonicNowNs());
        }
        const void* data = nullptr;
        std::size_t bytes = 0;
        while (pa_stream_readable_size(stream) > 0) {
            // Zero bytes means the buffer is empty, and then there is no fragment to drop. Null
            // data with a byte count is a hole in the recording, which has to be dropped like any
            // other fragment.
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) break;
            const std::size_t frames = bytes / 8;
            const auto* samples = static_cast<const float*>(data);
            // A hole is stored as silence of the same length. Skipping it would shift all later
            // samples, and timeOf() relies on the index being the distance from sample 0.
            for (std::size_t i = 0; i < frames; ++i) self->left.push_back(samples ? samples[2 * i] : 0.0f);
            pa_stream_drop(stream);
        }
        self->refreshTiming(stream);
    }

    // Asks the server for fresh timing after every read, one question at a time: the library's
    // own updates come seconds apart, and the estimates rest on the newest figures.
    void refreshTiming(pa_stream* s) {
        // The finished operation is released before the next one is requested, so at most one
        // reference is held. If the request yields no operation, the pointer is null and the next
        // read asks again.
        if (timingUpdate) {
            if (pa_operation_get_state(timingUpdate) == PA_OPERATION_RUNNING) return;
            pa_operation_unref(timingUpdate);
        }
        timingUpdate = pa_stream_update_timing_info(s, nullptr, nullptr);
    }

    // The caller must hold the loop's lock, and done() runs under it. The lock is given up during
    // the sleep because the loop's thread cannot process events while someone else holds it. The
    // result is false once kHangBound has passed.
    bool waitFor(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + velvane::testing::kHangBound;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pa_threaded_mainloop_unlock(loop);
            usleep(2000);
            pa_threaded_mainloop_lock(loop);
        }
        return true;
    }
};

SinkMonitorRecorder::SinkMonitorRecorder() : impl_(std::make_unique<Impl>()) {}
// The callbacks hold a raw pointer to Impl, so the loop's thread has to end before Impl is
// destroyed.
SinkMonitorRecorder::~SinkMonitorRecorder() { stop(); }

// Connects the context, then the record stream, waiting for each to become ready or fail. After a
// failure the loop and context stay allocated until stop() or the destructor releases them.
bool SinkMonitorRecorder::start(const std::string& source, std::string& error) {
    Impl& d = *impl_;
    d.loop = pa_threaded_mainloop_new();
    d.context = pa_context_new(pa_threaded_mainloop_get_api(d.loop), "velvane test recorder");
    pa_context_set_state_callback(d.context, &Impl::signal, &d);
    // PA_CONTEXT_NOAUTOSPAWN makes the connection fail when no server is running instead of
    // launching one.
    if (pa_context_connect(d.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(d.loop) < 0) {
        error = "connect: " + std::string(pa_strerror(pa_context_errno(d.context)));
        return false;
    }
    pa_threaded_mainloop_lock(d.loop);
    // The wait also ends when the context fails, so the state is checked once more and only READY
    // counts.
    bool ok = d.waitFor([&] {
        const auto state = pa_context_get_state(d.context);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    }) && pa_context_get_state(d.context) == PA_CONTEXT_READY;
    if (ok) {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
        d.stream = pa_stream_new(d.context, "velvane test recorder", &spec, nullptr);
        pa_stream_set_state_callback(d.stream, &Impl::streamSignal, &d);
        pa_stream_set_read_callback(d.stream, &Impl::readable, &d);
        pa_buffer_attr attr;
        // The value -1 leaves a field to the server. Of these fields, only maxlength and fragsize
        // matter to a record stream.
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
        // 48 frames per ms * 5 ms * 8 bytes = 1920 bytes. With PA_STREAM_ADJUST_LATENCY the server
        // also tries to fit the source's latency to this size.
        attr.fragsize = 48 * 5 * 8;  // 5 ms
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                          PA_STREAM_AUTO_TIMING_UPDATE);
        ok = pa_stream_connect_record(d.stream, source.c_str(), &attr, flags) == 0 &&
             d.waitFor([&] {
                 const auto state = pa_stream_get_state(d.stream);
                 return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
             }) &&
             pa_stream_get_state(d.stream) == PA_STREAM_READY;
    }
    if (!ok) error = "recorder: " + std::string(pa_strerror(pa_context_errno(d.context)));
    pa_threaded_mainloop_unlock(d.loop);
    return ok;
}

// Callbacks are removed and the connections closed under the lock, so no callback can start during
// teardown. Does nothing if the recorder was not started or has already stopped; the recorded
// samples remain.
void SinkMonitorRecorder::stop() {
    Impl& d = *impl_;
    if (!d.loop) return;
    pa_threaded_mainloop_lock(d.loop);
    if (d.timingUpdate) {
        pa_operation_cancel(d.timingUpdate);
        pa_operation_unref(d.timingUpdate);
        d.timingUpdate = nullptr;
    }
    if (d.stream) {
        pa_stream_set_read_callback(d.stream, nullptr, nullptr);
        pa_stream_set_state_callback(d.stream, nullptr, nullptr);
        pa_stream_disconnect(d.stream);
        pa_stream_unref(d.stream);
        d.stream = nullptr;
    }
    pa_context_set_state_callback(d.context, nullptr, nullptr);
    pa_context_disconnect(d.context);
    // Stopping the loop joins its thread, which would deadlock if the lock were still held here.
    // The context uses the loop's API, so it is released before the loop is freed.
    pa_threaded_mainloop_unlock(d.loop);
    pa_threaded_mainloop_stop(d.loop);
    pa_context_unref(d.context);
    pa_threaded_mainloop_free(d.loop);
    d.loop = nullptr;
    d.context = nullptr;
}

std::vector<float> SinkMonitorRecorder::left() {
    std::lock_guard guard{impl_->mutex};
    return impl_->left;
}

bool SinkMonitorRecorder::waitForSteadyTiming(std::chrono::milliseconds window, std::chrono::milliseconds minAge) {
    const auto windowNs = static_cast<platform::HostNanos>(std::chrono::nanoseconds(window).count());
    const auto minAgeNs = static_cast<platform::HostNanos>(std::chrono::nanoseconds(minAge).count());
    const auto deadline = std::chrono::steady_clock::now() + velvane::testing::kHangBound;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Taken after the sleep and released at the end of each round, so the loop's thread can
        // add estimates in between.
        std::lock_guard guard{impl_->mutex};
        const auto& times = impl_->anchorTimes;
        // The estimates must span both periods, so that the window starts at least minAge after
        // the first one. With a window of 1000 ms and a minAge of 2000 ms, that takes 3 s of
        // estimates.
        if (times.empty() || times.back() - times.front() < minAgeNs + windowNs) continue;
        const auto latest = times.back();
        std::size_t first = times.size();
        while (first > 0 && latest - times[first - 1] < windowNs) --first;
        // Ten is also the smallest number from which middleRange() drops an estimate at each end.
        if (times.size() - first < 10) continue;
        const auto steadySpreadNs = static_cast<platform::HostNanos>(std::chrono::nanoseconds(kSteadySpread).count());
        if (middleRange(impl_->anchors, first) < steadySpreadNs) {
            // Only the start is fixed: estimates that arrive later join the steady ones and count
            // in timeOf() and timingSpreadMs().
            impl_->steadyFrom = first;
            return true;
        }
    }
    return false;
}

// Gives 0 when there are no estimates. Before waitForSteadyTiming() has succeeded, it covers all
// of them.
double SinkMonitorRecorder::timingSpreadMs() {
    std::lock_guard guard{impl_->mutex};
    if (impl_->steadyFrom >= impl_->anchors.size()) return 0;
    return static_cast<double>(middleRange(impl_->anchors, impl_->steadyFrom)) / 1e6;
}

std::optional<platform::HostNanos> SinkMonitorRecorder::timeOf(std::size_t index) {
    std::lock_guard guard{impl_->mutex};
    if (impl_->steadyFrom >= impl_->anchors.size()) return std::nullopt;
    // Works on a copy because nth_element reorders its input, and the stored estimates must stay
    // in line with their times.
    std::vector<platform::HostNanos> anchors(impl_->anchors.begin() + static_cast<long>(impl_->steadyFrom),
                                             impl_->anchors.end());
    std::nth_element(anchors.begin(), anchors.begin() + static_cast<long>(anchors.size() / 2), anchors.end());
    const auto sampleZero = anchors[anchors.size() / 2];
    // Adds the index at 48 kHz to the median estimate: index 24000 is 500 ms after sample 0.
    return sampleZero + static_cast<platform::HostNanos>(std::llround(static_cast<double>(index) * 1e9 / 48000.0));
}

// Plays silence for as long as it runs: the server asks for data and the write callback fills each
// request in full.
struct SinkPaceKeeper::Impl {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    std::vector<float> zeros = std::vector<float>(9600, 0.0f);

    static void write(pa_stream* stream, std::size_t bytes, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        while (bytes > 0) {
            // The block of zeros is 38400 bytes, or 100 ms of stereo, so a request for 50000 bytes
            // is written as 38400 and then 11600.
            const std::size_t chunk = std::min(bytes, self->zeros.size() * sizeof(float));
            pa_stream_write(stream, self->zeros.data(), chunk, nullptr, 0, PA_SEEK_RELATIVE);
            bytes -= chunk;
        }
    }
};

SinkPaceKeeper::SinkPaceKeeper() : impl_(std::make_unique<Impl>()) {}
SinkPaceKeeper::~SinkPaceKeeper() { stop(); }

bool SinkPaceKeeper::start(std::string& error) {
    Impl& d = *impl_;
    d.loop = pa_threaded_mainloop_new();
    d.context = pa_context_new(pa_threaded_mainloop_get_api(d.loop), "velvane test pace keeper");
    if (pa_context_connect(d.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(d.loop) < 0) {
        error = "pace keeper: " + std::string(pa_strerror(pa_context_errno(d.context)));
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + velvane::testing::kHangBound;
    pa_threaded_mainloop_lock(d.loop);
    while (pa_context_get_state(d.context) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(pa_context_get_state(d.context)) &&
           std::chrono::steady_clock::now() < deadline) {
        pa_threaded_mainloop_unlock(d.loop);
        usleep(2000);
        pa_threaded_mainloop_lock(d.loop);
    }
    bool ok = pa_context_get_state(d.context) == PA_CONTEXT_READY;
    if (ok) {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
        d.stream = pa_stream_new(d.context, "velvane test pace keeper", &spec, nullptr);
        // Set before connecting, so that the server's first request for data already finds it.
        pa_stream_set_write_callback(d.stream, &Impl::write, &d);
        pa_buffer_attr attr;
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = 48 * 20 * 8;  // 20 ms
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = 48 * 5 * 8;
        attr.fragsize = static_cast<std::uint32_t>(-1);
        // The null device name selects the default sink. Success means that the connection was
        // requested; the stream may still be getting ready when start() returns.
        ok = pa_stream_connect_playback(d.stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) == 0;
    }
    if (!ok) error = "pace keeper: " + std::string(pa_strerror(pa_context_errno(d.context)));
    pa_threaded_mainloop_unlock(d.loop);
    return ok;
}

// Follows the same order as the recorder's stop(): disconnect under the lock, unlock, join the
// thread, then free.
void SinkPaceKeeper::stop() {
    Impl& d = *impl_;
    if (!d.loop) return;
    pa_threaded_mainloop_lock(d.loop);
    if (d.stream) {
        pa_stream_set_write_callback(d.stream, nullptr, nullptr);
        pa_stream_disconnect(d.stream);
        pa_stream_unref(d.stream);
        d.stream = nullptr;
    }
    pa_context_disconnect(d.context);
    pa_threaded_mainloop_unlock(d.loop);
    pa_threaded_mainloop_stop(d.loop);
    pa_context_unref(d.context);
    pa_threaded_mainloop_free(d.loop);
    d.loop = nullptr;
    d.context = nullptr;
}

// Writes the whole tone to a raw file and lets a separate pacat process play it, so the sound
// comes from another client than the test. True means that the process was started, not that the
// tone can be heard yet.
bool ToneProcess::start(const std::string& sink, double hz, double amplitude, std::chrono::milliseconds length,
                        const std::string& folder, std::string& error) {
    // The process id separates test processes that share a folder; within one process, the whole
    // part of hz separates the tones.
    file_ = folder + "/tone-" + std::to_string(::getpid()) + "-" + std::to_string(static_cast<int>(hz)) + ".raw";
    {
        // The enclosing block closes the file before pacat starts, so pacat finds all of the
        // samples on disk.
        std::ofstream out(file_, std::ios::binary);
        const auto frames = static_cast<std::size_t>(48000 * length.count() / 1000);
        std::vector<float> samples(frames * 2);
        for (std::size_t i = 0; i < frames; ++i) {
            const auto v = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / 48000.0));
            samples[2 * i] = v;
            samples[2 * i + 1] = v;
        }
        out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
        if (!out) {
            error = "could not write " + file_;
            return false;
        }
    }
    const std::string device = "--device=" + sink;
    std::vector<std::string> args = {"pacat", "--playback", "--raw", "--format=float32le", "--rate=48000",
                                     "--channels=2", "--latency-msec=200", "--client-name=velvane-test-tone",
                                     device, file_};
    std::vector<char*> argv;
    // These pointers lead into the strings in `args`, which must stay unchanged until the spawn
    // call returns. The null pointer added below ends the list.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "pacat", nullptr, nullptr, argv.data(), environ) != 0) {
        // Keeps stop() from signalling a process that was not started; stop() still removes the
        // file.
        pid_ = -1;
        error = "could not start pacat";
        return false;
    }
    return true;
}

// Waits for pacat to exit after SIGTERM, which leaves no zombie and means the file is removed only
// after its reader is gone. Calling it again has no effect.
void ToneProcess::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    if (!file_.empty()) {
        std::error_code ec;
        std::filesystem::remove(file_, ec);
        file_.clear();
    }
}

double toneAmplitude(const std::vector<float>& samples, double hz, double rate) {
    if (samples.empty()) return 0;
    // Goertzel: the DFT term at hz, scaled to the amplitude of a sine.
    const double w = 2 * std::numbers::pi * hz / rate;
    const double coefficient = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (float x : samples) {
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // A sine of amplitude A over N samples has a DFT magnitude of about A * N / 2: 0.5 over 4800
    // samples gives 1200, and 2 * 1200 / 4800 = 0.5. Rounding can push the power slightly below
    // zero, where the square root would be NaN.
    return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(samples.size());
}

// A loud sample is an onset only after at least quietSamples quiet ones, so the zero crossings
// inside a tone do not count if that number is large enough. With a threshold of 0.1 and
// quietSamples of 3, the samples 0.5, 0, 0, 0.5, 0, 0, 0, 0.5 give onsets 0 and 7.
std::vector<std::size_t> onsets(const std::vector<float>& samples, float threshold, std::size_t quietSamples) {
    std::vector<std::size_t> found;
    std::size_t quiet = quietSamples;  // the start counts as quiet
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) > threshold) {
            if (quiet >= quietSamples) found.push_back(i);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return found;
}

// Returns one entry per intended time, in order: the error of the nearest onset within withinMs,
// positive when late, or empty if there is none. For a time of 1000 ms, onsets at 990 and 1004 ms
// and a limit of 20, the errors are -10 and +4, and +4 is kept.
std::vector<std::optional<double>> heardErrorsMs(SinkMonitorRecorder& recorder, const std::vector<std::size_t>& onsets,
                                                 const std::vector<platform::HostNanos>& meant, double withinMs) {
    std::vector<std::optional<double>> errors;
    for (const platform::HostNanos at : meant) {
        std::optional<double> nearest;
        for (const std::size_t onset : onsets) {
            const auto heardAt = recorder.timeOf(onset);
            if (!heardAt) continue;
            const double errorMs = (static_cast<double>(*heardAt) - static_cast<double>(at)) / 1e6;
            if (std::fabs(errorMs) <= withinMs && (!nearest || std::fabs(errorMs) < std::fabs(*nearest))) {
                nearest = errorMs;
            }
        }
        errors.push_back(nearest);
    }
    return errors;
}

// An error equal to the tolerance still counts as on time, early or late; a sound that was not
// heard does not count.
std::size_t countOnTime(const char* what, const std::vector<std::optional<double>>& errorsMs, double toleranceMs) {
    std::size_t onTime = 0;
    for (std::size_t i = 0; i < errorsMs.size(); ++i) {
        if (!errorsMs[i]) {
            std::printf("%s %zu not heard\n", what, i);
            continue;
        }
        std::printf("%s %zu heard %+.1f ms from its time\n", what, i, *errorsMs[i]);
        if (std::fabs(*errorsMs[i]) <= toleranceMs) ++onTime;
    }
    return onTime;
}

// An unset or empty variable falls back to the system's temporary folder. A failure to create the
// named folder is not reported here; it shows when a file is written there.
std::string testFolder() {
    if (const char* folder = std::getenv("VELVANE_TEST_TMP"); folder && *folder) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        return folder;
    }
    return std::filesystem::temp_directory_path().string();
}

}  // namespace velvane::audio::testing
