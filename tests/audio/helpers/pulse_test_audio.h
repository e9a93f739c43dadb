#pragma once
// Tools for tests against the test PulseAudio server: a recorder of what the sink plays (its
// monitor source) that knows when each sample was played on the host clock, another client
// playing a tone (a separate pacat process, so it is not this application's sound), and a
// single-frequency power measure.

#include "platform/clock.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velvane::audio::testing {

// Records a source (float32 stereo, 48 kHz) on its own client connection.
class SinkMonitorRecorder {
public:
    SinkMonitorRecorder();
    ~SinkMonitorRecorder();
    SinkMonitorRecorder(const SinkMonitorRecorder&) = delete;
    SinkMonitorRecorder& operator=(const SinkMonitorRecorder&) = delete;

    // Starts recording `source`; false with the reason in `error`.
    bool start(const std::string& source, std::string& error);
    void stop();

    // The left channel recorded so far.
    std::vector<float> left();

    // Timing. Each read estimates when sample 0 was played (from the server's timing figures), and
    // timeOf() uses the estimates made since the timing was last found steady: call
    // waitForSteadyTiming() after starting the device under test and before timing anything.
    // It waits until the estimates have agreed within kSteadySpread for `window` (the middle
    // 80 % of them: a few reads a busy machine delayed do not count; before the sink settles
    // they differ by tens of ms), after at least `minAge` of estimates; false after the hang
    // bound. PulseAudio's settled estimates agree within about 2 ms; PipeWire's service tells
    // a stream's position once a mixing period, and its settled estimates spread by about 4 ms.
    static constexpr std::chrono::milliseconds kSteadySpread{6};
    bool waitForSteadyTiming(std::chrono::milliseconds window = std::chrono::milliseconds{400},
                             std::chrono::milliseconds minAge = std::chrono::milliseconds{0});
    // Host time at which sample `index` was played into the sink; none before any timing.
    std::optional<platform::HostNanos> timeOf(std::size_t index);
    // How far the estimates used by timeOf() disagree, in ms (the recorder's own error): the
    // range of the middle 80 %, so a few reads delayed by a busy machine do not count.
    double timingSpreadMs();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Keeps the null sink playing in short periods, as a real device does. A null sink with
// nothing playing renders in blocks of up to two seconds; its monitor then delivers audio late
// and in bursts, and when something starts playing the sink takes another second or two to
// settle. One silent 20 ms playback stream for the whole test suite avoids both.
class SinkPaceKeeper {
public:
    SinkPaceKeeper();
    ~SinkPaceKeeper();
    SinkPaceKeeper(const SinkPaceKeeper&) = delete;
    SinkPaceKeeper& operator=(const SinkPaceKeeper&) = delete;

    bool start(std::string& error);
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Plays a sine into a sink from another process (pacat) until stopped. It buffers 200 ms, so
// that a busy machine does not make it underrun and leave gaps in the tone.
class ToneProcess {
public:
    ToneProcess() = default;
    ~ToneProcess() { stop(); }
    ToneProcess(const ToneProcess&) = delete;
    ToneProcess& operator=(const ToneProcess&) = delete;

    // Writes the tone to a file in `folder` and starts pacat on it; false with the reason.
    bool start(const std::string& sink, double hz, double amplitude, std::chrono::milliseconds length,
               const std::string& folder, std::string& error);
    // Ends the process (SIGTERM) and waits for it.
    void stop();

private:
    pid_t pid_ = -1;
    std::string file_;
};

// Amplitude of the component at `hz` in `samples` (a sine of amplitude a gives about a).
double toneAmplitude(const std::vector<float>& samples, double hz, double rate = 48000.0);

// Indices where the signal first rises above `threshold` after at least `quietSamples` below it.
std::vector<std::size_t> onsets(const std::vector<float>& samples, float threshold, std::size_t quietSamples);

// How far from the times they were meant for sounds were heard, in ms (heard minus meant), for
// the timing tests on a real server. Each meant time takes the onset nearest to it within
// withinMs, so a sound that a busy machine delayed or lost spoils its own entry only (none
// when nothing lies that close), never its neighbours'.
std::vector<std::optional<double>> heardErrorsMs(SinkMonitorRecorder& recorder, const std::vector<std::size_t>& onsets,
                                                 const std::vector<platform::HostNanos>& meant, double withinMs);
// Prints each entry ("<what> <i> heard +x.x ms from its time", or "not heard") and returns how
// many were heard within toleranceMs of their time.
std::size_t countOnTime(const char* what, const std::vector<std::optional<double>>& errorsMs, double toleranceMs);

// A folder for test files: $VELVANE_TEST_TMP when set, else the system's temporary folder.
std::string testFolder();

}  // namespace velvane::audio::testing
