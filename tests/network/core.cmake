# The host network core: sockets and addresses, fan-out, listener and peers, tables, sends and
# the inbound dispatcher. "threads" marks the tests the thread-sanitizer pass runs.
foreach(unit socket_address udp_socket audio_fanout core_listener core_tables core_threads core_dispatch core_join
             core_peer_trust core_lifecycle core_vanish)
  velvane_test(${unit}_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/${unit}_test.cpp
    DEPS velvane::network
    LABELS core threads)
endforeach()
# A flood of 100,000 forged datagrams; fast, but kept out of the thread-sanitizer pass.
velvane_test(hostile_input_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hostile_input_test.cpp
  DEPS velvane::network
  LABELS core)
# The fan-out behind a rate-limited link, in a network namespace the test makes itself (root).
velvane_test(fanout_overload_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fanout_overload_test.cpp
  DEPS velvane::network
  LABELS netns)
