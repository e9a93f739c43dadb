/*
 * Cuts audio frames into numbered fragments and turns fragments into wire bytes and back.
 * fragmentCountFor settles the cut both for fragmentFrame, which yields packet values, and for
 * appendAudioDatagrams, which builds whole datagrams with the message header in front.
 * writeAudioDatagramHeader lays out by hand the fields that writeAudioPacket sends through a
 * WireWriter, so a change of field order or width has to be made in both, and in readAudioPacket.
 * No state is kept between calls.
 */
#include "protocol/audio_packet.h"

#include <algorithm>

#include "protocol/message_type.h"

namespace velvane::protocol {

namespace {

platform::Failure<platform::Error> tooManyFragments(std::size_t payloadBytes) {
    return platform::fail("Audio frame of " + std::to_string(payloadBytes) + " bytes needs more than 255 fragments");
}

}  // namespace

platform::Status checkAudioPayloadSize(std::size_t bytes) {
    if (bytes > kMaxAudioPayloadBytes) {
        return platform::fail("Audio payload of " + std::to_string(bytes) + " bytes is over 65,535");
    }
    return {};
}

platform::Status writeAudioPacket(WireWriter& writer, std::uint8_t channel, std::uint8_t codec, std::uint32_t sequence,
                      std::uint64_t presentationNs, std::uint8_t fragmentIndex, std::uint8_t fragmentCount,
                      std::span<const std::uint8_t> payload) {
    // Checked before the first append, so a refused payload leaves no half-written packet in the
    // writer. It also makes the narrowing of the length to 16 bits below lossless.
    if (auto size = checkAudioPayloadSize(payload.size()); !size) return size;
    writer.appendUInt8(channel);
    writer.appendUInt8(codec);
    writer.appendUInt32(sequence);
    writer.appendUInt64(presentationNs);
    writer.appendUInt8(fragmentIndex);
    writer.appendUInt8(fragmentCount);
    writer.appendUInt16(static_cast<std::uint16_t>(payload.size()));
    writer.appendBytes(payload);
    return {};
}

platform::Status writeAudioPacket(WireWriter& writer, const VelvaneAudioPacket& packet) {
    return writeAudioPacket(writer, packet.channel, packet.codec, packet.sequence, packet.presentationNs,
                            packet.fragmentIndex, packet.fragmentCount, packet.payload);
}

std::optional<VelvaneAudioPacket> readAudioPacket(WireReader& reader) {
    // This one check covers the fixed fields, 1 + 1 + 4 + 8 + 1 + 1 + 2 = 18 bytes, which is why
    // the reads below are dereferenced without a test of their own.
    if (!reader.has(kAudioPacketFieldBytes)) return std::nullopt;
    VelvaneAudioPacket packet;
    packet.channel = *reader.readUInt8();
    packet.codec = *reader.readUInt8();
    packet.sequence = *reader.readUInt32();
    packet.presentationNs = *reader.readUInt64();
    packet.fragmentIndex = *reader.readUInt8();
    packet.fragmentCount = *reader.readUInt8();
    const std::uint16_t length = *reader.readUInt16();
    auto payload = reader.readData(length);
    // The length comes from the sender and may claim more than is left. By then the fixed fields
    // have been read, so a caller that gets nothing back should not expect the reader to be where
    // it started.
    if (!payload) return std::nullopt;
    packet.payload = std::move(*payload);
    return packet;
}

std::optional<std::uint8_t> fragmentCountFor(std::size_t payloadBytes, std::size_t maxFragmentBytes) noexcept {
    if (maxFragmentBytes == 0 || maxFragmentBytes > kMaxAudioPayloadBytes) return std::nullopt;
    // Handled apart because payloadBytes - 1 would wrap for zero. The single empty fragment still
    // carries the frame's sequence and time.
    if (payloadBytes == 0) return 1;
    // Rounds up without the sum n + max - 1, which could overflow. With 1174-byte fragments, 1174
    // bytes give 0 + 1 = 1, 1175 give 1 + 1 = 2, and a 3840-byte frame gives 3 + 1 = 4.
    const std::size_t count = (payloadBytes - 1) / maxFragmentBytes + 1;
    // Must come before the cast, which would turn 256 into 0.
    if (count > kMaxFragmentCount) return std::nullopt;
    return static_cast<std::uint8_t>(count);
}

platform::Result<std::vector<VelvaneAudioPacket>> fragmentFrame(const VelvaneAudioFrame& frame,
                                                                std::size_t maxFragmentBytes) {
    auto count = fragmentCountFor(frame.pcm.size(), maxFragmentBytes);
    if (!count) return tooManyFragments(frame.pcm.size());
    std::vector<VelvaneAudioPacket> packets;
    packets.reserve(*count);
    for (std::size_t i = 0; i < *count; ++i) {
        const std::size_t begin = i * maxFragmentBytes;
        // Shortens the last fragment: 3840 bytes cut at 1174 start at 0, 1174, 2348 and 3522, and
        // the last holds 318.
        const std::size_t end = std::min(begin + maxFragmentBytes, frame.pcm.size());
        VelvaneAudioPacket packet;
        packet.channel = frame.channel;
        packet.codec = frame.codec;
        packet.sequence = frame.sequence;
        packet.presentationNs = frame.presentationNs;
        packet.fragmentIndex = static_cast<std::uint8_t>(i);
        packet.fragmentCount = *count;
        packet.payload.assign(frame.pcm.begin() + static_cast<std::ptrdiff_t>(begin),
                              frame.pcm.begin() + static_cast<std::ptrdiff_t>(end));
        packets.push_back(std::move(packet));
    }
    return packets;
}

void writeAudioDatagramHeader(std::span<std::uint8_t, kAudioDatagramHeaderBytes> out, bool dj, std::uint8_t channel,
                              std::uint8_t codec, std::uint32_t sequence, std::uint64_t presentationNs,
                              std::uint8_t fragmentIndex, std::uint8_t fragmentCount, std::uint16_t payloadBytes) noexcept {
    // The layout appendMessageHeader and writeAudioPacket write, little-endian.
    std::size_t at = 0;
    const auto put = [&](std::uint64_t value, int bytes) {
        // Lowest byte first, so 0x01020304 in 4 bytes goes out as 04 03 02 01. The widths passed
        // below must add up to kAudioDatagramHeaderBytes, since `at` is not checked against the
        // span.
        for (int i = 0; i < bytes; ++i) out[at++] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    for (auto byte : kMessageMagic) put(byte, 1);
    put(kProtocolVersion, 1);
    put(rawValue(dj ? VelvaneMessageType::djAudio : VelvaneMessageType::audio), 1);
    put(0, 2);
    put(channel, 1);
    put(codec, 1);
    put(sequence, 4);
    put(presentationNs, 8);
    put(fragmentIndex, 1);
    put(fragmentCount, 1);
    put(payloadBytes, 2);
}

platform::Status appendAudioDatagrams(const VelvaneAudioFrame& frame, std::vector<std::vector<std::uint8_t>>& out,
                          std::size_t maxFragmentBytes, bool dj) {
    auto count = fragmentCountFor(frame.pcm.size(), maxFragmentBytes);
    // Decided before the loop, so a refused frame leaves `out` as it was.
    if (!count) return tooManyFragments(frame.pcm.size());
    const std::span<const std::uint8_t> payload(frame.pcm);
    for (std::size_t i = 0; i < *count; ++i) {
        const std::size_t begin = i * maxFragmentBytes;
        const std::size_t end = std::min(begin + maxFragmentBytes, payload.size());
        // Each piece is at most maxFragmentBytes <= 65,535 bytes.
        std::vector<std::uint8_t> datagram(kAudioDatagramHeaderBytes + (end - begin));
        // The datagram was sized as header plus piece, so the fixed-size span fits even for an
        // empty piece. A 3840-byte frame at the default size gives three datagrams of 1200 bytes
        // and one of 26 + 318 = 344.
        writeAudioDatagramHeader(std::span<std::uint8_t, kAudioDatagramHeaderBytes>(datagram.data(), kAudioDatagramHeaderBytes),
                                 dj, frame.channel, frame.codec, frame.sequence, frame.presentationNs,
                                 static_cast<std::uint8_t>(i), *count, static_cast<std::uint16_t>(end - begin));
        std::copy(payload.begin() + static_cast<std::ptrdiff_t>(begin), payload.begin() + static_cast<std::ptrdiff_t>(end),
                  datagram.begin() + static_cast<std::ptrdiff_t>(kAudioDatagramHeaderBytes));
        out.push_back(std::move(datagram));
    }
    return {};
}

}  // namespace velvane::protocol
