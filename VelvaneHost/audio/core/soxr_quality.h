#pragma once
// The rate conversion quality every converter of ours uses: libswresample with the SoX
// resampler at its highest precision and no dither. Files, capture and the headphone monitor
// all convert at it, so the monitor sounds as the crowd hears.
//
// Backend code (FFmpeg); stateless, any thread.

extern "C" {
struct SwrContext;
}

namespace velvane::audio {

// The SoX resampler's highest precision, in bits.
inline constexpr double kSoxrPrecisionBits = 33.0;

// Sets the options on an allocated, not yet initialised context; false when one is refused.
[[nodiscard]] bool applySoxrQuality(SwrContext* context);

// The precision the context converts at, in bits, as read back from it; 0 for none.
[[nodiscard]] double soxrPrecisionOf(SwrContext* context);

}  // namespace velvane::audio
