#pragma once
// PCM16Converter: turns PCM buffers of any format into interleaved stereo int16 at 48 kHz.
//
// Audio within 0.5 Hz of 48 kHz is taken as it is (stereoInt16Samples). Anything else goes
// through the rate converter (libswresample with the SoX resampler at its highest precision,
// no dither). Mono is copied to both channels at full level. More than two channels with a
// channel mask (decoded files) get the standard stereo downmix by their speakers, normalised
// so that it cannot clip, at any rate; without a mask (system capture) the first two
// channels are left and right. Rates outside kMinSourceSampleRate to kMaxSourceSampleRate
// cannot be converted. The converter is made on first need and made again when the input
// format changes; the old format's input and what the filter still holds of it are flushed
// first and come out ahead of the new format's samples, so a stream whose rate changes
// midway loses nothing. Input goes to the resampler in slices whose output is bounded.
//
// The rate converter has a filter delay: a run without flushing returns what the filter has
// released so far, and a flushing run (at the end of a stream) returns the rest, so that a
// whole stream converts to round(n x 48000 / rate) sample frames, give or take a few.
//
// The first format seen is written once to the system log (until reset(), not restart()):
//   "Velvane convert <label> <rate> Hz <channels> ch <f32|i16> -> pcm16 48000.0 Hz"
// with the label "passthrough" or "swresample".
//
// Not thread-safe: one thread at a time (a source's own thread or its convert queue).
// Nothing throws on bad input: a buffer that cannot be converted gives nullopt.

#include "audio/core/audio_format.h"
#include "audio/core/pcm_buffer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace velvane::audio {

class PCM16Converter {
public:
    PCM16Converter();
    ~PCM16Converter();
    PCM16Converter(PCM16Converter&&) noexcept;
    PCM16Converter& operator=(PCM16Converter&&) noexcept;
    PCM16Converter(const PCM16Converter&) = delete;
    PCM16Converter& operator=(const PCM16Converter&) = delete;

    // Interleaved stereo int16 samples at 48 kHz for buffer (possibly empty while the
    // converter's filter fills), or nullopt when no converter can be made for the input.
    // A 48 kHz buffer that stereoInt16Samples can read drops any pending input and the
    // converter (with what its filter held) and passes through.
    [[nodiscard]] std::optional<std::vector<std::int16_t>> convert(const PCMBufferView& buffer);

    // Queues buffer behind the unconsumed pending input. A buffer whose format is not
    // equivalent to the converter's input format first flushes the converter and pending
    // input; their samples are returned by the next convert() or runConverter().
    void appendPending(const PCMBufferView& buffer);

    // Converts all pending input. With flush, also drains the converter's filter (the
    // stream ends; the next input starts a fresh filter). Returns the samples produced
    // (possibly empty); nullopt when the converter cannot be made (the pending input is then
    // dropped), or when there is neither pending input nor an input format and flush is
    // false (flush then gives empty).
    [[nodiscard]] std::optional<std::vector<std::int16_t>> runConverter(bool flush);

    // Drops the converter, its input format and pending input, and re-arms the format log.
    void reset();
    // As reset(), but the format line stays written: the same stream starts again (a file
    // that loops), and its format has been told.
    void restart();

    // Diagnostics and tests.
    [[nodiscard]] bool hasConverter() const noexcept;
    // The precision the converter works at, in bits (soxr_quality.h); 0 without one.
    [[nodiscard]] double resamplerPrecisionBits() const noexcept;
    [[nodiscard]] std::optional<AudioFormat> inputFormat() const noexcept { return from_; }
    [[nodiscard]] std::size_t pendingFrames() const noexcept;

private:
    struct Resampler;

    void logFormatOnce(const char* label, const AudioFormat& format);
    // Converts and flushes the pending input and the filter into carried_, then forgets the
    // converter and its format.
    void drainPrevious();

    std::unique_ptr<Resampler> converter_;
    std::optional<AudioFormat> from_;
    std::optional<PCMBuffer> pending_;
    std::size_t pendingOffset_ = 0;
    // Samples of an earlier format, flushed at a format change and not yet returned.
    std::vector<std::int16_t> carried_;
    bool logged_ = false;
};

}  // namespace velvane::audio
