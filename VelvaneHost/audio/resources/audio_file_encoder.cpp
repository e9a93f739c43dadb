/*
 * Encodes interleaved int16 samples into a WAV, FLAC or MP3 file within one call. writeAudioFile
 * sets up the muxer, encoder, stream and tags in the order FFmpeg needs, writes the header, then
 * cuts the samples into frames that fill() converts to the encoder's sample format. After each
 * frame is sent, Writer::drain() moves the finished packets to the muxer, and a null frame flushes
 * the encoder before the trailer. Writer owns the FFmpeg objects, so an early return on failure
 * releases whatever was made so far.
 */
#include "audio/resources/audio_file_encoder.h"

#include <algorithm>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/samplefmt.h>
}

namespace velvane::audio {

namespace {

// The step that failed and FFmpeg's words for why, with its code.
platform::Failure<platform::Error> stepFailed(const char* step, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return platform::fail(std::string(step) + ": " + text, code);
}

struct Names {
    const char* muxer;
    const char* encoder;
};

// The names are looked up in the FFmpeg build in use; one without libmp3lame makes an MP3 request
// fail with "no encoder libmp3lame".
Names namesFor(EncodedFileKind kind) {
    switch (kind) {
        case EncodedFileKind::wav: return {"wav", "pcm_s16le"};
        case EncodedFileKind::flac: return {"flac", "flac"};
        case EncodedFileKind::mp3: return {"mp3", "libmp3lame"};
    }
    return {"wav", "pcm_s16le"};
}

// Must accept only formats that fill() has a case for: any other format falls to its default
// branch, which writes nothing into the frame.
bool canFill(AVSampleFormat format) {
    switch (format) {
        case AV_SAMPLE_FMT_S16:
        case AV_SAMPLE_FMT_S16P:
        case AV_SAMPLE_FMT_S32:
        case AV_SAMPLE_FMT_S32P:
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_FLTP: return true;
        default: return false;
    }
}

// The encoder's first sample format we can fill, int16 ones first.
AVSampleFormat chooseFormat(const AVCodec* codec) {
    // Without a format list there is nothing to choose from, so packed int16 is tried and
    // avcodec_open2 has the last word.
    if (codec->sample_fmts == nullptr) return AV_SAMPLE_FMT_S16;
    // The wanted format drives the outer loop, so our preference beats the encoder's order: a list
    // of fltp, s16p gives s16p.
    for (AVSampleFormat wanted : {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16P}) {
        for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
            if (*f == wanted) return wanted;
        }
    }
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
        if (canFill(*f)) return *f;
    }
    return AV_SAMPLE_FMT_NONE;
}

// Copies `count` sample frames from interleaved int16 into the frame's layout.
void fill(AVFrame* frame, std::span<const std::int16_t> samples, int channels) {
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const int count = frame->nb_samples;
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < channels; ++c) {
            const std::int16_t s = samples[static_cast<std::size_t>(i * channels + c)];
            // Packed formats keep all channels in plane 0, planar ones have a plane per channel.
            // In stereo, sample frame 3 of channel 1 goes to index 7 of plane 0 when packed, and
            // to index 3 of plane 1 when planar.
            const int plane = planar ? c : 0;
            const int index = planar ? i : i * channels + c;
            std::uint8_t* data = frame->extended_data[plane];
            switch (format) {
                case AV_SAMPLE_FMT_S16:
                case AV_SAMPLE_FMT_S16P: reinterpret_cast<std::int16_t*>(data)[index] = s; break;
                case AV_SAMPLE_FMT_S32:
                case AV_SAMPLE_FMT_S32P:
                    // Scales to the full 32-bit range without overflow: -32768 becomes
                    // -2147483648, and 32767 becomes 2147418112.
                    reinterpret_cast<std::int32_t*>(data)[index] = static_cast<std::int32_t>(s) * 65536;
                    break;
                case AV_SAMPLE_FMT_FLT:
                // Dividing by 32768 keeps values within -1.0 up to just below 1.0: -32768 gives
                // -1.0, 16384 gives 0.5.
                case AV_SAMPLE_FMT_FLTP: reinterpret_cast<float*>(data)[index] = static_cast<float>(s) / 32768.0f; break;
                default: break;
            }
        }
    }
}

// Any member may still be null when the destructor runs. The stream belongs to the output context
// and is freed with it, so it has no release of its own.
struct Writer {
    AVFormatContext* output = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;

    ~Writer() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        if (output != nullptr) {
            // avformat_free_context does not close the file, so it is closed first, while the
            // context still holds the handle.
            if (output->pb != nullptr) avio_closep(&output->pb);
            avformat_free_context(output);
        }
    }

    // Writes every packet the encoder has ready.
    platform::Status drain() {
        for (;;) {
            const int received = avcodec_receive_packet(codec, packet);
            // EAGAIN means the encoder wants more input, EOF that the flush is complete; both are
            // the normal end of a drain.
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return {};
            if (received < 0) return stepFailed("encode", received);
            // Writing the header may change the stream's time base, so timestamps are converted
            // from the encoder's ticks with the value in force now.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // The muxer takes over the packet's data and leaves the packet blank, ready for the
            // next receive.
            const int written = av_interleaved_write_frame(output, packet);
            if (written < 0) return stepFailed("write", written);
        }
    }
};

}  // namespace

