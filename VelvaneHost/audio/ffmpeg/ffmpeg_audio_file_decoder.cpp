/*
 * Opens an audio file, demuxes and decodes it with FFmpeg, and hands out views of the decoded
 * samples, or reads just its tags and length. Input owns the descriptor and the demuxer and
 * supplies FFmpeg's read, seek and interrupt callbacks. The reader pulls packets from Input, feeds
 * them to the codec and keeps one decoded frame current, which read() slices without copying.
 * Opening must finish prepare() first, since that sets up the codec and decodes the first frame to
 * settle the format. Errors travel back as text in AudioDecodeError.
 */
#include "audio/ffmpeg/ffmpeg_audio_file_decoder.h"

#include "audio/ffmpeg/tag_text.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/samplefmt.h>
}

namespace velvane::audio {

namespace {

using DecodeStatus = platform::BasicStatus<AudioDecodeError>;

// A code FFmpeg has no text for is shown by its number instead.
std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, text, sizeof text) < 0) return "error " + std::to_string(code);
    return text;
}

// Our description of an FFmpeg sample format; none for the ones the core cannot read (s64).
std::optional<std::pair<SampleFormat, bool>> sampleFormatOf(int format) {
    // The flag is true for packed samples, with all channels in one plane, and false for planar
    // ones: S16 gives int16 and true, S16P gives int16 and false.
    switch (static_cast<AVSampleFormat>(format)) {
        case AV_SAMPLE_FMT_U8: return std::pair{SampleFormat::uint8, true};
        case AV_SAMPLE_FMT_S16: return std::pair{SampleFormat::int16, true};
        case AV_SAMPLE_FMT_S32: return std::pair{SampleFormat::int32, true};
        case AV_SAMPLE_FMT_FLT: return std::pair{SampleFormat::float32, true};
        case AV_SAMPLE_FMT_DBL: return std::pair{SampleFormat::float64, true};
        case AV_SAMPLE_FMT_U8P: return std::pair{SampleFormat::uint8, false};
        case AV_SAMPLE_FMT_S16P: return std::pair{SampleFormat::int16, false};
        case AV_SAMPLE_FMT_S32P: return std::pair{SampleFormat::int32, false};
        case AV_SAMPLE_FMT_FLTP: return std::pair{SampleFormat::float32, false};
        case AV_SAMPLE_FMT_DBLP: return std::pair{SampleFormat::float64, false};
        default: return std::nullopt;
    }
}

std::string unsupportedFormatText(int format) {
    const char* name = av_get_sample_fmt_name(static_cast<AVSampleFormat>(format));
    return std::string("unsupported sample format ") + (name != nullptr ? name : "none");
}

// The cast drops any fraction, so 44100.5 reads as "44100".
std::string rateText(double rate) {
    return std::to_string(static_cast<long long>(rate));
}

DecodeStatus checkRate(double rate) {
    if (isSupportedSourceRate(rate)) return {};
    return platform::fail(AudioDecodeError{"sample rate " + rateText(rate) + " Hz is outside " +
                                           rateText(kMinSourceSampleRate) + " to " + rateText(kMaxSourceSampleRate) +
                                           " Hz"});
}

// The speaker mask of a layout with `channels` channels: the layout's own when it names its
// speakers, else the default for the count (what players assume for such files, a WAV file
// without a channel mask for one): FFmpeg's, except that three channels are left, right and
// centre. FFmpeg's default for three, 2.1, puts the third on the low-frequency speaker, which
// the stereo mix leaves out, so the third channel would never be heard.
std::uint64_t channelMaskOf(const AVChannelLayout& layout, int channels) {
    // The mask member of the layout's union has this meaning only in native order, so the order is
    // tested before it is read.
    if (layout.order == AV_CHANNEL_ORDER_NATIVE && layout.nb_channels == channels) return layout.u.mask;
    if (channels == 3) return AV_CH_LAYOUT_SURROUND;
    AVChannelLayout fallback{};
    av_channel_layout_default(&fallback, channels);
    // Channel counts without a standard layout get no native order from FFmpeg, and the mask is
    // then 0.
    const std::uint64_t mask = fallback.order == AV_CHANNEL_ORDER_NATIVE ? fallback.u.mask : 0;
    av_channel_layout_uninit(&fallback);
    return mask;
}

