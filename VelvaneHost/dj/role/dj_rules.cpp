/*
 * Does the arithmetic for the DJ link: clock exchange, packet loss, retry delays, gain and
 * presentation times. No state is kept between calls, and applyGainDb alone changes its caller's
 * data, scaling the samples in place.
 */
#include "dj/role/dj_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "protocol/text_rules.h"

namespace velvane::dj {

namespace {
// a - b for unsigned host times, as signed; nothing when it does not fit.
std::optional<std::int64_t> signedDifference(std::uint64_t a, std::uint64_t b) noexcept {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (a >= b) {
        const std::uint64_t d = a - b;
        if (d > kMax) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    const std::uint64_t d = b - a;
    if (d > kMax + 1) return std::nullopt;
    // A distance of 2^63 fits only as the minimum value; casting it and then negating would
    // overflow.
    return d == kMax + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(d);
}
}  // namespace

std::optional<SyncExchange> syncExchange(std::uint64_t t0, std::uint64_t t1, std::uint64_t t2,
                                         std::uint64_t t3) noexcept {
    // With t0=100, t1=1050, t2=1060 and t3=130, the trip took 30 and the other side held it for
    // 10, so rtt is 20. The offset is (950 + 930) / 2 = 940, which cancels the travel time if both
    // ways take equally long.
    const auto there = signedDifference(t3, t0);
    const auto held = signedDifference(t2, t1);
    const auto out = signedDifference(t1, t0);
    const auto back = signedDifference(t2, t3);
    if (!there || !held || !out || !back) return std::nullopt;
    std::int64_t rtt = 0;
    std::int64_t sum = 0;
    if (__builtin_sub_overflow(*there, *held, &rtt) || rtt <= 0) return std::nullopt;
    if (__builtin_add_overflow(*out, *back, &sum)) return std::nullopt;
    return SyncExchange{rtt, sum / 2};
}

std::optional<double> packetLossPercent(std::uint32_t sent, std::uint32_t got) noexcept {
    if (sent == 0) return std::nullopt;
    // Receiving more than was sent counts as no loss instead of wrapping; 50 sent and 47 received
    // gives 6 percent.
    const std::uint32_t lost = sent > got ? sent - got : 0;
    return static_cast<double>(lost) / static_cast<double>(sent) * 100.0;
}

std::string oneDecimal(double seconds) {
    char buffer[32];
    // Rounding to whole tenths first lets the carry reach the units: 1.96 becomes 20 tenths,
    // printed as 2.0.
    const long long tenths = std::llround(seconds * 10.0);
    std::snprintf(buffer, sizeof buffer, "%lld.%lld", tenths / 10, tenths % 10);
    return buffer;
}

double backoffSeconds(std::int64_t attempt) noexcept {
    const std::int64_t n = std::max<std::int64_t>(attempt, 1);
    // Attempts 1 to 4 give 0.6, 1.2, 2.4 and 4.8 seconds; the fifth would give 9.6 and is capped
    // at 8. Returning early keeps huge attempts out of the cast to int.
    if (n > 8) return 8.0;
    return std::min(0.6 * std::ldexp(1.0, static_cast<int>(n - 1)), 8.0);
}

std::int64_t backoffNs(std::int64_t attempt) noexcept {
    return static_cast<std::int64_t>(std::llround(backoffSeconds(attempt) * 1e9));
}

float gainFactor(double gainDb) noexcept {
    if (std::fabs(gainDb) < kGainDeadBandDb) return 1.0f;
    const double g = gainDb >= -12.0 ? std::min(gainDb, 12.0) : -12.0;
    return static_cast<float>(std::pow(10.0, g / 20.0));
}

void applyGainDb(std::span<std::uint8_t> pcm, double gainDb) noexcept {
    // gainFactor would treat NaN as -12 dB, so it is stopped here and the samples stay as they
    // are.
    if (std::fabs(gainDb) < kGainDeadBandDb || std::isnan(gainDb)) return;
    const float factor = gainFactor(gainDb);
    for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
        const auto raw = static_cast<std::uint16_t>(pcm[i] | (pcm[i + 1] << 8));
        const auto s = static_cast<std::int16_t>(raw);
        const float v = std::round(static_cast<float>(s) * factor);  // halves away from zero
        // Clamping must come before the cast: 20000 at +6 dB is about 39905, too large for 16
        // bits.
        const float clamped = std::clamp(v, -32768.0f, 32767.0f);
        const auto out = static_cast<std::uint16_t>(static_cast<std::int16_t>(clamped));
        pcm[i] = static_cast<std::uint8_t>(out & 0xFF);
        pcm[i + 1] = static_cast<std::uint8_t>(out >> 8);
    }
}

std::uint64_t presentationTimeNs(std::int64_t offsetNs, std::uint64_t captureNs, std::uint64_t nowNs) noexcept {
    std::uint64_t base = captureNs;
    // Testing nowNs > base first keeps the unsigned subtraction from wrapping when the capture
    // time is ahead of now; such a time is used unchanged.
    if (base == 0 || (nowNs > base && nowNs - base > kStaleCaptureNs)) base = nowNs;
    // offset + base, saturating, in 128-bit so neither side can overflow.
    const __int128 sum = static_cast<__int128>(offsetNs) + static_cast<__int128>(base);
    if (sum <= 0) return kDJPresentationDelayNs;
    constexpr auto kMax = static_cast<__int128>(std::numeric_limits<std::uint64_t>::max() - kDJPresentationDelayNs);
    if (sum >= kMax) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(sum) + kDJPresentationDelayNs;
}

std::optional<std::int32_t> usableOpusBitrate(std::int64_t announced) noexcept {
    // Zero or less yields no bitrate; it is not raised to the minimum.
    if (announced <= 0) return std::nullopt;
    return static_cast<std::int32_t>(std::clamp(announced, kMinOpusBitrate, kMaxOpusBitrate));
}

}  // namespace velvane::dj
