// Fuzz target over everything that reads bytes from the network: the datagram decoder, every
// record reader, the audio packet reader with the frame reassembler, and the text rules that
// outside names and emoji go through. Beyond "no crash, no sanitizer report" it checks that a
// decoded message re-encodes to bytes that decode again, in full, to the same kind, and that
// encoding is stable from then on.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "protocol/audio_packet.h"
#include "protocol/crowd_queue_wire.h"
#include "protocol/dj_wire.h"
#include "protocol/frame_reassembler.h"
#include "protocol/mini_game_stats.h"
#include "protocol/moderation_records.h"
#include "protocol/song_request_wire.h"
#include "protocol/sync_check_state_wire.h"
#include "protocol/text_rules.h"
#include "protocol/velvane_message.h"

namespace {

using namespace velvane::protocol;

void require(bool condition) {
    if (!condition) std::abort();
}

template <typename Read>
void readRecord(std::span<const std::uint8_t> bytes, Read read) {
    WireReader reader(bytes);
    (void)read(reader);
    require(reader.position() <= bytes.size());
}

void checkReencoding(const VelvaneMessage& message) {
    const auto encoded = message.encode().value();
    require(!encoded.empty());  // a decoded payload always fits its 16-bit length
    auto again = VelvaneMessage::decodeOne(encoded);
    require(again.has_value());
    require(again->bytesUsed == encoded.size());
    require(again->message.messageType() == message.messageType());
    require(again->message.encode().value() == encoded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);

    FrameReassembler reassembler;
    std::uint64_t nowNs = 1'000'000'000;
    for (const auto& message : VelvaneMessage::decodeAll(bytes)) {
        checkReencoding(message);
        const VelvaneAudioPacket* packet = nullptr;
        if (auto* audio = message.as<VelvaneMessage::Audio>()) packet = &audio->packet;
        if (auto* audio = message.as<VelvaneMessage::DJAudio>()) packet = &audio->packet;
        if (packet != nullptr) {
            nowNs += (packet->presentationNs & 0xFF) * 10'000'000;  // up to 2.55 s between packets
            if (auto frame = reassembler.add(*packet, nowNs)) require(!frame->pcm.empty());
            require(reassembler.openPartials() <= FrameReassembler::kMaxOpenPartials);
        }
    }

    // Packets straight from the bytes, several per input, through one reassembler.
    {
        WireReader reader(bytes);
        while (auto packet = readAudioPacket(reader)) {
            nowNs += 1'000'000;
            (void)reassembler.add(std::move(*packet), nowNs);
        }
    }

    readRecord(bytes, [](WireReader& r) { return CrowdQueueSongWire::decode(r); });
    readRecord(bytes, [](WireReader& r) { return CrowdQueueItemWire::decode(r); });
    readRecord(bytes, [](WireReader& r) { return CrowdQueueStateWire::decode(r); });
    readRecord(bytes, [](WireReader& r) { return SongRequestWire::decode(r); });
    readRecord(bytes, [](WireReader& r) { return MiniGameStatsWire::decode(r); });
    readRecord(bytes, [](WireReader& r) { return DJControlWire::read(r); });
    readRecord(bytes, [](WireReader& r) { return DJChannelInfoWire::read(r); });
    readRecord(bytes, [](WireReader& r) { return ChannelCaptionWire::read(r); });
    readRecord(bytes, [](WireReader& r) { return GuestMuteWire::read(r); });
    readRecord(bytes, [](WireReader& r) { return GuestKickWire::read(r); });
    readRecord(bytes, [](WireReader& r) { return GuestHardResyncWire::read(r); });
    readRecord(bytes, [](WireReader& r) { return SyncCheckStateWire::read(r); });
    readRecord(bytes, [](WireReader& r) { return r.readStreamConfig(); });
    readRecord(bytes, [](WireReader& r) {
        while (r.remaining() > 0) {
            (void)r.readString(64);
            (void)r.readEmoji();
            (void)r.readFixedString(32);
            (void)r.readUInt16();
        }
        return true;
    });

    // Text rules over the raw bytes as a name or an emoji.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto emoji = sanitizedEmoji(text)) require(emoji->size() <= kEmojiByteLimit && isValidUtf8(*emoji));
    const auto cut = utf8Truncated(text, size / 2);
    require(cut.size() <= size / 2 && isValidUtf8(cut));
    const auto clamped = clampedServiceName(cut);
    require(clamped.size() < kServiceNameByteLimit || characterCount(clamped) <= 1);
    (void)looksRenamedWithSuffix(text, cut);
    (void)lowercased(text);
    return 0;
}