// One open file for demuxing. The file is opened by us, checked to be a regular file, and
// fed to the demuxer through our own reads, so that nothing can wait on a pipe or device put
// in its place after the check, and every read first asks the interrupt. The path is still
// given to the demuxer as the name it probes by (the extension helps for raw streams); the
// demuxer may open nothing but files itself (a playlist must not reach the network).
class Input {
public:
    static constexpr int kBufferBytes = 64 * 1024;

    // Also runs on a half-opened Input, so each step accepts what was never set up. The demuxer
    // goes first because it may still use the I/O context, and the descriptor goes last. The
    // buffer is freed through io_->buffer, not the pointer first allocated, because FFmpeg may
    // have replaced it, and avio_context_free does not free it.
    ~Input() {
        avformat_close_input(&context_);
        if (io_ != nullptr) av_freep(&io_->buffer);
        avio_context_free(&io_);
        if (fd_ >= 0) ::close(fd_);
    }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    static platform::Result<std::unique_ptr<Input>, AudioDecodeError> open(const std::filesystem::path& path,
                                                                           ReadInterrupt interrupt) {
        // The object stays at one heap address for its whole life, because FFmpeg keeps that
        // address as the opaque pointer of its callbacks; this is also why copying is deleted.
        std::unique_ptr<Input> input(new Input(std::move(interrupt)));
        // Non-blocking, so that opening a named pipe does not wait for a writer.
        input->fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (input->fd_ < 0) return platform::fail(AudioDecodeError{errorText(AVERROR(errno))});
        struct stat status {};
        // The check is made on the open descriptor, not the path, so it holds for the very file
        // that is read later.
        if (::fstat(input->fd_, &status) != 0) return platform::fail(AudioDecodeError{errorText(AVERROR(errno))});
        if (!S_ISREG(status.st_mode)) return platform::fail(AudioDecodeError{kNotAFileText});
        if (status.st_size == 0) return platform::fail(AudioDecodeError{kEmptyFileText});

        auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
        if (buffer == nullptr) return platform::fail(AudioDecodeError{errorText(AVERROR(ENOMEM))});
        // The 0 and the null callback make the context read-only.
        input->io_ = avio_alloc_context(buffer, kBufferBytes, 0, input.get(), &Input::readPacket, nullptr,
                                        &Input::seek);
        input->context_ = avformat_alloc_context();
        if (input->io_ == nullptr || input->context_ == nullptr) {
            // Once the I/O context exists it holds the buffer and the destructor frees both;
            // without it the buffer has no other owner and must be freed here.
            if (input->io_ == nullptr) av_free(buffer);
            return platform::fail(AudioDecodeError{errorText(AVERROR(ENOMEM))});
        }
        input->context_->pb = input->io_;
        // Tells FFmpeg that the I/O context is the caller's, so closing the demuxer leaves it for
        // the destructor.
        input->context_->flags |= AVFMT_FLAG_CUSTOM_IO;
        input->context_->interrupt_callback = AVIOInterruptCB{&Input::interrupted, input.get()};

        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        // On failure FFmpeg frees the context and sets the pointer to null, so the destructor does
        // not free it twice.
        const int opened = avformat_open_input(&input->context_, path.c_str(), nullptr, &options);
        // FFmpeg leaves the options it did not use in the dictionary, which still has to be freed
        // on success and on failure.
        av_dict_free(&options);
        if (opened < 0) return platform::fail(input->failure(opened));
        // Reads ahead to fill in stream parameters; the packets it takes are queued in the demuxer
        // and come out of av_read_frame later, so no rewind is needed.
        const int info = avformat_find_stream_info(input->context_, nullptr);
        if (info < 0) return platform::fail(input->failure(info));
        return input;
    }

    [[nodiscard]] AVFormatContext* context() const noexcept { return context_; }
    // A read has met the end of the file.
    [[nodiscard]] bool reachedEnd() const noexcept { return reachedEnd_; }

