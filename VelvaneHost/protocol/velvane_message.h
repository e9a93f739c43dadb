#pragma once
// The wire message: one case per kind, each carrying its fields, and the codec.
//
//   encode     one message -> the bytes of one datagram (header, then the kind's fields)
//   decodeOne  the message at the front of some bytes, and how many bytes it used
//   decodeAll  every message of a datagram, in order, until one fails to decode
//
// Decoding never throws and never logs; every read is bounds-checked. A required field that
// is missing or bad makes the message undecodable; optional trailing fields take their
// defaults (noted on each field) when too few bytes remain. Every sender of this application
// puts exactly one message in a datagram; several-message datagrams exist on the receiving
// side only. The codec holds no state and is safe on any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "protocol/audio_packet.h"
#include "protocol/crowd_queue_wire.h"
#include "protocol/dj_wire.h"
#include "protocol/message_type.h"
#include "protocol/mini_game_stats.h"
#include "protocol/moderation_records.h"
#include "protocol/playback_counters.h"
#include "protocol/reaction_wire.h"
#include "protocol/song_request_wire.h"
#include "protocol/stream_config.h"
#include "protocol/sync_check_state_wire.h"
#include "protocol/uuid.h"
#include "protocol/wire_writer.h"
#include "platform/status.h"

namespace velvane::protocol {

struct DecodedMessage;

class VelvaneMessage {
public:
    // Byte caps of the host's larger broadcasts: each stays within one 1200-byte datagram.
    static constexpr std::size_t kDatagramByteCap = 1200;
    static constexpr std::size_t kMaxReactionBatchItems = 42;
    static constexpr std::size_t kMaxSearchResultSongs = 8;

    // --- Session, clock and control kinds ---

