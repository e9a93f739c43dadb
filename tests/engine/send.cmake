# Host engine (send): the per-frame send path on the real engine and network core, and a
# channel's timeline alone. "threads" marks the test the thread-sanitizer pass runs.
velvane_test(engine_send_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/send_path_test.cpp ${CMAKE_CURRENT_LIST_DIR}/channel_timeline_test.cpp
  DEPS velvane::engine
  LABELS core)
velvane_test(engine_send_threads_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/send_threads_test.cpp
  DEPS velvane::engine
  LABELS core threads)