    // Why the file could not be opened: it holds no audio when the demuxer read all of it and
    // gave up (its own words for that are often just "Invalid argument"), else FFmpeg's text.
    [[nodiscard]] AudioDecodeError failure(int code) const {
        // A cancelled read or a lack of memory keeps its own text even after the end was met,
        // since neither says anything about the content of the file.
        if (reachedEnd_ && code != AVERROR_EXIT && code != AVERROR(ENOMEM)) return AudioDecodeError{kNoAudioText};
        return AudioDecodeError{errorText(code)};
    }

private:
    explicit Input(ReadInterrupt interrupt) : interrupt_(std::move(interrupt)) {}

    // An empty interrupt never stops anything; readTags opens its file that way.
    static int interrupted(void* opaque) {
        const auto* input = static_cast<const Input*>(opaque);
        return input->interrupt_ && input->interrupt_() ? 1 : 0;
    }

    static int readPacket(void* opaque, std::uint8_t* buffer, int size) {
        auto* input = static_cast<Input*>(opaque);
        // Only a read broken off by a signal goes round again, and it asks the interrupt once more
        // before retrying.
        for (;;) {
            if (interrupted(opaque) != 0) return AVERROR_EXIT;
            const ssize_t n = ::read(input->fd_, buffer, static_cast<std::size_t>(size));
            if (n > 0) return static_cast<int>(n);
            if (n == 0) {
                // Set once and not cleared by a later seek, so it tells whether the end was ever
                // met, not where the descriptor stands now.
                input->reachedEnd_ = true;
                // FFmpeg expects this code at the end of the data, not a count of 0.
                return AVERROR_EOF;
            }
            if (errno != EINTR) return AVERROR(errno);
        }
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        const auto* input = static_cast<const Input*>(opaque);
        // With this flag FFmpeg asks for the size of the file and expects the position to stay
        // where it is.
        if ((whence & AVSEEK_SIZE) != 0) {
            struct stat status {};
            return ::fstat(input->fd_, &status) == 0 ? static_cast<std::int64_t>(status.st_size) : AVERROR(errno);
        }
        // AVSEEK_FORCE is a flag of FFmpeg's own that lseek would refuse, so it is masked off to
        // leave the plain SEEK_ value.
        const off_t at = ::lseek(input->fd_, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : static_cast<std::int64_t>(at);
    }

    ReadInterrupt interrupt_;
    int fd_ = -1;
    bool reachedEnd_ = false;
    AVIOContext* io_ = nullptr;
    AVFormatContext* context_ = nullptr;
};

std::optional<std::string> tagValue(const AVDictionary* dictionary, const char* key) {
    // Without flags the whole key must match, ignoring case, and the first match is returned.
    const AVDictionaryEntry* entry = av_dict_get(dictionary, key, nullptr, 0);
    if (entry == nullptr || entry->value == nullptr) return std::nullopt;
    return tagTextAsUtf8(entry->value);
}

// Decodes one stream on demand. At most one frame is held at a time: frameReady_ says whether it
// is usable and frameOffset_ how much of it is spent. At the end of the file draining_ comes
// first, while the codec gives up what it has buffered, and finished_ follows when nothing is
// left.
class FFmpegAudioFileReader final : public AudioFileReader {
public:
    // The free functions accept null, so a reader whose prepare() failed early is released the
    // same way. input_ is destroyed after this body, so the codec goes before the demuxer.
    ~FFmpegAudioFileReader() override {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&codec_);
    }

    static platform::Result<std::unique_ptr<AudioFileReader>, AudioDecodeError> open(
        const std::filesystem::path& path, ReadInterrupt interrupt) {
        auto input = Input::open(path, std::move(interrupt));
        if (!input) return platform::fail(input.error());
        std::unique_ptr<FFmpegAudioFileReader> reader(new FFmpegAudioFileReader(std::move(input).value()));
        // The reader is handed out only after prepare() succeeds; on failure it is destroyed here
        // along with its Input.
        if (auto prepared = reader->prepare(); !prepared) return platform::fail(prepared.error());
        return std::unique_ptr<AudioFileReader>(std::move(reader));
    }

    const AudioFormat& format() const noexcept override { return format_; }

