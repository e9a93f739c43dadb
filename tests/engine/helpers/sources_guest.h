#pragma once
// The guest's side of the channel tests: a scripted guest on loopback that subscribes to one
// channel and joins the audio it receives back into whole frames; Opus frames decoded to PCM,
// and the strongest frequency of a stretch of PCM.

#include "audio/core/opus_decoder.h"
#include "network/helpers/scripted_peer.h"
#include "protocol/frame_reassembler.h"
#include "protocol/velvane_message.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

namespace velvane::engine::testing {

class ListeningGuest {
public:
    explicit ListeningGuest(std::unique_ptr<network::testing::ScriptedPeer> peer) : peer_(std::move(peer)) {}

    network::testing::ScriptedPeer& peer() { return *peer_; }

    // Every datagram within `window`; audio packets are joined into frames (kept in arrival
    // order), other messages are dropped.
    void listen(std::chrono::milliseconds window, const network::testing::Pump& pump = {}) {
        for (const auto& bytes : peer_->collect(window, pump)) {
            for (auto& message : protocol::VelvaneMessage::decodeAll(bytes)) {
                if (const auto* audio = message.as<protocol::VelvaneMessage::Audio>()) {
                    if (auto frame = reassembler_.add(audio->packet, 0)) frames.push_back(std::move(*frame));
                }
            }
        }
    }
    // Listens until `count` frames arrived or `timeout` passed.
    bool listenFor(std::size_t count, std::chrono::milliseconds timeout, const network::testing::Pump& pump = {}) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (frames.size() < count) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            listen(std::chrono::milliseconds(20), pump);
        }
        return true;
    }

    std::vector<protocol::VelvaneAudioFrame> frames;

private:
    std::unique_ptr<network::testing::ScriptedPeer> peer_;
    protocol::FrameReassembler reassembler_;
};

// The left channel of frames, decoded in order with one decoder (Opus) or taken as they are
// (PCM16), as floats in -1 ... 1.
inline std::vector<float> decodedLeft(const std::vector<protocol::VelvaneAudioFrame>& frames) {
    auto decoder = audio::OpusDecoder::make().value();
    std::vector<float> left;
    for (const auto& frame : frames) {
        std::vector<std::uint8_t> pcm = frame.pcm;
        if (frame.codec == 1) {
            auto decoded = decoder->decode(std::span<const std::uint8_t>(frame.pcm));
            if (!decoded) continue;
            pcm = std::move(*decoded);
        }
        for (std::size_t i = 0; i + 3 < pcm.size(); i += 4) {
            const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(pcm[i] | (pcm[i + 1] << 8)));
            left.push_back(static_cast<float>(v) / 32768.0f);
        }
    }
    return left;
}

// Amplitude of the component at hz (a sine of amplitude a gives about a).
inline double amplitudeAt(const std::vector<float>& samples, double hz, double rate = 48000.0) {
    double re = 0, im = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        re += samples[i] * std::cos(phase);
        im += samples[i] * std::sin(phase);
    }
    return samples.empty() ? 0.0 : 2.0 * std::hypot(re, im) / static_cast<double>(samples.size());
}

// The strongest frequency from 100 Hz to 8 kHz, in steps of `step` Hz.
inline double dominantFrequency(const std::vector<float>& samples, double step = 10.0) {
    double best = 0, bestAmplitude = -1;
    for (double hz = 100; hz <= 8000; hz += step) {
        const double a = amplitudeAt(samples, hz);
        if (a > bestAmplitude) {
            bestAmplitude = a;
            best = hz;
        }
    }
    return best;
}

}  // namespace velvane::engine::testing
