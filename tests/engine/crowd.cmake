# Host engine (crowd): tests added by that part of the engine.
# Crowd Queue messages, song requests and captions on a whole party with scripted guests on
# loopback (virtual time), and the test tracks, chosen file and music folder.
velvane_test(engine_crowd_queue_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/crowd_queue_test.cpp
  DEPS velvane::engine velvane_audio_testing
  LABELS core)
velvane_test(engine_crowd_requests_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/crowd_requests_test.cpp
  DEPS velvane::engine
  LABELS core)
velvane_test(engine_crowd_tracks_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/crowd_tracks_test.cpp
  DEPS velvane::engine
  LABELS core)
velvane_test(engine_crowd_threads_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/crowd_threads_test.cpp
  DEPS velvane::engine
  LABELS core threads)
