#include "audio/core/pcm16_converter.h"

#include "audio/core/soxr_quality.h"
#include "platform/system_log.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace velvane::audio {

namespace {

constexpr int kTargetRate = 48000;
// Bounds the drain loop of a flush; each pass normally empties the filter at once.
constexpr int kMaxDrainPasses = 64;
// Input goes to the resampler in slices of at most this many frames, and of no more than
// makes kMaxSliceOutputFrames of output, so that no single call asks for a huge buffer.
constexpr std::size_t kMaxSliceInputFrames = 1 << 16;
constexpr std::size_t kMaxSliceOutputFrames = 1 << 15;

// True when a layout is given for more than two channels: such input is mixed down by its
// speakers. Without one (system capture), the first two channels are left and right.
bool mixesDownBySpeakers(const AudioFormat& format) {
    return format.channels > 2 && format.channelMask != 0 &&
           static_cast<std::uint32_t>(__builtin_popcountll(format.channelMask)) == format.channels;
}

AVSampleFormat avFormat(const AudioFormat& format) {
    const bool planar = !format.interleaved;
    switch (format.sampleFormat) {
        case SampleFormat::uint8: return planar ? AV_SAMPLE_FMT_U8P : AV_SAMPLE_FMT_U8;
        case SampleFormat::int16: return planar ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S16;
        case SampleFormat::int32: return planar ? AV_SAMPLE_FMT_S32P : AV_SAMPLE_FMT_S32;
        case SampleFormat::float32: return planar ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_FLT;
        case SampleFormat::float64: return planar ? AV_SAMPLE_FMT_DBLP : AV_SAMPLE_FMT_DBL;
    }
    return AV_SAMPLE_FMT_NONE;
}

std::string fixed1(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    return result.ec == std::errc{} ? std::string(text, result.ptr) : std::string("?");
}

}  // namespace

// One libswresample context from one input format to the target format.
struct PCM16Converter::Resampler {
    SwrContext* swr = nullptr;
    AudioFormat from;

    ~Resampler() { swr_free(&swr); }

