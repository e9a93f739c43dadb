# Host engine (seats): tests added by that part of the engine.
# Remote DJ seats: the operations and handlers on virtual time, the relay and channel info on
# their own, whole flows with a scripted DJ and guests on loopback, and a race of relayed
# frames against seat changes on real threads ("threads": the thread-sanitizer pass).
velvane_test(engine_seats_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/seats_ops_test.cpp ${CMAKE_CURRENT_LIST_DIR}/seats_relay_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/seats_loopback_test.cpp ${CMAKE_CURRENT_LIST_DIR}/seats_day_log_test.cpp
  DEPS velvane::engine
  LABELS core)
velvane_test(engine_seats_threads_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/seats_threads_test.cpp
  DEPS velvane::engine
  LABELS core threads)