    // The view points into frame_ and is not a copy, so it must be used up before the next call,
    // which may release that frame. A view does not span two frames: with 1152 samples decoded and
    // 500 asked for, three calls give 500, 500 and 152.
    platform::Result<PCMBufferView, AudioDecodeError> read(std::size_t maxFrames) override {
        // A request for zero frames is raised to one, so that each call moves forward.
        maxFrames = std::max<std::size_t>(maxFrames, 1);
        if (!frameReady_ || frameOffset_ >= static_cast<std::size_t>(frame_->nb_samples)) {
            if (auto next = nextFrame(); !next) return platform::fail(next.error());
            // A successful nextFrame() without a ready frame means the end of the stream; the view
            // then carries only the format.
            if (!frameReady_) {
                PCMBufferView end;
                end.format = format_;
                return end;
            }
        }
        const std::size_t available = static_cast<std::size_t>(frame_->nb_samples) - frameOffset_;
        const std::size_t count = std::min(available, maxFrames);
        PCMBufferView view;
        view.format = frameFormat_;
        view.frameCount = count;
        const std::size_t sampleBytes = bytesPerSample(frameFormat_.sampleFormat);
        if (frameFormat_.interleaved) {
            // The offset counts sample frames, so packed data is scaled by the channels too: 500
            // frames of int16 stereo are 500 * 2 * 2 = 2000 bytes.
            view.planes[0] = frame_->extended_data[0] + frameOffset_ * sampleBytes * frameFormat_.channels;
        } else {
            for (std::uint32_t c = 0; c < frameFormat_.channels; ++c) {
                // Each plane holds one channel, so its offset has no channel factor. extended_data
                // is used because it reaches every plane, while data stops at eight; takeFrame()
                // has already kept the channels within kMaxPlanes.
                view.planes[c] = frame_->extended_data[c] + frameOffset_ * sampleBytes;
            }
        }
        frameOffset_ += count;
        return view;
    }

private:
    explicit FFmpegAudioFileReader(std::unique_ptr<Input> input) : input_(std::move(input)) {}

