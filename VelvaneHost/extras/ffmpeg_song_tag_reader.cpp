/*
 * Reads a song's title, artist and length from its container through libavformat. The read method
 * opens the file, picks the first audio stream and probes packets when the stream, a length or the
 * sample rate is still missing. The tag and length helpers then work on that same open context,
 * which closes when read returns.
 */
#include "extras/ffmpeg_song_tag_reader.h"

#include <cstdint>
#include <limits>
#include <mutex>
#include <string>

#include "protocol/text_rules.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
}

namespace velvane::extras {

namespace {

struct InputCloser {
    // avformat_close_input wants the address of the pointer so it can null it; here that is the
    // deleter's own copy.
    void operator()(AVFormatContext* context) const noexcept { avformat_close_input(&context); }
};

std::string ffmpegErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // av_strerror writes a generic text even for a code it does not know, so its result needs no
    // check.
    av_strerror(code, text, sizeof text);
    return text;
}

// The first entry under key (case-insensitive) in the container's tags, else in the audio
// stream's (Ogg and Opus files keep their comments there); trimmed, none when blank.
std::optional<std::string> tagText(const AVFormatContext& context, const AVStream* stream, const char* key) {
    for (const AVDictionary* dictionary : {context.metadata, stream ? stream->metadata : nullptr}) {
        if (!dictionary) continue;
        const AVDictionaryEntry* entry = av_dict_get(dictionary, key, nullptr, 0);
        if (!entry || !entry->value) continue;
        std::string trimmed = protocol::trimmedWhitespaceAndNewlines(entry->value);
        // A blank tag does not end the search: a container title of spaces gives way to a real
        // title in the stream.
        if (!trimmed.empty()) return trimmed;
    }
    return std::nullopt;
}

std::uint32_t clampedMilliseconds(std::int64_t ms) {
    if (ms <= 0) return 0;
    // A length beyond about 49.7 days stays at the 32-bit maximum instead of wrapping round to a
    // short one.
    if (ms > std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(ms);
}

// Frames divided by the sample rate, in whole milliseconds rounded down: the stream's own
// length when its header gives one, else the container's.
std::uint32_t durationMs(const AVFormatContext& context, const AVStream* stream) {
    if (stream && stream->duration != AV_NOPTS_VALUE && stream->duration > 0 && stream->time_base.den > 0) {
        // Stream lengths count in time_base units: 441000 units of 1/44100 second become 10000 ms.
        return clampedMilliseconds(av_rescale_q_rnd(stream->duration, stream->time_base, AVRational{1, 1000},
                                                    AV_ROUND_DOWN));
    }
    if (context.duration != AV_NOPTS_VALUE && context.duration > 0) {
        // The container's length counts microseconds, so the divisor is 1000 and 2500999 becomes
        // 2500 ms.
        return clampedMilliseconds(context.duration / (AV_TIME_BASE / 1000));
    }
    return 0;
}

const AVStream* audioStream(const AVFormatContext& context) {
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        const AVStream* stream = context.streams[i];
        if (stream->codecpar && stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return stream;
    }
    return nullptr;
}

}  // namespace

FfmpegSongTagReader::FfmpegSongTagReader() {
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        // The level belongs to the whole process and lower numbers are quieter, so a level already
        // at errors or below is left alone.
        if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);
    });
}

platform::Result<SongTags> FfmpegSongTagReader::read(const std::filesystem::path& file) const {
    AVFormatContext* raw = nullptr;
    const int opened = avformat_open_input(&raw, file.c_str(), nullptr, nullptr);
    if (opened < 0) {
        return platform::fail("Could not open " + file.filename().string() + ": " + ffmpegErrorText(opened), opened);
    }
    // A failed avformat_open_input frees the context itself, so ownership starts only after the
    // check above.
    std::unique_ptr<AVFormatContext, InputCloser> context(raw);

    const AVStream* stream = audioStream(*context);
    const bool lengthKnown = stream && ((stream->duration != AV_NOPTS_VALUE && stream->duration > 0) ||
                                        (context->duration != AV_NOPTS_VALUE && context->duration > 0));
    if (!stream || !lengthKnown || stream->codecpar->sample_rate <= 0) {
        // The header alone did not say: let libavformat probe the first packets.
        const int probed = avformat_find_stream_info(context.get(), nullptr);
        if (probed < 0) {
            return platform::fail("Could not read " + file.filename().string() + ": " + ffmpegErrorText(probed),
                                  probed);
        }
        // Probing can find streams the header did not list, so the earlier pointer, possibly null,
        // is looked up again.
        stream = audioStream(*context);
    }
    // A length still unknown after probing is no failure: durationMs then gives 0.
    if (!stream || stream->codecpar->sample_rate <= 0) {
        return platform::fail("No audio stream in " + file.filename().string(), AVERROR_STREAM_NOT_FOUND);
    }

    SongTags tags;
    tags.title = tagText(*context, stream, "title");
    tags.artist = tagText(*context, stream, "artist");
    tags.durationMs = durationMs(*context, stream);
    return tags;
}

}  // namespace velvane::extras
