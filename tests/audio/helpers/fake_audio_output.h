#pragma once
// An AudioOutput that plays nowhere: the test pulls render requests itself and decides what
// the "device" reports (rate, latency, failures, configuration changes).

#include "audio/playback/audio_output.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velvane::audio::testing {

class FakeAudioOutput final : public AudioOutput {
public:
    struct State {
        double rate = 48000.0;
        std::uint64_t latencyNs = 25'000'000;
        std::optional<std::string> failStartWith;  // start() fails with this description
        std::atomic<bool> running{false};  // the output's running() is read from any thread
        int starts = 0;
        int stops = 0;
        RenderCallback render;
        std::function<void()> onStart;  // called first in every start(), on the caller's thread
    };

    // The test keeps `state` and reaches the output through it after handing the output over.
    explicit FakeAudioOutput(State& state) : state_(state) {}

    platform::BasicStatus<AudioOutputError> start(RenderCallback render) override {
        ++state_.starts;
        if (state_.onStart) state_.onStart();
        if (state_.failStartWith) return platform::fail(AudioOutputError{*state_.failStartWith});
        state_.render = std::move(render);
        state_.running = true;
        return {};
    }
    void stop() override {
        ++state_.stops;
        state_.running = false;
        state_.render = nullptr;
    }
    bool running() const override { return state_.running.load(); }
    double sampleRate() const override { return state_.rate; }
    std::uint64_t presentationLatencyNs() const override { return state_.latencyNs; }

    // The device asks for `frames` frames heard from playoutNs on.
    struct Rendered {
        std::vector<float> left, right;
    };
    static Rendered pull(State& state, std::size_t frames, std::uint64_t playoutNs) {
        Rendered out;
        out.left.assign(frames, 0.0f);
        out.right.assign(frames, 0.0f);
        if (state.render) {
            RenderRequest request;
            request.frames = frames;
            request.playoutNs = playoutNs;
            request.latencyNs = state.latencyNs;
            request.sampleRate = state.rate;
            state.render(out.left.data(), out.right.data(), request);
        }
        return out;
    }

private:
    State& state_;
};

}  // namespace velvane::audio::testing