    struct Hello {
        static constexpr VelvaneMessageType kType = VelvaneMessageType::hello;
        Uuid guestID;
        std::string name;                  // fixed 32 bytes, zero-padded
        std::uint16_t protocolVersion = 1; // 1 when absent
        std::string appVersion;            // at most 16 bytes; written only with appBuild
        std::string appBuild;              // at most 8 bytes
        friend bool operator==(const Hello&, const Hello&) = default;
    };
    struct HelloAck {
        static constexpr VelvaneMessageType kType = VelvaneMessageType::helloAck;
        Uuid sessionID;
        std::uint32_t epoch = 0;
        std::uint8_t channelsLive = 0xFF;  // channel mask; 0xFF when absent
        std::optional<VelvaneStreamConfig> config;  // written only when present
        std::uint16_t minSupported = 1;    // lowest protocol version accepted; 1 when absent
        friend bool operator==(const HelloAck&, const HelloAck&) = default;
    };
    struct SyncRequest {
        static constexpr VelvaneMessageType kType = VelvaneMessageType::syncRequest;
        Uuid guestID;         // a DJ sends its own id
        std::uint64_t t0 = 0; // sender's send time, its host-clock ns
        friend bool operator==(const SyncRequest&, const SyncRequest&) = default;
    };
    struct SyncReply {
        static constexpr VelvaneMessageType kType = VelvaneMessageType::syncReply;
        Uuid guestID;
        std::uint64_t t0 = 0;  // echoed
        std::uint64_t t1 = 0;  // host receive time, ns
        std::uint64_t t2 = 0;  // host send time, ns
        std::uint8_t channelsLive = 0xFF;  // 0xFF when absent
        friend bool operator==(const SyncReply&, const SyncReply&) = default;
    };
    struct HostChannelsLive {
        static constexpr VelvaneMessageType kType = VelvaneMessageType::hostChannelsLive;
        std::uint8_t channelsLive = 0;
        std::uint8_t acceptingRequests = 0;  // 0 when absent
        friend bool operator==(const HostChannelsLive&, const HostChannelsLive&) = default;
    };
    struct Status {
        static constexpr VelvaneMessageType kType = VelvaneMessageType::status;
        Uuid guestID;
        std::int64_t offsetNs = 0;
        std::uint64_t rttNs = 0;
        std::uint32_t sampleCount = 0;
        friend bool operator==(const Status&, const Status&) = default;
    };
    struct Play {
        static constexpr VelvaneMessageType kType = VelvaneMessageType::play;
        std::uint64_t startHostNs = 0;
        std::uint32_t bpm = 0;
        std::uint32_t beatCount = 0;
        std::uint32_t epoch = 0;
        friend bool operator==(const Play&, const Play&) = default;
    };
    struct Stop {
        static constexpr VelvaneMessageType kType = VelvaneMessageType::stop;
        std::uint32_t epoch = 0;
        friend bool operator==(const Stop&, const Stop&) = default;
    };
    struct Goodbye {
        static constexpr VelvaneMessageType kType = VelvaneMessageType::goodbye;
        Uuid guestID;
        friend bool operator==(const Goodbye&, const Goodbye&) = default;
    };
    struct Subscribe {
        static constexpr VelvaneMessageType kType = VelvaneMessageType::subscribe;
        Uuid guestID;
        std::uint8_t channel = 0;
        friend bool operator==(const Subscribe&, const Subscribe&) = default;
    };
    struct Unsubscribe {
        static constexpr VelvaneMessageType kType = VelvaneMessageType::unsubscribe;
        Uuid guestID;
        friend bool operator==(const Unsubscribe&, const Unsubscribe&) = default;
    };
    struct Audio {
        static constexpr VelvaneMessageType kType = VelvaneMessageType::audio;
        VelvaneAudioPacket packet;
        friend bool operator==(const Audio&, const Audio&) = default;
    };
    struct StreamConfig {
        static constexpr VelvaneMessageType kType = VelvaneMessageType::streamConfig;
        VelvaneStreamConfig config;
        friend bool operator==(const StreamConfig&, const StreamConfig&) = default;
    };
    // A guest's playback report. Its PlaybackCounters travel after bufferMs and are 0 when absent.
    struct StreamStatus : PlaybackCounters {
        static constexpr VelvaneMessageType kType = VelvaneMessageType::streamStatus;
        Uuid guestID;
        std::int64_t offsetNs = 0;
        std::uint64_t rttNs = 0;
        std::uint32_t sampleCount = 0;
        std::uint8_t channel = 0;
        std::uint32_t packetsExpected = 0;
        std::uint32_t packetsLost = 0;
        std::uint16_t bufferMs = 0;
        std::int16_t headphoneDelayTenths = 0;  // tenths of a millisecond
        std::string headphoneRoute;             // at most 32 bytes
        std::uint16_t maxAbsErrorTenths = 0;    // tenths of a millisecond
        friend bool operator==(const StreamStatus&, const StreamStatus&) = default;
    };

    // --- Crowd kinds ---

    struct Reaction {
        static constexpr VelvaneMessageType kType = VelvaneMessageType::reaction;
        Uuid guestID;
        std::uint8_t channel = 0;
        std::string emoji;  // must pass the emoji test to decode
        friend bool operator==(const Reaction&, const Reaction&) = default;
    };
    struct ReactionBatch {
        static constexpr VelvaneMessageType kType = VelvaneMessageType::reactionBatch;
        VelvaneCrowdSnapshot crowd;
        // Written in order: at most 42, within 1200 bytes; items whose emoji fails the emoji
        // test are left out so the batch stays decodable.
        std::vector<VelvaneReactionCount> items;
        friend bool operator==(const ReactionBatch&, const ReactionBatch&) = default;
    };
    struct CrowdSnapshot {
        static constexpr VelvaneMessageType kType = VelvaneMessageType::crowdSnapshot;
        VelvaneCrowdSnapshot crowd;
        friend bool operator==(const CrowdSnapshot&, const CrowdSnapshot&) = default;
    };
    struct GuestStats {
        static constexpr VelvaneMessageType kType = VelvaneMessageType::guestStats;
        Uuid guestID;
        MiniGameStatsWire stats;
        friend bool operator==(const GuestStats&, const GuestStats&) = default;
    };

