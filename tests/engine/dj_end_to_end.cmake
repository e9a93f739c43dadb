# A host engine and a DJ engine in one process on loopback: discovery, the request, approval,
# the DJ's tone reaching a guest, pause and resume, and the seat back after a reconnect.
velvane_test(engine_dj_end_to_end_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dj_end_to_end_test.cpp
  DEPS velvane::engine velvane::dj_role
  LABELS core threads)
