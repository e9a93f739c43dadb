#pragma once
// Audio as it travels: a whole 20 ms frame, and the fragments (audio packets) a frame is cut
// into so that each fits one datagram. An audio (host to guests) or djAudio (DJ to host)
// message carries one packet: channel, codec, sequence, presentation time, fragment index,
// fragment count, a 16-bit payload length and the payload.
//
// The fragment count is one byte and a payload length two, so a frame can be cut into at
// most 255 fragments of at most 65,535 bytes; the fragmenting functions refuse anything that
// would need more rather than wrap a count. Plain values, safe to copy between threads.

#include "platform/status.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "protocol/message_type.h"
#include "protocol/wire_reader.h"
#include "protocol/wire_writer.h"

namespace velvane::protocol {

// 960 stereo sample frames of 16-bit samples: 20 ms at 48 kHz.
inline constexpr std::size_t kPCMFrameBytes = 3840;
// The host's fragment size: 8 header + 18 packet fields + 1174 = one 1200-byte datagram.
inline constexpr std::size_t kHostFragmentPayloadBytes = 1174;
inline constexpr std::size_t kAudioPacketFieldBytes = 18;
inline constexpr std::size_t kMaxAudioPayloadBytes = 65535;
inline constexpr std::size_t kMaxFragmentCount = 255;

// One whole frame. `pcm` holds 3840 bytes of PCM16 or one Opus packet.
struct VelvaneAudioFrame {
    std::uint8_t channel = 0;  // VelvaneChannel raw value
    std::uint8_t codec = 0;    // VelvaneCodec raw value
    std::uint32_t sequence = 0;
    std::uint64_t presentationNs = 0;  // host time at which the frame is heard
    std::vector<std::uint8_t> pcm;

    friend bool operator==(const VelvaneAudioFrame&, const VelvaneAudioFrame&) = default;
};

// One fragment of a frame.
struct VelvaneAudioPacket {
    std::uint8_t channel = 0;
    std::uint8_t codec = 0;
    std::uint32_t sequence = 0;
    std::uint64_t presentationNs = 0;
    std::uint8_t fragmentIndex = 0;  // 0 to fragmentCount - 1
    std::uint8_t fragmentCount = 1;  // 1 to 255
    std::vector<std::uint8_t> payload;

    friend bool operator==(const VelvaneAudioPacket&, const VelvaneAudioPacket&) = default;
};

// Fails, saying so, when a payload of `bytes` is longer than 65,535 bytes (its length cannot
// be represented).
[[nodiscard]] platform::Status checkAudioPayloadSize(std::size_t bytes);

// Writes the packet fields and payload. Fails, writing nothing, when the payload is longer
// than 65,535 bytes (checkAudioPayloadSize).
[[nodiscard]] platform::Status writeAudioPacket(WireWriter& writer, std::uint8_t channel, std::uint8_t codec,
                                    std::uint32_t sequence, std::uint64_t presentationNs,
                                    std::uint8_t fragmentIndex, std::uint8_t fragmentCount,
                                    std::span<const std::uint8_t> payload);
[[nodiscard]] platform::Status writeAudioPacket(WireWriter& writer, const VelvaneAudioPacket& packet);

// Needs 18 bytes, then the payload length must not exceed the bytes remaining. The payload is
// copied into a buffer of its own; codec, index and count are not checked.
[[nodiscard]] std::optional<VelvaneAudioPacket> readAudioPacket(WireReader& reader);

// How many fragments a payload of `payloadBytes` needs with fragments of at most
// `maxFragmentBytes`: ceil(n / max), and 1 for an empty payload. Nothing when that is more
// than 255, or when `maxFragmentBytes` is 0 or above 65,535.
[[nodiscard]] std::optional<std::uint8_t> fragmentCountFor(std::size_t payloadBytes,
                                                           std::size_t maxFragmentBytes) noexcept;

// Cuts a frame into packets in fragment order: every fragment but the last is full; an empty
// payload gives one empty fragment. Fails, saying so, when the frame needs more than 255
// fragments.
[[nodiscard]] platform::Result<std::vector<VelvaneAudioPacket>> fragmentFrame(
    const VelvaneAudioFrame& frame, std::size_t maxFragmentBytes = kHostFragmentPayloadBytes);

// What stands in front of each fragment's payload in an audio or djAudio datagram: the message
// header and the packet fields.
inline constexpr std::size_t kAudioDatagramHeaderBytes = kMessageHeaderBytes + kAudioPacketFieldBytes;

// Writes those bytes for one fragment of `payloadBytes` into `out`, without allocating; the
// payload follows them in the datagram.
void writeAudioDatagramHeader(std::span<std::uint8_t, kAudioDatagramHeaderBytes> out, bool dj, std::uint8_t channel,
                              std::uint8_t codec, std::uint32_t sequence, std::uint64_t presentationNs,
                              std::uint8_t fragmentIndex, std::uint8_t fragmentCount, std::uint16_t payloadBytes) noexcept;

// Cuts a frame exactly as fragmentFrame does and encodes each fragment as an audio message
// (or a djAudio message when `dj` is true), appending one datagram per fragment to `out`.
// Fails, appending nothing, when the frame needs more than 255 fragments; nothing is
// allocated on success beyond the datagrams themselves.
[[nodiscard]] platform::Status appendAudioDatagrams(const VelvaneAudioFrame& frame, std::vector<std::vector<std::uint8_t>>& out,
                                        std::size_t maxFragmentBytes = kHostFragmentPayloadBytes, bool dj = false);

}  // namespace velvane::protocol
