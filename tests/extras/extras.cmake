# Party extras.
set(_extras_tests ${CMAKE_CURRENT_LIST_DIR})
if(NOT TARGET velvane_extras_test_helpers)
  # Tagged WAV fixtures, shared by the tests and the benchmarks.
  add_library(velvane_extras_test_helpers STATIC ${_extras_tests}/helpers/tagged_wav.cpp)
  target_include_directories(velvane_extras_test_helpers PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/VelvaneHost)
endif()

velvane_test(extras_crowd_queue_test
  SOURCES ${_extras_tests}/crowd_queue_engine_test.cpp ${_extras_tests}/crowd_queue_snapshot_test.cpp
  DEPS velvane::extras
  LABELS core)
velvane_test(extras_library_test
  SOURCES ${_extras_tests}/local_folder_source_test.cpp
  DEPS velvane::extras velvane_extras_test_helpers
  LABELS core)
velvane_test(extras_reaction_hub_test
  SOURCES ${_extras_tests}/reaction_hub_test.cpp
  DEPS velvane::extras
  LABELS core)
velvane_test(extras_song_request_test
  SOURCES ${_extras_tests}/song_request_engine_test.cpp
  DEPS velvane::extras
  LABELS core)
velvane_test(extras_superlatives_test
  SOURCES ${_extras_tests}/party_superlatives_test.cpp ${_extras_tests}/party_log_export_test.cpp
          ${_extras_tests}/locale_collator_test.cpp
  DEPS velvane::extras
  LABELS core)
velvane_test(extras_threads_test
  SOURCES ${_extras_tests}/extras_threads_test.cpp
  DEPS velvane::extras
  LABELS core threads)
