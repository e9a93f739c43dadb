#pragma once
// Fakes and helpers for the controls tests: a clipboard, a capture that counts its restarts,
// an engine fixture with a scripted click and monitor output and sound server, and a reader
// of what a scripted guest receives while virtual time moves.

#include "audio/helpers/fake_audio_output.h"
#include "audio/helpers/fake_sound_server.h"
#include "engine/helpers/engine_fixture.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace velvane::engine::testing {

class FakeClipboard final : public TextClipboard {
public:
    void setText(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

class CountingCapture final : public CaptureWatch {
public:
    bool isRunning() const override { return true; }
    platform::HostNanos lastFrameNs() const override { return 0; }
    platform::Status restart() override {
        ++restarts;
        return {};
    }
    int restarts = 0;  // sources queue (the loop's thread)
};

// The devices a controls test plays: the test keeps the states and sets what they report.
struct ControlDevices {
    audio::testing::FakeAudioOutput::State click;
    audio::testing::FakeAudioOutput::State monitor;
    std::shared_ptr<audio::testing::FakeSoundServer> server = std::make_shared<audio::testing::FakeSoundServer>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<CountingCapture> capture = std::make_shared<CountingCapture>();
    audio::AudioOutput* monitorOutput = nullptr;  // the monitor's, once made
};

// An engine fixture wired to `devices`, which must outlive it.
inline EngineFixture::Options controlsOptions(ControlDevices& devices,
                                              std::function<void(HostEngineEnvironment&)> more = {}) {
    EngineFixture::Options options;
    options.adjust = [&devices, more](HostEngineEnvironment& env) {
        env.makeClickOutput = [&devices] { return std::make_unique<audio::testing::FakeAudioOutput>(devices.click); };
        env.makeMonitorOutput = [&devices] {
            auto output = std::make_unique<audio::testing::FakeAudioOutput>(devices.monitor);
            devices.monitorOutput = output.get();
            return output;
        };
        env.soundServer = devices.server;
        env.clipboard = devices.clipboard;
        env.capture = devices.capture;
        if (more) more(env);
    };
    return options;
}

// Every message the peer receives while virtual time moves on by `span`, in 10 ms steps.
inline std::vector<protocol::VelvaneMessage> receivedOver(EngineFixture& f, const network::testing::ScriptedPeer& peer,
                                                          std::chrono::milliseconds span) {
    using namespace std::chrono_literals;
    std::vector<protocol::VelvaneMessage> out;
    auto drain = [&] {
        while (auto bytes = peer.receiveRaw(2ms)) {
            for (auto& message : protocol::VelvaneMessage::decodeAll(*bytes)) out.push_back(std::move(message));
        }
    };
    for (auto passed = 0ms; passed <= span; passed += 10ms) {
        f.advance(10ms);
        drain();
    }
    drain();
    return out;
}

template <class T>
std::vector<T> only(const std::vector<protocol::VelvaneMessage>& messages) {
    std::vector<T> out;
    for (const auto& message : messages) {
        if (const auto* m = message.as<T>()) out.push_back(*m);
    }
    return out;
}

}  // namespace velvane::engine::testing
