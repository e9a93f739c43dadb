# The host engine: support values, test tracks, published state, the guest roster, and whole
# parties on virtual time with scripted guests on loopback. "threads" marks the tests the
# thread-sanitizer pass runs.
velvane_test(engine_values_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/support_values_test.cpp ${CMAKE_CURRENT_LIST_DIR}/test_track_registry_test.cpp
  DEPS velvane::engine
  LABELS core)
velvane_test(engine_state_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_state_test.cpp
  DEPS velvane::engine
  LABELS core)
velvane_test(engine_roster_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/guest_roster_test.cpp
  DEPS velvane::engine
  LABELS core)
velvane_test(engine_party_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/party_test.cpp
  DEPS velvane::engine
  LABELS core)
velvane_test(engine_loopback_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/party_loopback_test.cpp
  DEPS velvane::engine
  LABELS core)
velvane_test(engine_threads_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_threads_test.cpp
  DEPS velvane::engine
  LABELS core threads)
