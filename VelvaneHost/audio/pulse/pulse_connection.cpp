/*
 * Runs one libpulse context on a threaded loop of its own and turns the library's asynchronous
 * replies into bounded, blocking calls. connect() starts the loop and waits for the ready state;
 * waitUntil() is where a caller sleeps, and waitFor() and defaultSink() build on it. State,
 * operation and timer callbacks run on the loop's thread and signal the loop, which makes a
 * sleeping caller test its condition again. A wait therefore needs the lock held and a thread
 * other than the loop's.
 */
#include "audio/pulse/pulse_connection.h"

#include "platform/thread_priority.h"

#include <ctime>

namespace velvane::audio {

namespace {

// A context in either state cannot become ready again, so a wait can end at once instead of using
// up its timeout.
bool stateIsFinal(pa_context_state_t state) {
    return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}

// Lives on waitUntil's stack. The timer that points to it is freed before waitUntil returns, so
// the callback cannot reach a dead object.
struct WakeUp {
    pa_threaded_mainloop* loop;
    bool fired = false;
};

void wakeUpFired(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* wake = static_cast<WakeUp*>(userdata);
    wake->fired = true;
    pa_threaded_mainloop_signal(wake->loop, 0);
}

// Only wakes the sleeper. The result is read from the operation's own state, so an unrelated
// wake-up does no harm.
void operationDone(pa_operation*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

}  // namespace

PulseConnection::Result PulseConnection::connect(std::string_view clientName, std::chrono::milliseconds timeout) {
    // Each early return below destroys this object; the destructor tests loop_ and context_
    // separately and releases just what exists.
    std::unique_ptr<PulseConnection> self{new PulseConnection()};
    self->loop_ = pa_threaded_mainloop_new();
    if (!self->loop_) return {nullptr, "could not create the sound server client loop"};

    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Velvane Host");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "com.corvant.velvane.host");
    self->context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(self->loop_),
                                                  std::string(clientName).c_str(), props);
    pa_proplist_free(props);
    if (!self->context_) return {nullptr, "could not create the sound server client"};

    // Set before connecting, so that no state change goes unseen.
    pa_context_set_state_callback(self->context_, &PulseConnection::contextStateChanged, self.get());
    if (pa_context_connect(self->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        const int code = pa_context_errno(self->context_);
        return {nullptr, pa_strerror(code), code};
    }
    // Until this call no loop thread exists, which is why the calls above take no lock.
    if (pa_threaded_mainloop_start(self->loop_) < 0) return {nullptr, "could not start the sound server client loop"};

    std::string error;
    int code = 0;
    {
        Lock lock{*self};
        const bool ready = self->waitUntil(
            [&] { return pa_context_get_state(self->context_) == PA_CONTEXT_READY; }, timeout);
        if (!ready) {
            const bool failed = stateIsFinal(pa_context_get_state(self->context_));
            // A timeout leaves the context in a state that is not final and with no error of its
            // own, so the code is supplied here.
            code = failed ? pa_context_errno(self->context_) : PA_ERR_TIMEOUT;
            error = failed ? self->lastError() : "timed out connecting to the sound server";
        }
    }
    if (!error.empty()) return {nullptr, std::move(error), code};  // the loop stops outside the lock
    return {std::move(self), {}};
}

PulseConnection::~PulseConnection() {
    if (loop_) {
        if (context_) {
            Lock lock{*this};
            // Cleared first: disconnecting ends the context, and contextStateChanged would
            // otherwise report this intended end through onFailed.
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
        }
        // Joins the loop's thread, which needs the lock to finish, so the lock has to be released
        // by now.
        pa_threaded_mainloop_stop(loop_);
    }
    // The context uses the loop's API and goes before the loop.
    if (context_) pa_context_unref(context_);
    if (loop_) pa_threaded_mainloop_free(loop_);
}

pa_mainloop_api* PulseConnection::api() const noexcept { return pa_threaded_mainloop_get_api(loop_); }

bool PulseConnection::good() const noexcept {
    return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY;
}

std::string PulseConnection::lastError() const { return pa_strerror(pa_context_errno(context_)); }

void PulseConnection::signal() noexcept { pa_threaded_mainloop_signal(loop_, 0); }

void PulseConnection::contextStateChanged(pa_context* context, void* userdata) {
    auto* self = static_cast<PulseConnection*>(userdata);
    const auto state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        self->wasReady_ = true;
        // Every stream callback of this connection runs on this thread: raise it once here, not
        // on the first render callback (a refused raise may wait briefly on the real-time
        // service, and is logged once by the priority code).
        (void)platform::raiseSoundCallbackThread();
    }
    // A connection that never became ready reports its failure through connect()'s Result, not
    // here.
    if (stateIsFinal(state) && self->wasReady_ && !self->failureReported_ && self->onFailed) {
        self->failureReported_ = true;
        const int code = pa_context_errno(context);
        self->onFailed(pa_strerror(code), code);
    }
    // Sent for every state change, since waitUntil has to notice both readiness and failure.
    pa_threaded_mainloop_signal(self->loop_, 0);
}

bool PulseConnection::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    if (done()) return true;
    WakeUp wake{loop_};
    pa_mainloop_api* loopApi = api();
    // The deadline is in microseconds: a timeout of 2000 ms adds 2,000,000 to the current time.
    pa_time_event* timer = pa_context_rttime_new(
        context_, pa_rtclock_now() + static_cast<pa_usec_t>(timeout.count()) * PA_USEC_PER_MSEC, &wakeUpFired, &wake);
    bool result = false;
    for (;;) {
        // Tested before the timer flag, so a condition that came true together with the timeout
        // still counts as success.
        if (done()) {
            result = true;
            break;
        }
        if (wake.fired || stateIsFinal(pa_context_get_state(context_))) break;
        // Releases the lock while asleep, which lets the callbacks run. Any signal on this loop
        // ends the sleep, hence the loop around it.
        pa_threaded_mainloop_wait(loop_);
    }
    if (timer) loopApi->time_free(timer);
    return result;
}

