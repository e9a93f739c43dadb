#pragma once
// PulseConnection: one client connection to the sound server (the PulseAudio native protocol,
// also served by PipeWire's pulse server) on a threaded main loop of its own.
//
// Every libpulse call on the connection's objects is made with the main loop locked
// (PulseConnection::Lock), except from libpulse callbacks, which already run on the loop's
// thread with the lock held. Waits are bounded: a connection that does not become ready
// within its timeout fails, so a missing or hung server never blocks a caller for long.
// The server is the one libpulse finds by itself ($PULSE_SERVER, the client configuration, the
// user's runtime socket); a missing server is never spawned.
//
// Backend code of the audio subsystem only; the portable classes see the interfaces in
// audio_output.h, system_audio_tap.h and sound_server.h.

#include "audio/core/sound_server.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velvane::audio {

class PulseConnection {
public:
    struct Result {
        std::unique_ptr<PulseConnection> connection;  // null on failure
        std::string error;                            // the library's text on failure
        int errorCode = 0;                            // the library's PA_ERR_* code, 0 when none
    };

    // Connects as client `clientName`; returns within `timeout`. Any thread but a
    // PulseConnection's own.
    // How long our outputs and the capture tap wait for the server before giving up.
    static constexpr std::chrono::milliseconds kConnectTimeout{2000};

    [[nodiscard]] static Result connect(std::string_view clientName, std::chrono::milliseconds timeout);

    // Disconnects and stops the loop's thread. Not on the loop's own thread.
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    class Lock {
    public:
        explicit Lock(const PulseConnection& connection) : loop_(connection.loop_) { pa_threaded_mainloop_lock(loop_); }
        ~Lock() { pa_threaded_mainloop_unlock(loop_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };

    [[nodiscard]] pa_context* context() const noexcept { return context_; }
    [[nodiscard]] pa_mainloop_api* api() const noexcept;
    // True while the connection is ready (not failed or closed). Any thread.
    [[nodiscard]] bool good() const noexcept;
    // The library's text for the context's last error. Lock held.
    [[nodiscard]] std::string lastError() const;

    // With the lock held: waits until done() holds, the connection fails, or timeout passes.
    // Callbacks that change what done() looks at must call signal(). Returns done().
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // With the lock held: waits for an operation (and unreferences it). Returns whether it
    // completed within timeout; a null operation returns false at once.
    bool waitFor(pa_operation* operation, std::chrono::milliseconds timeout);
    // From a callback (lock held): wakes waitUntil.
    void signal() noexcept;

    // With the lock held: the server's default output device (its name, description and
    // sample rate), or none when the server names no default sink, that sink cannot be
    // described, or either question goes unanswered within `timeout` (each).
    [[nodiscard]] std::optional<OutputDeviceInfo> defaultSink(std::chrono::milliseconds timeout);

    // Called once, on the loop's thread with the lock held, when a connection that was ready
    // fails or is closed by the server, with the library's text and PA_ERR_* code. Set before
    // the failure can happen (under the lock).
    std::function<void(const std::string& error, int errorCode)> onFailed;

    // Milliseconds of audio as bytes for float32 stereo at `rate`.
    [[nodiscard]] static std::uint32_t floatStereoBytes(double rate, std::chrono::milliseconds duration) noexcept;

private:
    PulseConnection() = default;
    static void contextStateChanged(pa_context* context, void* self);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool wasReady_ = false;       // loop thread only
    bool failureReported_ = false;
};

// The host time (ns on the monotonic clock) of the stamp a server puts on a stream's timing
// figures, which it takes from the wall clock.
[[nodiscard]] std::int64_t hostNanosOfServerStamp(const timeval& stamp) noexcept;

// Owning pointers for libpulse objects, for code that already holds the loop's lock.
struct PulseStreamUnref {
    void operator()(pa_stream* stream) const noexcept { pa_stream_unref(stream); }
};
using PulseStreamPtr = std::unique_ptr<pa_stream, PulseStreamUnref>;

}  // namespace velvane::audio
