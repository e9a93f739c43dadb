#pragma once
// FrameDatagrams: one channel's 20 ms frame as it leaves the host, cut into its audio datagrams
// (one audio message per fragment) laid out back to back in one buffer of its own.
//
// The sender writes the frame's payload straight into that buffer (an encoder encodes into
// payloadRoom()), then finish() cuts it into fragments where it lies, writing each fragment's
// header in front of it: a payload that fits one fragment (every Opus frame) is not moved, and a
// longer one is moved once within the buffer. Once finished it is shared read-only: the
// fan-out's job and the recent-frames history hold the same object, on any thread.
//
// Datagram i of a frame cut into fragments of at most F payload bytes starts at i x (26 + F).

#include "platform/status.h"
#include "protocol/audio_packet.h"
#include "protocol/channel.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace velvane::network {

class FrameDatagrams {
public:
    FrameDatagrams(protocol::VelvaneChannel channel, std::uint32_t sequence, std::uint64_t presentationNs,
                   std::size_t maxFragmentBytes = protocol::kHostFragmentPayloadBytes);

    // A finished frame holding a copy of the payload; null when it needs more than 255 fragments.
    [[nodiscard]] static std::shared_ptr<const FrameDatagrams> copyOf(protocol::VelvaneChannel channel,
                                                                      std::uint32_t sequence,
                                                                      std::uint64_t presentationNs,
                                                                      std::span<const std::uint8_t> payload,
                                                                      std::uint8_t codec);

    // --- Building, on the sender's thread before the frame is handed on ---
    // Room for a payload of at most maxBytes, valid until the next call or finish(). Each call
    // starts the payload afresh.
    [[nodiscard]] std::span<std::uint8_t> payloadRoom(std::size_t maxBytes);
    // Cuts the first payloadBytes of the room into the frame's datagrams. Fails, leaving no
    // datagram, when that is more than the room or needs more than 255 fragments.
    [[nodiscard]] platform::Status finish(std::size_t payloadBytes, std::uint8_t codec);

    // --- Reading, on any thread once handed on ---
    [[nodiscard]] protocol::VelvaneChannel channel() const noexcept { return channel_; }
    [[nodiscard]] std::uint8_t channelByte() const noexcept { return protocol::rawValue(channel_); }
    [[nodiscard]] std::uint32_t sequence() const noexcept { return sequence_; }
    [[nodiscard]] std::uint64_t presentationNs() const noexcept { return presentationNs_; }
    [[nodiscard]] std::uint8_t codec() const noexcept { return codec_; }
    [[nodiscard]] std::size_t count() const noexcept { return count_; }
    [[nodiscard]] std::span<const std::uint8_t> datagram(std::size_t i) const noexcept;
    // All datagrams' bytes together.
    [[nodiscard]] std::size_t byteCount() const noexcept { return count_ == 0 ? 0 : bytes_.size(); }

private:
    [[nodiscard]] std::size_t stride() const noexcept { return protocol::kAudioDatagramHeaderBytes + maxFragment_; }

    protocol::VelvaneChannel channel_;
    std::uint32_t sequence_;
    std::uint64_t presentationNs_;
    std::size_t maxFragment_;
    std::uint8_t codec_ = 0;
    std::size_t count_ = 0;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace velvane::network
