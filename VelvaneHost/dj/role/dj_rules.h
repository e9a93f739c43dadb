#pragma once
// The DJ role's pure rules: the sync exchange arithmetic, the loss figure, the reconnect
// back-off, the send gain, the presentation time of a sent frame and the Opus bit rate a host
// announcement allows. Pure functions; safe on any thread; none allocates. (The display-name
// cut, which the host applies too, is protocol::cleanDJName.)

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velvane::dj {

// One sync exchange: t0 the DJ's send time, t1 the host's receive time, t2 the host's send
// time, t3 the DJ's receive time (ns). Nothing when the round trip is not above 0 or when
// any step would overflow signed 64-bit arithmetic (such a reply is unusable).
struct SyncExchange {
    std::int64_t rttNs = 0;     // (t3 - t0) - (t2 - t1), above 0
    std::int64_t offsetNs = 0;  // ((t1 - t0) + (t2 - t3)) / 2, rounding toward zero; host ahead when positive
};
[[nodiscard]] std::optional<SyncExchange> syncExchange(std::uint64_t t0, std::uint64_t t1, std::uint64_t t2,
                                                       std::uint64_t t3) noexcept;

// (sent - got) / sent x 100 when sent is larger than got, else 0; nothing when sent is 0.
[[nodiscard]] std::optional<double> packetLossPercent(std::uint32_t sent, std::uint32_t got) noexcept;

inline constexpr int kMaxConnectAttempts = 5;
// The wait before attempt n: min(0.6 x 2^(max(n, 1) - 1), 8.0) seconds, in nanoseconds.
[[nodiscard]] std::int64_t backoffNs(std::int64_t attempt) noexcept;
// The same in seconds, for the log ("1.2").
[[nodiscard]] double backoffSeconds(std::int64_t attempt) noexcept;
// Seconds with one decimal, as the connection log writes them ("1.2").
[[nodiscard]] std::string oneDecimal(double seconds);

// Gain in dB as the send path applies it: |g| < 0.05 leaves the frame alone; otherwise
// clamped to -12...+12. Samples are scaled in single precision, rounded half away from zero
// and clamped to 16 bits. In place, no allocation.
inline constexpr double kGainDeadBandDb = 0.05;
[[nodiscard]] float gainFactor(double gainDb) noexcept;
void applyGainDb(std::span<std::uint8_t> pcm, double gainDb) noexcept;

// The host time at which the host should play a frame: max(offset + base, 0) + 750 ms, where
// base is the capture time, or now when the capture time is 0 or more than 40 ms before now.
// The sum saturates instead of overflowing.
inline constexpr std::uint64_t kDJPresentationDelayNs = 750'000'000;
inline constexpr std::uint64_t kStaleCaptureNs = 40'000'000;
[[nodiscard]] std::uint64_t presentationTimeNs(std::int64_t offsetNs, std::uint64_t captureNs,
                                               std::uint64_t nowNs) noexcept;

// The host's bit rate is outside input: libopus takes 500 to 512000 bit/s. Nothing (send
// PCM16 instead) when the figure is 0 or negative; otherwise the figure clamped into range.
inline constexpr std::int64_t kMinOpusBitrate = 500;
inline constexpr std::int64_t kMaxOpusBitrate = 512000;
[[nodiscard]] std::optional<std::int32_t> usableOpusBitrate(std::int64_t announced) noexcept;

}  // namespace velvane::dj

namespace velvane::dj {
// Whether a link state event belongs to the engine's current connection: the link still had
// it current when delivering, and it is the connection the engine last made. Events of a
// replaced connection never act on the new session.
[[nodiscard]] constexpr bool isCurrentLinkEvent(bool deliveredAsCurrent, std::uint64_t eventConnection,
                                                std::uint64_t engineConnection) noexcept {
    return deliveredAsCurrent && eventConnection != 0 && eventConnection == engineConnection;
}
}  // namespace velvane::dj
