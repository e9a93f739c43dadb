#pragma once
// Reading audio files: the interface the file sources decode through, so that their logic can
// be tested with a scripted decoder. The real one is FFmpeg's (ffmpeg_audio_file_decoder.h).
//
// A reader hands out the decoder's own frames (native rate, channel count and sample format);
// turning them into 48 kHz stereo PCM16 is the caller's job (PCM16Converter).
//
// Errors are values carrying the decoder's own text, for example "No such file or directory"
// or "Invalid data found when processing input", or ours (kEmptyFileText, kNotAFileText,
// kNoAudioText, the sample-rate range); nothing here throws on a bad file. A file read to its
// end without any audio found in it (a file of a few bytes, text with an audio file's name)
// holds no audio: kNoAudioText, rather than whatever the demuxer that gave up on it says.
//
// Only regular files are read: a named pipe, device or folder is refused before anything
// waits on it. Audio whose sample rate lies outside kMinSourceSampleRate to
// kMaxSourceSampleRate (audio_format.h) is refused as unreadable: converting it would either
// multiply the data without bound or leave nearly nothing.

#include "audio/core/audio_format.h"
#include "audio/core/pcm_buffer.h"
#include "platform/status.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velvane::audio {

// Why a file could not be opened or read, in the decoder's words.
struct AudioDecodeError {
    std::string message;
};

inline constexpr const char* kEmptyFileText = "the file is empty";
inline constexpr const char* kNotAFileText = "not a regular file";
inline constexpr const char* kNoAudioText = "the file holds no audio";

// Asked by a reader while it waits on the file system; true ends the wait, and the open or
// read fails. Called on the reading thread; must be cheap and must not block. An empty
// function never interrupts.
using ReadInterrupt = std::function<bool()>;

// One open file, read from its start to its end. Used by one thread at a time.
class AudioFileReader {
public:
    virtual ~AudioFileReader() = default;

    // The format the first frames arrive in. Each read's view carries its own format, which a
    // stream may change midway (the converter then starts afresh).
    [[nodiscard]] virtual const AudioFormat& format() const noexcept = 0;

    // Up to maxFrames sample frames (maxFrames > 0). A view with frameCount 0 is the end of the
    // file. The view stays valid until the next read or the reader's destruction.
    [[nodiscard]] virtual platform::Result<PCMBufferView, AudioDecodeError> read(std::size_t maxFrames) = 0;
};

// What a file's tags and headers say about it. Texts are as stored (not trimmed).
struct AudioFileTags {
    std::optional<std::string> title;
    std::optional<std::string> artist;
    std::optional<std::uint64_t> durationMs;  // none when the container does not know it
};

// Opens files. Implementations are stateless and thread-safe: any thread may open files.
class AudioFileDecoder {
public:
    virtual ~AudioFileDecoder() = default;

    // A reader positioned at the first audio frame of the file's best audio stream. The reader
    // keeps interrupt and asks it during every later read as well.
    [[nodiscard]] virtual platform::Result<std::unique_ptr<AudioFileReader>, AudioDecodeError> open(
        const std::filesystem::path& path, ReadInterrupt interrupt) const = 0;

    // The file's tags and duration without decoding its audio; fails, as open() does, when the
    // file cannot be opened.
    // Tag text that is not valid UTF-8 (ID3v1, WAV INFO and AIFF NAME hold 8-bit text) is read
    // as Windows-1252, the code page such tags are written in, and handed out as UTF-8.
    [[nodiscard]] virtual platform::Result<AudioFileTags, AudioDecodeError> readTags(
        const std::filesystem::path& path) const = 0;
};

}  // namespace velvane::audio