    // --- Crowd Queue kinds ---

    struct QueueSearch {
        static constexpr VelvaneMessageType kType = VelvaneMessageType::queueSearch;
        Uuid guestID;
        std::uint8_t channel = 0;
        std::uint32_t requestID = 0;
        std::string query;  // at most 64 bytes
        friend bool operator==(const QueueSearch&, const QueueSearch&) = default;
    };
    struct QueueSearchResults {
        static constexpr VelvaneMessageType kType = VelvaneMessageType::queueSearchResults;
        std::uint8_t channel = 0;
        std::uint32_t requestID = 0;  // echoed from the search
        std::uint8_t total = 0;       // number of matches, at most 255
        std::vector<CrowdQueueSongWire> songs;  // at most 8 written, within 1200 bytes
        friend bool operator==(const QueueSearchResults&, const QueueSearchResults&) = default;
    };
    struct QueueAdd {
        static constexpr VelvaneMessageType kType = VelvaneMessageType::queueAdd;
        Uuid guestID;
        std::uint8_t channel = 0;
        Uuid songID;
        friend bool operator==(const QueueAdd&, const QueueAdd&) = default;
    };
    struct QueueVote {
        static constexpr VelvaneMessageType kType = VelvaneMessageType::queueVote;
        Uuid guestID;
        std::uint8_t channel = 0;
        Uuid songID;
        std::int8_t value = 0;
        friend bool operator==(const QueueVote&, const QueueVote&) = default;
    };
    struct QueueState {
        static constexpr VelvaneMessageType kType = VelvaneMessageType::queueState;
        CrowdQueueStateWire state;
        friend bool operator==(const QueueState&, const QueueState&) = default;
    };
    struct QueueReject {
        static constexpr VelvaneMessageType kType = VelvaneMessageType::queueReject;
        Uuid guestID;
        std::uint8_t channel = 0;
        std::uint8_t reason = 0;
        friend bool operator==(const QueueReject&, const QueueReject&) = default;
    };
    struct SyncCheckState {
        static constexpr VelvaneMessageType kType = VelvaneMessageType::syncCheckState;
        SyncCheckStateWire state;
        friend bool operator==(const SyncCheckState&, const SyncCheckState&) = default;
    };

    // --- DJ kinds ---

    struct DJHello {
        static constexpr VelvaneMessageType kType = VelvaneMessageType::djHello;
        Uuid djID;
        std::string name;  // fixed 32 bytes, zero-padded
        friend bool operator==(const DJHello&, const DJHello&) = default;
    };
    struct DJHelloAck {
        static constexpr VelvaneMessageType kType = VelvaneMessageType::djHelloAck;
        Uuid sessionID;
        std::uint8_t status = 0;
        friend bool operator==(const DJHelloAck&, const DJHelloAck&) = default;
    };
    struct DJDecision {
        static constexpr VelvaneMessageType kType = VelvaneMessageType::djDecision;
        Uuid djID;
        std::uint8_t status = 0;   // 1 approved, 2 denied, 3 seat ended, 4 reassigned
        std::uint8_t channel = 255;
        std::uint8_t reason = 0;
        std::optional<VelvaneStreamConfig> config;  // written only when present
        friend bool operator==(const DJDecision&, const DJDecision&) = default;
    };
    struct DJAudio {
        static constexpr VelvaneMessageType kType = VelvaneMessageType::djAudio;
        VelvaneAudioPacket packet;
        friend bool operator==(const DJAudio&, const DJAudio&) = default;
    };
    struct DJLeave {
        static constexpr VelvaneMessageType kType = VelvaneMessageType::djLeave;
        Uuid djID;
        friend bool operator==(const DJLeave&, const DJLeave&) = default;
    };
    struct DJChannelInfo {
        static constexpr VelvaneMessageType kType = VelvaneMessageType::djChannelInfo;
        DJChannelInfoWire info;
        friend bool operator==(const DJChannelInfo&, const DJChannelInfo&) = default;
    };
    struct ChannelCaption {
        static constexpr VelvaneMessageType kType = VelvaneMessageType::channelCaption;
        ChannelCaptionWire caption;
        friend bool operator==(const ChannelCaption&, const ChannelCaption&) = default;
    };
    struct DJControl {
        static constexpr VelvaneMessageType kType = VelvaneMessageType::djControl;
        DJControlWire control;
        friend bool operator==(const DJControl&, const DJControl&) = default;
    };

