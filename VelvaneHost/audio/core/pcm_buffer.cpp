/*
 * Describes PCM audio held elsewhere, stores PCM audio of its own, and reads the first two
 * channels of either as interleaved stereo int16. A view only points at samples, so it must not
 * outlive them; a buffer owns its bytes and hands out views into them. Views and buffers take
 * their plane counts and sizes from the same helpers, so their layouts agree and a copy can go
 * plane by plane. Reading stereo checks the view first, while copying relies on the caller having
 * done so.
 */
#include "audio/core/pcm_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velvane::audio {

namespace {

std::size_t planesFor(const AudioFormat& format) noexcept {
    return format.interleaved ? 1 : format.channels;
}

// 960 frames of stereo int16 take 960 x 2 x 2 = 3840 bytes in one interleaved plane, or 1920 bytes
// in each of two planar ones.
std::size_t bytesPerPlane(const AudioFormat& format, std::size_t frames) noexcept {
    const std::size_t samplesPerPlane = format.interleaved ? frames * format.channels : frames;
    return samplesPerPlane * bytesPerSample(format.sampleFormat);
}

template <class T>
const T* typedPlane(const PCMBufferView& view, std::size_t index) noexcept {
    return static_cast<const T*>(view.planes[index]);
}

// Left and right of each sample frame from either layout, converted by `convert`.
template <class T, class Convert>
std::vector<std::int16_t> readStereo(const PCMBufferView& view, Convert convert) {
    const std::size_t frames = view.frameCount;
    const std::size_t c = std::max<std::uint32_t>(view.format.channels, 1);
    std::vector<std::int16_t> out(frames * 2);
    if (view.format.interleaved) {
        const T* s = typedPlane<T>(view, 0);
        // With mono the offset is 0, so both sides get the same sample. With six channels, frame 1
        // reads samples 6 and 7 and the other four are skipped.
        const std::size_t rightOffset = c >= 2 ? 1 : 0;
        for (std::size_t i = 0; i < frames; ++i) {
            out[2 * i] = convert(s[c * i]);
            out[2 * i + 1] = convert(s[c * i + rightOffset]);
        }
    } else {
        const T* left = typedPlane<T>(view, 0);
        const T* right = c >= 2 ? typedPlane<T>(view, 1) : left;
        for (std::size_t i = 0; i < frames; ++i) {
            out[2 * i] = convert(left[i]);
            out[2 * i + 1] = convert(right[i]);
        }
    }
    return out;
}

}  // namespace

PCMBufferView PCMBufferView::interleavedData(const AudioFormat& format, const void* data,
                                             std::size_t frameCount) noexcept {
    PCMBufferView view;
    view.format = format;
    view.format.interleaved = true;
    view.frameCount = frameCount;
    view.planes[0] = data;
    return view;
}

PCMBufferView PCMBufferView::planarData(const AudioFormat& format, std::span<const void* const> planes,
                                        std::size_t frameCount) noexcept {
    PCMBufferView view;
    view.format = format;
    view.format.interleaved = false;
    view.frameCount = frameCount;
    // The copy is capped because the number of planes is checked against the channels and the
    // fixed array only afterwards.
    const std::size_t n = std::min(planes.size(), kMaxPlanes);
    for (std::size_t i = 0; i < n; ++i) view.planes[i] = planes[i];
    if (planes.size() != format.channels || planes.size() > kMaxPlanes) {
        view.format.channels = 0;  // not describable: valid() is false
        view.frameCount = 0;
    }
    return view;
}

std::size_t PCMBufferView::planeCount() const noexcept {
    return planesFor(format);
}

std::size_t PCMBufferView::planeBytes() const noexcept {
    return bytesPerPlane(format, frameCount);
}

bool PCMBufferView::valid() const noexcept {
    if (format.channels == 0 || !std::isfinite(format.sampleRate) || format.sampleRate <= 0) return false;
    if (bytesPerSample(format.sampleFormat) == 0) return false;
    const std::size_t n = planeCount();
    // Must come before the loop, which would otherwise index past the view's plane array.
    // Interleaved audio passes with any channel count, as it has one plane.
    if (n > kMaxPlanes) return false;
    // Without frames nothing is read, so null planes are accepted.
    if (frameCount == 0) return true;
    for (std::size_t i = 0; i < n; ++i) {
        if (planes[i] == nullptr) return false;
    }
    return true;
}

