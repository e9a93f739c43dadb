# Party extras: music-folder scan rate (files/s) on generated folders, search latency on
# 10,000 songs, reaction ingest and summary cost, Crowd Queue operations with 500 waiting.
if(NOT TARGET velvane_extras_test_helpers)
  # Tagged WAV fixtures, shared by the tests and the benchmarks.
  add_library(velvane_extras_test_helpers STATIC ${PROJECT_SOURCE_DIR}/tests/extras/helpers/tagged_wav.cpp)
  target_include_directories(velvane_extras_test_helpers PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/VelvaneHost)
endif()
velvane_bench(extras_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/extras_bench.cpp
  DEPS velvane::extras velvane_extras_test_helpers)
