# Audio core timings per 20 ms frame: Opus, rate conversion, spectrum, pacer jitter.
velvane_bench(audio_core_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_core_bench.cpp
  DEPS velvane::audio_core)
