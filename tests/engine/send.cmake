# Host engine (send): the per-frame send path on the real engine and network core, a channel's
# timeline alone, and a channel's source switches through the sources' frame gate. "threads"
# marks the test the thread-sanitizer pass runs.
velvane_test(engine_send_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/send_path_test.cpp ${CMAKE_CURRENT_LIST_DIR}/channel_timeline_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/send_switches_test.cpp
  DEPS velvane::engine
  LABELS core)
velvane_test(engine_send_threads_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/send_threads_test.cpp
  DEPS velvane::engine
  LABELS core threads)
# A stalled source of each kind on its own paced thread, in lockstep with the engine's queues on
# virtual time: its channel's grid, re-anchors and skips as the phones get them; and rapid
# source switches as two guests on loopback get them.
velvane_test(engine_send_stalls_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/send_stalls_test.cpp
  DEPS velvane::engine velvane_audio_testing
  LABELS core threads)