bool PulseConnection::waitFor(pa_operation* operation, std::chrono::milliseconds timeout) {
    if (!operation) return false;
    // The lock has been held since the request was made, so the reply cannot have slipped past
    // before this callback is set.
    pa_operation_set_state_callback(operation, &operationDone, loop_);
    const bool done = waitUntil([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; },
                                timeout);
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    // After cancelling, a late reply no longer calls the request's callback, which may point into
    // the caller's stack, as Lookup does in defaultSink().
    if (!done) pa_operation_cancel(operation);
    // The wait also ends for a cancelled operation, so only the DONE state counts as completed.
    const bool completed = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return done && completed;
}

std::optional<OutputDeviceInfo> PulseConnection::defaultSink(std::chrono::milliseconds timeout) {
    struct Lookup {
        std::string defaultSinkName;
        std::optional<OutputDeviceInfo> sink;
    } lookup;
    const bool gotServer = waitFor(pa_context_get_server_info(
                                       context_,
                                       [](pa_context*, const pa_server_info* info, void* userdata) {
                                           if (info && info->default_sink_name)
                                               static_cast<Lookup*>(userdata)->defaultSinkName = info->default_sink_name;
                                       },
                                       &lookup),
                                   timeout);
    if (!gotServer || lookup.defaultSinkName.empty()) return std::nullopt;
    // The outcome of this wait is not needed: sink stays empty unless a description arrived.
    waitFor(pa_context_get_sink_info_by_name(
                context_, lookup.defaultSinkName.c_str(),
                [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
                    // A last call without a sink ends the list; a negative eol reports an error.
                    if (eol != 0 || !info) return;
                    OutputDeviceInfo device;
                    device.name = info->name ? info->name : "";
                    device.description = info->description ? info->description : "";
                    device.sampleRate = info->sample_spec.rate;
                    static_cast<Lookup*>(userdata)->sink = std::move(device);
                },
                &lookup),
            timeout);
    return std::move(lookup.sink);
}

std::uint32_t PulseConnection::floatStereoBytes(double rate, std::chrono::milliseconds duration) noexcept {
    // Rounds down to whole frames, so the size is a multiple of 8 bytes: 48000 Hz and 10 ms give
    // 480 frames, or 3840 bytes.
    const auto frames = static_cast<std::uint32_t>(rate * static_cast<double>(duration.count()) / 1000.0);
    return frames * 2 * static_cast<std::uint32_t>(sizeof(float));
}

std::int64_t hostNanosOfServerStamp(const timeval& stamp) noexcept {
    timespec wall{};
    timespec host{};
    ::clock_gettime(CLOCK_REALTIME, &wall);
    ::clock_gettime(CLOCK_MONOTONIC, &host);
    const auto nanos = [](std::int64_t seconds, std::int64_t fraction) { return seconds * 1'000'000'000 + fraction; };
    // Takes the stamp's distance from the wall clock's present and applies it to the monotonic
    // clock: a stamp 5 ms old at monotonic 100 s becomes 99.995 s.
    return nanos(stamp.tv_sec, static_cast<std::int64_t>(stamp.tv_usec) * 1000) - nanos(wall.tv_sec, wall.tv_nsec) +
           nanos(host.tv_sec, host.tv_nsec);
}

}  // namespace velvane::audio
