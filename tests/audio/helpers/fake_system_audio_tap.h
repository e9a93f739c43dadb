#pragma once
// A SystemAudioTap driven by the test: it hands out the handlers capture installed, and fails
// start() when told to.

#include "audio/capture/system_audio_tap.h"

#include <functional>
#include <optional>
#include <vector>

namespace velvane::audio::testing {

class FakeSystemAudioTap final : public SystemAudioTap {
public:
    struct State {
        std::optional<SystemAudioTapFailure> failStartWith;
        SystemAudioTapHandlers handlers;
        bool running = false;
        int starts = 0;
        int stops = 0;
        // Runs inside stop() while the handlers are still installed: audio that arrives while
        // the tap is stopping.
        std::function<void(State&)> duringStop;

        // Delivers `frames` stereo frames of (left, right) at `rate`, as the tap's thread would.
        void deliver(std::size_t frames, float left, float right, double rate = 48000.0) {
            std::vector<float> samples(frames * 2);
            for (std::size_t i = 0; i < frames; ++i) {
                samples[2 * i] = left;
                samples[2 * i + 1] = right;
            }
            if (handlers.onAudio) handlers.onAudio(samples.data(), frames, rate);
        }
    };

    explicit FakeSystemAudioTap(State& state) : state_(state) {}

    platform::BasicStatus<SystemAudioTapFailure> start(SystemAudioTapHandlers handlers) override {
        ++state_.starts;
        if (state_.failStartWith) return platform::fail(*state_.failStartWith);
        state_.handlers = std::move(handlers);
        state_.running = true;
        return {};
    }
    void stop() override {
        if (state_.duringStop) state_.duringStop(state_);
        ++state_.stops;
        state_.running = false;
        state_.handlers = {};
    }

private:
    State& state_;
};

}  // namespace velvane::audio::testing
