#pragma once
// PCM buffers in any AudioFormat: a non-owning view that decoders and capture streams pass
// in, and an owning buffer for audio we keep.
//
// Layout: an interleaved buffer has one plane holding frameCount x channels samples; a
// planar buffer has one plane per channel, each holding frameCount samples. Samples are in
// native byte order.

#include "audio/core/audio_format.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velvane::audio {

// Planar buffers with more channels than this cannot be described by a view.
inline constexpr std::size_t kMaxPlanes = 16;

struct PCMBufferView {
    AudioFormat format;
    std::size_t frameCount = 0;                // sample frames (per channel)
    std::array<const void*, kMaxPlanes> planes{};

    // One interleaved plane.
    [[nodiscard]] static PCMBufferView interleavedData(const AudioFormat& format, const void* data,
                                                       std::size_t frameCount) noexcept;
    // Planes of a planar buffer; planes.size() must equal format.channels (at most kMaxPlanes).
    [[nodiscard]] static PCMBufferView planarData(const AudioFormat& format,
                                                  std::span<const void* const> planes,
                                                  std::size_t frameCount) noexcept;

    [[nodiscard]] std::size_t planeCount() const noexcept;
    // Bytes in each plane.
    [[nodiscard]] std::size_t planeBytes() const noexcept;
    // False when the format or planes cannot describe real data (no channels, too many planes,
    // a missing plane pointer while frameCount > 0, a non-positive or non-finite rate).
    [[nodiscard]] bool valid() const noexcept;
};

class PCMBuffer {
public:
    PCMBuffer() = default;
    // frameCount zero-valued sample frames (zero is mid-scale for uint8 too: 128).
    PCMBuffer(const AudioFormat& format, std::size_t frameCount);

    // A copy of an arbitrary view (which must be valid()).
    [[nodiscard]] static PCMBuffer copyOf(const PCMBufferView& view);
    // Interleaved int16 / float32 buffers from samples (samples.size() / channels frames).
    [[nodiscard]] static PCMBuffer interleavedInt16(double sampleRate, std::uint32_t channels,
                                                    std::span<const std::int16_t> samples);
    [[nodiscard]] static PCMBuffer interleavedFloat(double sampleRate, std::uint32_t channels,
                                                    std::span<const float> samples);

    [[nodiscard]] const AudioFormat& format() const noexcept { return format_; }
    [[nodiscard]] std::size_t frameCount() const noexcept { return frameCount_; }
    [[nodiscard]] std::size_t planeCount() const noexcept;
    [[nodiscard]] std::size_t planeBytes() const noexcept;
    [[nodiscard]] std::uint8_t* plane(std::size_t index) noexcept;
    [[nodiscard]] const std::uint8_t* plane(std::size_t index) const noexcept;
    [[nodiscard]] PCMBufferView view() const noexcept;
    // The view of frames [offset, offset + count) (clamped to the buffer).
    [[nodiscard]] PCMBufferView slice(std::size_t offset, std::size_t count) const noexcept;

private:
    AudioFormat format_{};
    std::size_t frameCount_ = 0;
    std::vector<std::uint8_t> bytes_;  // planes back to back
};

// The buffer's frames as interleaved stereo int16 at the buffer's own rate. Handles int16 and
// float32 data, interleaved or planar: left and right are channels 0 and 1, or channel 0
// twice for mono. Any other sample format, no frames or an invalid view give nothing.
// Float to int16: x >= 1 gives 32767, else max(x, -1) x 32767 rounded to nearest with ties
// away from zero (so -32767 ... 32767); NaN gives 0.
[[nodiscard]] std::vector<std::int16_t> stereoInt16Samples(const PCMBufferView& buffer);

// One float sample to int16 by the rule above.
[[nodiscard]] std::int16_t floatToInt16(float x) noexcept;

}  // namespace velvane::audio
