/*
 * Builds one audio frame in a single buffer and hands out its datagrams as views into it. The
 * payload is written once behind space for the first header, then finish spreads the fragments
 * apart in place and fills in their headers. The datagram count stays 0 until finish succeeds, so
 * an unfinished or failed frame shows no datagrams.
 */
#include "network/frame_datagrams.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace velvane::network {

using protocol::kAudioDatagramHeaderBytes;

FrameDatagrams::FrameDatagrams(protocol::VelvaneChannel channel, std::uint32_t sequence, std::uint64_t presentationNs,
                               std::size_t maxFragmentBytes)
    : channel_(channel), sequence_(sequence), presentationNs_(presentationNs), maxFragment_(maxFragmentBytes) {}

std::shared_ptr<const FrameDatagrams> FrameDatagrams::copyOf(protocol::VelvaneChannel channel, std::uint32_t sequence,
                                                             std::uint64_t presentationNs,
                                                             std::span<const std::uint8_t> payload, std::uint8_t codec) {
    auto frame = std::make_shared<FrameDatagrams>(channel, sequence, presentationNs);
    const auto room = frame->payloadRoom(payload.size());
    std::copy(payload.begin(), payload.end(), room.begin());
    if (!frame->finish(payload.size(), codec)) return nullptr;
    return frame;
}

std::span<std::uint8_t> FrameDatagrams::payloadRoom(std::size_t maxBytes) {
    count_ = 0;
    // Room for every fragment's header too, so that cutting never reallocates.
    const auto fragments = protocol::fragmentCountFor(maxBytes, maxFragment_).value_or(1);
    bytes_.reserve(fragments * kAudioDatagramHeaderBytes + maxBytes);
    // The size set here is the limit finish checks against; the payload starts behind the first
    // header, so fragment 0 never has to move.
    bytes_.resize(kAudioDatagramHeaderBytes + maxBytes);
    return {bytes_.data() + kAudioDatagramHeaderBytes, maxBytes};
}

platform::Status FrameDatagrams::finish(std::size_t payloadBytes, std::uint8_t codec) {
    count_ = 0;
    // The first test keeps the subtraction from wrapping when payloadRoom was never called and the
    // buffer is empty.
    if (bytes_.size() < kAudioDatagramHeaderBytes || payloadBytes > bytes_.size() - kAudioDatagramHeaderBytes) {
        return platform::fail("Audio payload of " + std::to_string(payloadBytes) + " bytes is larger than its room");
    }
    const auto fragments = protocol::fragmentCountFor(payloadBytes, maxFragment_);
    if (!fragments) {
        return platform::fail("Audio frame of " + std::to_string(payloadBytes) + " bytes needs more than 255 fragments");
    }
    const std::size_t count = *fragments;
    // Shrinks an unfilled room or grows into the reserve. With F = 1000 and 2500 payload bytes
    // there are 3 fragments, so 3 x 26 + 2500 = 2578 bytes.
    bytes_.resize(count * kAudioDatagramHeaderBytes + payloadBytes);
    // Fragment i's payload lies at 26 + i x F and belongs at i x (26 + F) + 26: the last moves
    // first, so nothing is overwritten before it has moved.
    for (std::size_t i = count; i-- > 0;) {
        const std::size_t length = std::min(maxFragment_, payloadBytes - i * maxFragment_);
        std::uint8_t* at = bytes_.data() + i * stride();
        // In that example fragment 2 moves 500 bytes from 2026 to 2078, then fragment 1 moves 1000
        // bytes from 1026 to 1052. The ranges overlap, hence memmove, and the header is written
        // afterwards because it covers the fragment's old first bytes.
        if (i > 0) std::memmove(at + kAudioDatagramHeaderBytes, bytes_.data() + kAudioDatagramHeaderBytes + i * maxFragment_, length);
        protocol::writeAudioDatagramHeader(std::span<std::uint8_t, kAudioDatagramHeaderBytes>(at, kAudioDatagramHeaderBytes),
                                           false, protocol::rawValue(channel_), codec, sequence_, presentationNs_,
                                           static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(count),
                                           static_cast<std::uint16_t>(length));
    }
    codec_ = codec;
    count_ = count;
    return {};
}

std::span<const std::uint8_t> FrameDatagrams::datagram(std::size_t i) const noexcept {
    if (i >= count_) return {};
    const std::size_t begin = i * stride();
    // The last datagram may be short: in a 2578-byte buffer with F = 1000, datagram 2 runs from
    // 2052 to 2578, 526 bytes.
    const std::size_t end = std::min(begin + stride(), bytes_.size());
    return {bytes_.data() + begin, end - begin};
}

}  // namespace velvane::network