platform::Status writeAudioFile(const std::filesystem::path& path, const AudioFileEncoding& encoding,
                                std::span<const std::int16_t> samples) {
    if (encoding.channels < 1 || encoding.channels > 8 || encoding.sampleRate <= 0) {
        return platform::fail("unsupported layout");
    }
    const Names names = namesFor(encoding.kind);
    const std::string file = path.string();
    Writer w;
    // The muxer is chosen by name, so the path's extension does not matter; a name ending in
    // ".part" works.
    if (const int made = avformat_alloc_output_context2(&w.output, nullptr, names.muxer, file.c_str()); made < 0) {
        return stepFailed("output", made);
    }
    const AVCodec* encoder = avcodec_find_encoder_by_name(names.encoder);
    if (encoder == nullptr) return platform::fail(std::string("no encoder ") + names.encoder);
    w.codec = avcodec_alloc_context3(encoder);
    w.packet = av_packet_alloc();
    w.frame = av_frame_alloc();
    if (w.codec == nullptr || w.packet == nullptr || w.frame == nullptr) return platform::fail("out of memory");
    w.codec->sample_rate = encoding.sampleRate;
    av_channel_layout_default(&w.codec->ch_layout, encoding.channels);
    w.codec->sample_fmt = chooseFormat(encoder);
    if (w.codec->sample_fmt == AV_SAMPLE_FMT_NONE) return platform::fail("no usable sample format");
    // One tick is one sample frame, which lets the sample offset serve directly as the timestamp
    // below.
    w.codec->time_base = AVRational{1, encoding.sampleRate};
    if (encoding.kind == EncodedFileKind::mp3) w.codec->bit_rate = encoding.mp3BitRate;
    // Must be set before the encoder opens: such containers want the codec's headers in the file
    // header rather than in the packets.
    if ((w.output->oformat->flags & AVFMT_GLOBALHEADER) != 0) w.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int opened = avcodec_open2(w.codec, encoder, nullptr); opened < 0) return stepFailed("encoder", opened);

    w.stream = avformat_new_stream(w.output, nullptr);
    if (w.stream == nullptr) return platform::fail("no stream");
    // Comes after avcodec_open2, because opening the encoder fills in values the muxer needs, such
    // as the extradata.
    if (const int copied = avcodec_parameters_from_context(w.stream->codecpar, w.codec); copied < 0) {
        return stepFailed("parameters", copied);
    }
    w.stream->time_base = w.codec->time_base;
    // The MP3 muxer's ID3v1 writer looks tags up by their ID3v2 frame names.
    const bool id3v1 = encoding.kind == EncodedFileKind::mp3 && encoding.id3v1Only;
    if (encoding.title) av_dict_set(&w.output->metadata, id3v1 ? "TIT2" : "title", encoding.title->c_str(), 0);
    if (encoding.artist) av_dict_set(&w.output->metadata, id3v1 ? "TPE1" : "artist", encoding.artist->c_str(), 0);

    // Opening truncates an existing file. It comes after the encoder's setup, so a refused layout
    // or a missing encoder leaves that file untouched.
    if (const int opened = avio_open(&w.output->pb, file.c_str(), AVIO_FLAG_WRITE); opened < 0) {
        return stepFailed("open", opened);
    }
    AVDictionary* muxerOptions = nullptr;
    if (id3v1) {
        av_dict_set(&muxerOptions, "id3v2_version", "0", 0);
        av_dict_set(&muxerOptions, "write_id3v1", "1", 0);
    }
    const int header = avformat_write_header(w.output, &muxerOptions);
    // Entries the muxer did not use stay in the dictionary, so it is freed before the result is
    // checked, on success and failure alike.
    av_dict_free(&muxerOptions);
    if (header < 0) return stepFailed("header", header);

    const bool variable = (encoder->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0;
    // An encoder with a fixed frame size takes exactly that many sample frames at a time, except
    // in the last frame. With a size of 1152, 2500 sample frames go out as 1152, 1152 and 196.
    const int chunk = w.codec->frame_size > 0 && !variable ? w.codec->frame_size : 1024;
    // An incomplete sample frame at the end is dropped: 7 values in stereo make 3 sample frames.
    const std::size_t total = samples.size() / static_cast<std::size_t>(encoding.channels);
    for (std::size_t offset = 0; offset < total;) {
        const int count = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(chunk), total - offset));
        // The encoder may still hold a reference to the previous buffer, so each round takes a new
        // one. The unref also resets the frame's fields, which is why they are all set again.
        av_frame_unref(w.frame);
        w.frame->nb_samples = count;
        w.frame->format = w.codec->sample_fmt;
        w.frame->sample_rate = w.codec->sample_rate;
        if (av_channel_layout_copy(&w.frame->ch_layout, &w.codec->ch_layout) < 0) return platform::fail("layout");
        if (const int got = av_frame_get_buffer(w.frame, 0); got < 0) return stepFailed("buffer", got);
        fill(w.frame, samples.subspan(offset * static_cast<std::size_t>(encoding.channels)), encoding.channels);
        w.frame->pts = static_cast<std::int64_t>(offset);
        if (const int sent = avcodec_send_frame(w.codec, w.frame); sent < 0) return stepFailed("encode", sent);
        // Draining after every send keeps the encoder from filling up and refusing the next frame
        // with EAGAIN.
        if (auto drained = w.drain(); !drained) return drained;
        offset += static_cast<std::size_t>(count);
    }
    // A null frame starts the flush, after which drain() collects the audio the encoder held back.
    // With no samples at all the loop is skipped and this still runs.
    if (const int sent = avcodec_send_frame(w.codec, nullptr); sent < 0) return stepFailed("flush", sent);
    if (auto drained = w.drain(); !drained) return drained;
    if (const int trailer = av_write_trailer(w.output); trailer < 0) return stepFailed("trailer", trailer);
    return {};
}

}  // namespace velvane::audio
