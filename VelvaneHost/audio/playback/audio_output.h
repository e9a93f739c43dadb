#pragma once
// AudioOutput: one playback stream to the default output device, pulled by a render callback.
// The headphone monitor and the local click player each own one; tests use a fake.
//
// The stream plays stereo 32-bit float at the device's own rate. The render callback fills
// `frames` left and right samples and is told when they will be heard: playoutNs is the host
// time at which the first frame leaves the output (the output's latency already included),
// latencyNs how far that lies beyond the moment of rendering (so playoutNs - latencyNs is the
// render time). Successive requests are contiguous: one request's playoutNs follows the
// previous one by its length, unless the output resynchronised (an underrun, a device change).

#include "platform/clock.h"
#include "platform/status.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace velvane::audio {

struct RenderRequest {
    std::size_t frames = 0;
    platform::HostNanos playoutNs = 0;
    std::uint64_t latencyNs = 0;
    double sampleRate = 48000.0;
};

// Runs on the output's own thread. Real-time: it must not block, allocate or log.
using RenderCallback = std::function<void(float* left, float* right, const RenderRequest& request)>;

struct AudioOutputError {
    std::string description;  // for people, e.g. "No sound server is running (...). Start ..."
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    // Opens the stream at the device's rate and starts pulling `render`; succeeds at once when
    // already running. Returns within a few seconds, failing with the error when the server or
    // the device cannot be used. Not on the output's own thread.
    [[nodiscard]] virtual platform::BasicStatus<AudioOutputError> start(RenderCallback render) = 0;
    // Stops pulling and closes the stream; render is not called once stop() returns.
    // Harmless when stopped. Not on the output's own thread.
    virtual void stop() = 0;
    // True while the stream plays (false after stop() and after the server went away). Any thread.
    [[nodiscard]] virtual bool running() const = 0;
    // The rate the stream plays at (the device's rate), or the device's rate as last seen;
    // 0 before the first start. Any thread.
    [[nodiscard]] virtual double sampleRate() const = 0;
    // From rendering a sample to hearing it, in ns, as last measured; 0 before any. Any thread.
    [[nodiscard]] virtual std::uint64_t presentationLatencyNs() const = 0;

    // Called on the output's own thread when the stream moved to another device, the default
    // device changed, or the stream stopped by itself. Set before start().
    std::function<void()> onConfigurationChange;
};

}  // namespace velvane::audio
