# The host network core: sockets and addresses, fan-out, listener and peers, tables, sends and
# the inbound dispatcher. "threads" marks the tests the thread-sanitizer pass runs.
foreach(unit socket_address udp_socket audio_fanout core_listener core_tables core_threads)
  velvane_test(${unit}_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/${unit}_test.cpp
    DEPS velvane::network
    LABELS core threads)
endforeach()
