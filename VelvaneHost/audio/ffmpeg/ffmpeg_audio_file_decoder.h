#pragma once
// The AudioFileDecoder over FFmpeg (libavformat and libavcodec): every format a music folder
// holds (MP3, AAC/M4A, FLAC, WAV, AIFF, Ogg Vorbis/Opus). The reader hands out the decoder's
// frames as they come (MP3 and AAC as planar float, FLAC and WAV as int16 or int32), cut to
// the size asked for.
//
// A packet the decoder rejects is skipped, as players do with a damaged stretch of a file;
// a file whose packets are all rejected (more than kMaxConsecutiveDecodeErrors in a row)
// fails with the decoder's error. Tags are looked up on the container and then on the audio
// stream (Ogg keeps them on the stream), keys compared without case.
//
// Files are read through the decoder's own reads of a descriptor it checked to be a regular
// file; every read, and FFmpeg's own waits, ask the caller's ReadInterrupt first, so that a
// source's stop ends a read stalled on a slow mount at the next read.
//
// The first use lowers FFmpeg's own logging to errors only: its per-file warnings ("Could
// not update timestamps for skipped samples" and the like) are not worth the log.

#include "audio/sources/audio_file_decoder.h"

namespace velvane::audio {

inline constexpr int kMaxConsecutiveDecodeErrors = 64;

// The process-wide FFmpeg decoder (stateless, thread-safe).
[[nodiscard]] const AudioFileDecoder& ffmpegAudioFileDecoder() noexcept;

}  // namespace velvane::audio