    // --- Requests and moderation kinds ---

    struct SongRequest {
        static constexpr VelvaneMessageType kType = VelvaneMessageType::songRequest;
        SongRequestWire request;
        friend bool operator==(const SongRequest&, const SongRequest&) = default;
    };
    struct GuestMute {
        static constexpr VelvaneMessageType kType = VelvaneMessageType::guestMute;
        GuestMuteWire record;
        friend bool operator==(const GuestMute&, const GuestMute&) = default;
    };
    struct GuestKick {
        static constexpr VelvaneMessageType kType = VelvaneMessageType::guestKick;
        GuestKickWire record;
        friend bool operator==(const GuestKick&, const GuestKick&) = default;
    };
    struct GuestHardResync {
        static constexpr VelvaneMessageType kType = VelvaneMessageType::guestHardResync;
        GuestHardResyncWire record;
        friend bool operator==(const GuestHardResync&, const GuestHardResync&) = default;
    };

    using Payload = std::variant<Hello, HelloAck, SyncRequest, SyncReply, HostChannelsLive, Status, Play, Stop,
                                 Goodbye, Subscribe, Unsubscribe, Audio, StreamConfig, StreamStatus, Reaction,
                                 ReactionBatch, CrowdSnapshot, GuestStats, QueueSearch, QueueSearchResults,
                                 QueueAdd, QueueVote, QueueState, QueueReject, SyncCheckState, DJHello, DJHelloAck,
                                 DJDecision, DJAudio, DJLeave, DJChannelInfo, ChannelCaption, DJControl, SongRequest,
                                 GuestMute, GuestKick, GuestHardResync>;

    template <typename T>
        requires std::is_constructible_v<Payload, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, VelvaneMessage>)
    VelvaneMessage(T&& payload) : payload_(std::forward<T>(payload)) {}  // NOLINT: implicit on purpose

    [[nodiscard]] VelvaneMessageType messageType() const noexcept;
    [[nodiscard]] const Payload& payload() const noexcept { return payload_; }
    [[nodiscard]] Payload& payload() noexcept { return payload_; }

    // The case's fields when the message is that kind, else null.
    template <typename T>
    [[nodiscard]] const T* as() const noexcept { return std::get_if<T>(&payload_); }
    template <typename T>
    [[nodiscard]] T* as() noexcept { return std::get_if<T>(&payload_); }

    // The datagram bytes of this message. Fails, saying why, only when the message cannot be
    // represented: an audio packet payload longer than 65,535 bytes. Every text is cut to its
    // limit.
    [[nodiscard]] platform::Result<std::vector<std::uint8_t>> encode() const;
    // Appends the message to a writer (which a sender may reuse). Fails, appending nothing,
    // when the message cannot be represented (see encode), saying why.
    [[nodiscard]] platform::Status encodeInto(WireWriter& writer) const;

    // The message at the start of the bytes and the number of bytes it used, or nothing.
    [[nodiscard]] static std::optional<DecodedMessage> decodeOne(std::span<const std::uint8_t> bytes);
    // The messages of one datagram in order; stops at the first that does not decode (an
    // empty list when the first does not).
    [[nodiscard]] static std::vector<VelvaneMessage> decodeAll(std::span<const std::uint8_t> datagram);

    friend bool operator==(const VelvaneMessage&, const VelvaneMessage&) = default;

private:
    Payload payload_;
};

struct DecodedMessage {
    VelvaneMessage message;
    std::size_t bytesUsed = 0;
};

}  // namespace velvane::protocol
