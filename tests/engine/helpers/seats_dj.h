#pragma once
// A scripted remote DJ and listening guests for the DJ seat tests, on loopback against an
// EngineFixture's party:
//
//   auto booth = seats::dj(f, "Booth");       // says hello, drains its djHelloAck
//   f.onMain([&](HostEngine& e) { e.seats().approveDJ(booth.id(), VelvaneChannel::green); });
//   auto decision = booth.decision(f);        // the next djDecision
//   booth.sendFrame(1, opus.next());          // one whole frame as djAudio
//
// Opus frames come from the project's own encoder over a quiet sine, so decoders on the host
// decode them.

#include "audio/core/opus_encoder.h"
#include "engine/helpers/engine_fixture.h"
#include "protocol/velvane_message.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velvane::engine::testing::seats {

using namespace std::chrono_literals;

class ScriptedDJ {
public:
    explicit ScriptedDJ(std::unique_ptr<network::testing::ScriptedPeer> peer) : peer_(std::move(peer)) {}

    [[nodiscard]] const protocol::Uuid& id() const { return peer_->id(); }
    [[nodiscard]] network::testing::ScriptedPeer& peer() { return *peer_; }

    void hello(const std::string& name) const { peer_->djHello(name); }
    void sendFrame(std::uint32_t sequence, const std::vector<std::uint8_t>& payload, std::uint8_t codec = 1,
                   std::uint64_t presentationNs = 0) const {
        protocol::VelvaneAudioPacket packet;
        packet.codec = codec;
        packet.sequence = sequence;
        packet.presentationNs = presentationNs;
        packet.payload = payload;
        peer_->send(protocol::VelvaneMessage::DJAudio{std::move(packet)});
    }
    void control(protocol::DJControlKind kind, std::uint8_t channel = 255, std::uint8_t flag = 0,
                 std::string text = {}) const {
        protocol::DJControlWire wire;
        wire.djID = id();
        wire.kind = static_cast<std::uint8_t>(kind);
        wire.channel = channel;
        wire.flag = flag;
        wire.text = std::move(text);
        peer_->send(protocol::VelvaneMessage::DJControl{std::move(wire)});
    }

    // The next djDecision within 5 s (the virtual loop pumped meanwhile).
    [[nodiscard]] std::optional<protocol::VelvaneMessage::DJDecision> decision(EngineFixture& f) const {
        return peer_->receiveKind<protocol::VelvaneMessage::DJDecision>(f.pump());
    }
    // Every djDecision that arrives within the window.
    [[nodiscard]] std::vector<protocol::VelvaneMessage::DJDecision> decisions(
        EngineFixture& f, std::chrono::milliseconds window = 200ms) const {
        std::vector<protocol::VelvaneMessage::DJDecision> out;
        for (const auto& bytes : peer_->collect(window, f.pump())) {
            for (auto& message : protocol::VelvaneMessage::decodeAll(bytes)) {
                if (auto* d = message.as<protocol::VelvaneMessage::DJDecision>()) out.push_back(*d);
            }
        }
        return out;
    }

private:
    std::unique_ptr<network::testing::ScriptedPeer> peer_;
};

// A DJ that said hello to the live party and whose djHelloAck was read.
inline ScriptedDJ dj(EngineFixture& f, const std::string& name) {
    ScriptedDJ booth(f.guest());
    booth.hello(name);
    (void)booth.peer().receiveKind<protocol::VelvaneMessage::DJHelloAck>(f.pump());
    return booth;
}

// A guest that said hello and subscribed to `channel`; its welcome is drained.
inline std::unique_ptr<network::testing::ScriptedPeer> listener(EngineFixture& f, VelvaneChannel channel) {
    auto guest = f.guest();
    guest->hello("Listener");
    (void)guest->receiveKind<protocol::VelvaneMessage::HelloAck>(f.pump());
    guest->subscribe(protocol::rawValue(channel));
    (void)guest->collect(100ms, f.pump());
    return guest;
}

// The audio packets among a guest's datagrams.
inline std::vector<protocol::VelvaneAudioPacket> audioPackets(const std::vector<std::vector<std::uint8_t>>& datagrams) {
    std::vector<protocol::VelvaneAudioPacket> out;
    for (auto& audio : network::testing::messagesOf<protocol::VelvaneMessage::Audio>(datagrams)) {
        out.push_back(std::move(audio.packet));
    }
    return out;
}

// The captions among a peer's datagrams.
inline std::vector<protocol::ChannelCaptionWire> captions(const std::vector<std::vector<std::uint8_t>>& datagrams) {
    std::vector<protocol::ChannelCaptionWire> out;
    for (auto& caption : network::testing::messagesOf<protocol::VelvaneMessage::ChannelCaption>(datagrams)) {
        out.push_back(std::move(caption.caption));
    }
    return out;
}

// 20 ms Opus packets of a quiet 440 Hz sine.
class OpusFrames {
public:
    OpusFrames() : encoder_(audio::OpusEncoder::make(144000, true).value()) {}
    [[nodiscard]] std::vector<std::uint8_t> next() {
        std::vector<std::uint8_t> pcm(3840);
        for (std::size_t i = 0; i < 960; ++i, ++t_) {
            const auto v =
                static_cast<std::int16_t>(3000.0 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(t_) / 48000.0));
            for (std::size_t c = 0; c < 2; ++c) {
                pcm[i * 4 + c * 2] = static_cast<std::uint8_t>(v & 0xFF);
                pcm[i * 4 + c * 2 + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
            }
        }
        return encoder_->encode(pcm).value();
    }

private:
    std::unique_ptr<audio::OpusEncoder> encoder_;
    std::size_t t_ = 0;
};

}  // namespace velvane::engine::testing::seats
