# Remote DJ core: the host's re-timing cost per DJ frame, the clock-sync estimator's update and the
# DJ's song-request list.
velvane_bench(dj_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dj_bench.cpp
  DEPS velvane::dj)
# The DJ send path per captured frame: gain, spectrum, offset, Opus, send, and the whole step.
velvane_bench(dj_send_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dj_send_bench.cpp
  DEPS velvane::dj_role)