// The buffer starts as silence, which is 128 for unsigned 8-bit samples and zero for the rest. Its
// planes lie one after another in a single allocation, without padding.
PCMBuffer::PCMBuffer(const AudioFormat& format, std::size_t frameCount)
    : format_(format), frameCount_(frameCount),
      bytes_(bytesPerPlane(format, frameCount) * planesFor(format),
             format.sampleFormat == SampleFormat::uint8 ? std::uint8_t{128} : std::uint8_t{0}) {}

PCMBuffer PCMBuffer::copyOf(const PCMBufferView& view) {
    PCMBuffer buffer(view.format, view.frameCount);
    const std::size_t bytes = buffer.planeBytes();
    if (bytes == 0) return buffer;
    for (std::size_t p = 0; p < buffer.planeCount(); ++p) {
        std::memcpy(buffer.plane(p), view.planes[p], bytes);
    }
    return buffer;
}

// Samples that do not fill a whole frame are left out: 7 stereo samples make 3 frames. Zero
// channels give an empty buffer instead of a division by zero.
PCMBuffer PCMBuffer::interleavedInt16(double sampleRate, std::uint32_t channels,
                                      std::span<const std::int16_t> samples) {
    const std::size_t frames = channels == 0 ? 0 : samples.size() / channels;
    PCMBuffer buffer({sampleRate, channels, SampleFormat::int16, true}, frames);
    if (frames > 0) std::memcpy(buffer.plane(0), samples.data(), frames * channels * sizeof(std::int16_t));
    return buffer;
}

PCMBuffer PCMBuffer::interleavedFloat(double sampleRate, std::uint32_t channels,
                                      std::span<const float> samples) {
    const std::size_t frames = channels == 0 ? 0 : samples.size() / channels;
    PCMBuffer buffer({sampleRate, channels, SampleFormat::float32, true}, frames);
    if (frames > 0) std::memcpy(buffer.plane(0), samples.data(), frames * channels * sizeof(float));
    return buffer;
}

std::size_t PCMBuffer::planeCount() const noexcept {
    return planesFor(format_);
}

std::size_t PCMBuffer::planeBytes() const noexcept {
    return bytesPerPlane(format_, frameCount_);
}

// The index is not checked and must be below planeCount(). In planar float32 with 480 frames,
// plane 1 starts at byte 1920.
std::uint8_t* PCMBuffer::plane(std::size_t index) noexcept {
    return bytes_.data() + index * planeBytes();
}

const std::uint8_t* PCMBuffer::plane(std::size_t index) const noexcept {
    return bytes_.data() + index * planeBytes();
}

PCMBufferView PCMBuffer::view() const noexcept {
    return slice(0, frameCount_);
}

PCMBufferView PCMBuffer::slice(std::size_t offset, std::size_t count) const noexcept {
    // The offset is clamped first so that the subtraction below cannot wrap. Of 100 frames, offset
    // 90 with count 20 gives 10 frames, and offset 120 gives none.
    offset = std::min(offset, frameCount_);
    count = std::min(count, frameCount_ - offset);
    PCMBufferView view;
    view.format = format_;
    view.frameCount = count;
    // One frame's step within a plane: 4 bytes for interleaved stereo int16, 2 for planar.
    const std::size_t frameBytes =
        bytesPerSample(format_.sampleFormat) * (format_.interleaved ? format_.channels : 1);
    const std::size_t n = std::min(planeCount(), kMaxPlanes);
    for (std::size_t p = 0; p < n; ++p) view.planes[p] = plane(p) + offset * frameBytes;
    return view;
}

// Both signs scale by 32767, so -1.0 and anything lower give -32767, and -32768 never comes out.
// 0.5 becomes 16383.5 and rounds away from zero to 16384. NaN is handled first because it has no
// integer value to round to.
std::int16_t floatToInt16(float x) noexcept {
    if (std::isnan(x)) return 0;
    if (x >= 1.0f) return 32767;
    const float scaled = std::max(x, -1.0f) * 32767.0f;
    return static_cast<std::int16_t>(std::lround(scaled));
}

std::vector<std::int16_t> stereoInt16Samples(const PCMBufferView& buffer) {
    if (buffer.frameCount == 0 || !buffer.valid()) return {};
    switch (buffer.format.sampleFormat) {
        case SampleFormat::int16:
            return readStereo<std::int16_t>(buffer, [](std::int16_t s) { return s; });
        case SampleFormat::float32:
            return readStereo<float>(buffer, [](float s) { return floatToInt16(s); });
        // For other sample formats the empty result makes PCM16Converter::convert() use its
        // resampler, even at 48 kHz.
        default:
            return {};
    }
}

}  // namespace velvane::audio
