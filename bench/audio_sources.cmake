# Audio sources: decode-and-convert cost per 20 ms frame, and the time from start() to the
# first frame.
velvane_bench(audio_sources_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_sources_bench.cpp
  DEPS velvane::audio_sources velvane::audio_ffmpeg velvane::audio_file_encoder)