    DecodeStatus prepare() {
        const AVCodec* decoder = nullptr;
        // Gives the index of the stream or a negative error, and picks the decoder along with it.
        stream_ = av_find_best_stream(input_->context(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (stream_ < 0) {
            if (stream_ == AVERROR_DECODER_NOT_FOUND) {
                return platform::fail(AudioDecodeError{"no decoder for the audio stream"});
            }
            return platform::fail(AudioDecodeError{input_->reachedEnd() ? kNoAudioText : "no audio stream"});
        }
        codec_ = avcodec_alloc_context3(decoder);
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        if (codec_ == nullptr || packet_ == nullptr || frame_ == nullptr) {
            return platform::fail(AudioDecodeError{errorText(AVERROR(ENOMEM))});
        }
        // The codec needs the stream's parameters, such as its setup data, before avcodec_open2.
        if (const int copied = avcodec_parameters_to_context(codec_, input_->context()->streams[stream_]->codecpar); copied < 0) {
            return platform::fail(AudioDecodeError{errorText(copied)});
        }
        if (const int opened = avcodec_open2(codec_, decoder, nullptr); opened < 0) {
            return platform::fail(AudioDecodeError{errorText(opened)});
        }
        format_.sampleRate = codec_->sample_rate;
        format_.channels = static_cast<std::uint32_t>(std::max(codec_->ch_layout.nb_channels, 0));
        format_.channelMask = channelMaskOf(codec_->ch_layout, codec_->ch_layout.nb_channels);
        if (auto rate = checkRate(format_.sampleRate); !rate) return rate;
        // An unreadable or still unknown format is not an error yet; takeFrame() decides from the
        // format of the real frame.
        if (auto described = sampleFormatOf(codec_->sample_fmt)) {
            format_.sampleFormat = described->first;
            format_.interleaved = described->second;
        }
        // Decoding the first frame settles the format for decoders that only learn it from
        // the stream, and turns a file whose every packet is damaged into an open error.
        if (auto next = nextFrame(); !next) return next;
        // What the frame says replaces what the codec announced. The frame stays current, so the
        // first read() returns it and no audio is lost. A stream without frames keeps the
        // announced format.
        if (frameReady_) format_ = frameFormat_;
        return {};
    }

    // Makes the next decoded frame current (frameReady_), or leaves frameReady_ false at the
    // end of the stream. Damaged packets are skipped up to the limit.
    DecodeStatus nextFrame() {
        // The old frame is given up before anything can fail, so an error leaves no stale frame
        // marked ready. Releasing it ends the life of the views read() gave out.
        frameReady_ = false;
        frameOffset_ = 0;
        av_frame_unref(frame_);
        while (!finished_) {
            // Frames are asked for before packets are fed, since one packet can yield several
            // frames and the codec must be emptied before it takes more.
            const int received = avcodec_receive_frame(codec_, frame_);
            if (received == 0) {
                if (frame_->nb_samples <= 0) {
                    // An empty frame would give read() nothing to hand out, so it is dropped and
                    // the next one is fetched.
                    av_frame_unref(frame_);
                    continue;
                }
                return takeFrame();
            }
            if (received == AVERROR_EOF) {
                finished_ = true;
                break;
            }
            if (received != AVERROR(EAGAIN)) {
                // A rejected frame is counted and decoding goes on; the limit on errors in a row
                // keeps this loop from running forever.
                if (auto counted = countDecodeError(received); !counted) return counted;
                continue;
            }
            if (auto fed = feedPacket(); !fed) return fed;
        }
        return {};
    }

    // Checks the frame just received and makes it current. The format is worked out afresh for
    // each frame, because rate, layout or sample type can change within a stream. The fields are
    // set only after all checks pass, so a refused frame is not marked ready.
    DecodeStatus takeFrame() {
        const auto described = sampleFormatOf(frame_->format);
        if (!described) return platform::fail(AudioDecodeError{unsupportedFormatText(frame_->format)});
        AudioFormat format;
        // A frame may leave its rate or layout unset; the codec's values then stand in.
        format.sampleRate = frame_->sample_rate > 0 ? frame_->sample_rate : codec_->sample_rate;
        const AVChannelLayout& layout = frame_->ch_layout.nb_channels > 0 ? frame_->ch_layout : codec_->ch_layout;
        const int channels = layout.nb_channels;
        if (channels <= 0 || format.sampleRate <= 0) {
            return platform::fail(AudioDecodeError{"audio frame without a layout"});
        }
        if (auto rate = checkRate(format.sampleRate); !rate) return rate;
        format.channels = static_cast<std::uint32_t>(channels);
        format.channelMask = channelMaskOf(layout, channels);
        format.sampleFormat = described->first;
        format.interleaved = described->second;
        // Only planar data is limited here, as it needs one plane pointer per channel; packed data
        // uses plane 0 whatever the count.
        if (!format.interleaved && format.channels > kMaxPlanes) {
            return platform::fail(AudioDecodeError{"too many channels (" + std::to_string(channels) + ")"});
        }
        frameFormat_ = format;
        frameReady_ = true;
        // One good frame starts the count anew, so damage scattered over a long file does not add
        // up to a failure.
        consecutiveErrors_ = 0;
        return {};
    }

    DecodeStatus countDecodeError(int code) {
        // The count is raised before the test: 64 errors in a row are tolerated and the 65th fails
        // with its own text.
        if (++consecutiveErrors_ > kMaxConsecutiveDecodeErrors) {
            return platform::fail(AudioDecodeError{errorText(code)});
        }
        return {};
    }

    // Sends the next packet of our stream to the decoder, or the end-of-stream marker.
    DecodeStatus feedPacket() {
        if (draining_) {
            // The decoder has been told the stream ended yet asks for more: nothing is left.
            finished_ = true;
            return {};
        }
        for (;;) {
            const int read = av_read_frame(input_->context(), packet_);
            if (read == AVERROR_EOF) {
                draining_ = true;
                // A null packet tells the codec that the input is over. It may still hold frames,
                // so nextFrame() goes on receiving; finished_ is set here only when the codec
                // refuses the marker.
                const int sent = avcodec_send_packet(codec_, nullptr);
                if (sent < 0 && sent != AVERROR_EOF) finished_ = true;
                return {};
            }
            // Damage found by the demuxer shares the counter with damage found by the codec, so a
            // mix of both also meets the limit.
            if (read == AVERROR_INVALIDDATA) {
                if (auto counted = countDecodeError(read); !counted) return counted;
                continue;
            }
            // Other failures end the read at once, among them the exit code readPacket() returns
            // when the interrupt asks to stop.
            if (read < 0) return platform::fail(AudioDecodeError{errorText(read)});
            if (packet_->stream_index != stream_) {
                // Packets of other streams, such as cover art, must be released before the next
                // read reuses the packet.
                av_packet_unref(packet_);
                continue;
            }
            const int sent = avcodec_send_packet(codec_, packet_);
            // Released before the result is looked at, so both outcomes free it; the codec keeps
            // its own reference to data it still needs.
            av_packet_unref(packet_);
            if (sent < 0 && sent != AVERROR(EAGAIN)) return countDecodeError(sent);
            return {};
        }
    }

    std::unique_ptr<Input> input_;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int stream_ = -1;
    // Settled by prepare() and not changed afterwards, while frameFormat_ follows the current
    // frame and may come to differ from it.
    AudioFormat format_{};
    AudioFormat frameFormat_{};
    bool frameReady_ = false;
    std::size_t frameOffset_ = 0;  // sample frames of frame_ already handed out
    bool draining_ = false;
    bool finished_ = false;
    int consecutiveErrors_ = 0;
};

class FFmpegAudioFileDecoder final : public AudioFileDecoder {
public:
    // FFmpeg's log level is one setting for the whole process, so this applies to its other users
    // as well.
    FFmpegAudioFileDecoder() { av_log_set_level(AV_LOG_ERROR); }

    platform::Result<std::unique_ptr<AudioFileReader>, AudioDecodeError> open(
        const std::filesystem::path& path, ReadInterrupt interrupt) const override {
        return FFmpegAudioFileReader::open(path, std::move(interrupt));
    }

    // Only the demuxer is opened, with no codec, so tags can be read from a file whose audio has
    // no decoder here. No interrupt is passed, so a caller cannot stop it early.
    platform::Result<AudioFileTags, AudioDecodeError> readTags(const std::filesystem::path& path) const override {
        auto opened = Input::open(path, {});
        if (!opened) return platform::fail(opened.error());
        AVFormatContext* format = (*opened)->context();
        const int best = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        // A file without an audio stream still gives its container's tags; only the fallback to
        // the stream is left out.
        const AVStream* stream = best >= 0 ? format->streams[best] : nullptr;

        auto lookup = [&](const char* key) -> std::optional<std::string> {
            if (auto value = tagValue(format->metadata, key)) return value;
            if (stream != nullptr) return tagValue(stream->metadata, key);
            return std::nullopt;
        };
        AudioFileTags tags;
        tags.title = lookup("title");
        tags.artist = lookup("artist");
        if (format->duration != AV_NOPTS_VALUE && format->duration >= 0) {
            // The container's duration is in microseconds and the divisor comes to 1000, so
            // 183500999 gives 183500 ms, with the rest cut off.
            tags.durationMs = static_cast<std::uint64_t>(format->duration) / (AV_TIME_BASE / 1000);
        } else if (stream != nullptr && stream->duration != AV_NOPTS_VALUE && stream->duration >= 0) {
            // Stream durations count in the stream's own time base: 441000 ticks of 1/44100 s
            // become 10000 ms.
            const std::int64_t ms = av_rescale_q(stream->duration, stream->time_base, AVRational{1, 1000});
            // Rescaling reports overflow as a negative number, and the duration is then left
            // unset.
            if (ms >= 0) tags.durationMs = static_cast<std::uint64_t>(ms);
        }
        return tags;
    }
};

}  // namespace

const AudioFileDecoder& ffmpegAudioFileDecoder() noexcept {
    // Built once, on the first call, even when several threads arrive together; that is also when
    // the log level is set.
    static const FFmpegAudioFileDecoder decoder;
    return decoder;
}

}  // namespace velvane::audio