    static std::unique_ptr<Resampler> make(const AudioFormat& from) {
        // libswresample handles at most 64 channels.
        if (from.channels == 0 || from.channels > 64 || !isSupportedSourceRate(from.sampleRate)) {
            return nullptr;
        }
        // libswresample takes whole rates but converts by their ratio alone: a fractional
        // input rate is given in hundredths of a hertz against the target in the same unit.
        double inRate = std::round(from.sampleRate);
        double outRate = kTargetRate;
        if (std::fabs(from.sampleRate - inRate) > 1e-6) {
            inRate = std::round(from.sampleRate * 100.0);
            outRate = kTargetRate * 100.0;
        }
        if (inRate < 1.0 || inRate > static_cast<double>(std::numeric_limits<int>::max())) return nullptr;
        const AVSampleFormat inFormat = avFormat(from);
        if (inFormat == AV_SAMPLE_FMT_NONE) return nullptr;

        auto resampler = std::make_unique<Resampler>();
        resampler->from = from;
        AVChannelLayout inLayout{};
        const bool bySpeakers = mixesDownBySpeakers(from);
        if (bySpeakers) {
            if (av_channel_layout_from_mask(&inLayout, from.channelMask) < 0) return nullptr;
        } else {
            av_channel_layout_default(&inLayout, static_cast<int>(from.channels));
        }
        AVChannelLayout outLayout = AV_CHANNEL_LAYOUT_STEREO;
        const int allocated =
            swr_alloc_set_opts2(&resampler->swr, &outLayout, AV_SAMPLE_FMT_S16, static_cast<int>(outRate), &inLayout,
                                inFormat, static_cast<int>(inRate), 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        if (allocated < 0 || resampler->swr == nullptr) return nullptr;

        SwrContext* swr = resampler->swr;
        if (!applySoxrQuality(swr)) return nullptr;
        // With the speakers known, libswresample's own matrix is the standard downmix (centre
        // and surrounds at -3 dB, low frequency left out), normalised so that nothing clips
        // for integer output.
        if (from.channels != 2 && !bySpeakers) {
            // Mono feeds both sides at full level; of more channels without a layout, the
            // first two are left and right (the passthrough path reads the same channels).
            const int in = static_cast<int>(from.channels);
            std::vector<double> matrix(2 * static_cast<std::size_t>(in), 0.0);
            matrix[0] = 1.0;
            matrix[static_cast<std::size_t>(in) + (in >= 2 ? 1 : 0)] = 1.0;
            if (swr_set_matrix(swr, matrix.data(), in) < 0) return nullptr;
        }
        if (swr_init(swr) < 0) return nullptr;
        return resampler;
    }

    // Converts frames (nullptr input drains the filter); appends to out. Returns false on error.
    bool run(const PCMBufferView* input, std::vector<std::int16_t>& out) {
        const int inFrames = input != nullptr ? static_cast<int>(input->frameCount) : 0;
        const int capacity = swr_get_out_samples(swr, inFrames);
        if (capacity < 0) return false;
        const std::size_t start = out.size();
        out.resize(start + 2 * static_cast<std::size_t>(capacity) + 2);
        std::uint8_t* outPlanes[1] = {reinterpret_cast<std::uint8_t*>(out.data() + start)};
        const std::uint8_t* inPlanes[kMaxPlanes] = {};
        if (input != nullptr) {
            for (std::size_t p = 0; p < input->planeCount(); ++p) {
                inPlanes[p] = static_cast<const std::uint8_t*>(input->planes[p]);
            }
        }
        const int produced = swr_convert(swr, outPlanes, capacity + 1, input != nullptr ? inPlanes : nullptr, inFrames);
        if (produced < 0) {
            out.resize(start);
            return false;
        }
        out.resize(start + 2 * static_cast<std::size_t>(produced));
        return true;
    }
};

PCM16Converter::PCM16Converter() = default;
PCM16Converter::~PCM16Converter() = default;
PCM16Converter::PCM16Converter(PCM16Converter&&) noexcept = default;
PCM16Converter& PCM16Converter::operator=(PCM16Converter&&) noexcept = default;

bool PCM16Converter::hasConverter() const noexcept {
    return converter_ != nullptr;
}

double PCM16Converter::resamplerPrecisionBits() const noexcept {
    return converter_ ? soxrPrecisionOf(converter_->swr) : 0;
}

std::size_t PCM16Converter::pendingFrames() const noexcept {
    return pending_ ? pending_->frameCount() - pendingOffset_ : 0;
}

void PCM16Converter::reset() {
    restart();
    logged_ = false;
}

void PCM16Converter::restart() {
    carried_.clear();
    converter_.reset();
    from_.reset();
    pending_.reset();
    pendingOffset_ = 0;
}

void PCM16Converter::logFormatOnce(const char* label, const AudioFormat& format) {
    if (logged_) return;
    logged_ = true;
    std::string line = "Velvane convert ";
    line += label;
    line += ' ';
    line += fixed1(format.sampleRate);
    line += " Hz ";
    line += std::to_string(format.channels);
    line += " ch ";
    line += format.sampleFormat == SampleFormat::float32 ? "f32" : "i16";
    line += " -> pcm16 ";
    line += fixed1(static_cast<double>(kTargetRate));
    line += " Hz";
    platform::systemLog(line);
}

std::optional<std::vector<std::int16_t>> PCM16Converter::convert(const PCMBufferView& buffer) {
    if (!buffer.valid()) return std::nullopt;
    if (isTargetRate(buffer.format.sampleRate) && !mixesDownBySpeakers(buffer.format)) {
        auto samples = stereoInt16Samples(buffer);
        if (!samples.empty()) {
            // What the converter still holds of earlier input comes first.
            drainPrevious();
            logFormatOnce("passthrough", buffer.format);
            if (carried_.empty()) return samples;
            std::vector<std::int16_t> out = std::move(carried_);
            carried_.clear();
            out.insert(out.end(), samples.begin(), samples.end());
            return out;
        }
    }
    appendPending(buffer);
    return runConverter(false);
}

void PCM16Converter::drainPrevious() {
    if (!converter_ && pendingFrames() == 0) {
        from_.reset();
        pending_.reset();
        pendingOffset_ = 0;
        return;
    }
    std::vector<std::int16_t> earlier = std::move(carried_);
    carried_.clear();
    if (auto drained = runConverter(true)) earlier.insert(earlier.end(), drained->begin(), drained->end());
    carried_ = std::move(earlier);
    converter_.reset();
    from_.reset();
    pending_.reset();
    pendingOffset_ = 0;
}

void PCM16Converter::appendPending(const PCMBufferView& buffer) {
    if (!buffer.valid()) return;
    // A new format (a stream whose rate changes midway): the old input and what the filter
    // holds of it are converted and flushed first, and come out ahead of the new input.
    if ((from_ && !formatsEquivalent(*from_, buffer.format)) ||
        (pending_ && !formatsEquivalent(pending_->format(), buffer.format))) {
        drainPrevious();
    }
    const std::size_t unconsumed = pendingFrames();
    if (unconsumed > 0) {
        PCMBuffer joined(buffer.format, unconsumed + buffer.frameCount);
        const PCMBufferView old = pending_->slice(pendingOffset_, unconsumed);
        const std::size_t sampleBytes = bytesPerSample(buffer.format.sampleFormat);
        const std::size_t frameBytes = sampleBytes * (buffer.format.interleaved ? buffer.format.channels : 1);
        for (std::size_t p = 0; p < joined.planeCount(); ++p) {
            std::uint8_t* dst = joined.plane(p);
            std::copy_n(static_cast<const std::uint8_t*>(old.planes[p]), unconsumed * frameBytes, dst);
            if (buffer.frameCount > 0) {
                std::copy_n(static_cast<const std::uint8_t*>(buffer.planes[p]), buffer.frameCount * frameBytes,
                            dst + unconsumed * frameBytes);
            }
        }
        pending_ = std::move(joined);
    } else if (buffer.frameCount > 0) {
        pending_ = PCMBuffer::copyOf(buffer);
    } else {
        pending_.reset();
    }
    pendingOffset_ = 0;
}

std::optional<std::vector<std::int16_t>> PCM16Converter::runConverter(bool flush) {
    std::vector<std::int16_t> result = std::move(carried_);
    carried_.clear();
    std::optional<AudioFormat> input;
    if (pending_) {
        input = pending_->format();
    } else if (from_) {
        input = from_;
    }
    if (!input) {
        if (flush || !result.empty()) return result;
        return std::nullopt;
    }

    if (!converter_ || !formatsEquivalent(converter_->from, *input)) {
        converter_ = Resampler::make(*input);
        if (!converter_) {
            // Input no converter can take is dropped, or a stream of it would pile up here.
            from_.reset();
            pending_.reset();
            pendingOffset_ = 0;
            if (!result.empty()) return result;
            return std::nullopt;
        }
        from_ = *input;
        logFormatOnce("swresample", *input);
    }

    if (const std::size_t unconsumed = pendingFrames(); unconsumed > 0) {
        const double ratio = input->sampleRate / kTargetRate;
        const std::size_t sliceFrames = std::clamp<std::size_t>(
            static_cast<std::size_t>(static_cast<double>(kMaxSliceOutputFrames) * ratio), 1, kMaxSliceInputFrames);
        bool ok = true;
        while (ok && pendingFrames() > 0) {
            const std::size_t n = std::min(pendingFrames(), sliceFrames);
            const PCMBufferView slice = pending_->slice(pendingOffset_, n);
            ok = converter_->run(&slice, result);
            pendingOffset_ += n;
        }
        pending_.reset();
        pendingOffset_ = 0;
        if (!ok) return result;
    }
    if (flush) {
        for (int pass = 0; pass < kMaxDrainPasses; ++pass) {
            const std::size_t before = result.size();
            if (!converter_->run(nullptr, result) || result.size() == before) break;
        }
        // A drained filter starts afresh for the next stream.
        converter_.reset();
    }
    return result;
}

}  // namespace velvane::audio
