# The host's side of remote DJs: the seats and the channel timelines (one virtual-time loop,
# then real threads: "threads" marks the tests the thread-sanitizer pass runs), the channel
# timelines alone, the channel timeline alone and the start-a-channel chooser.
foreach(unit host_dj_seats host_dj_timelines dj_channel_timeline start_channel_chooser)
  velvane_test(dj_${unit}_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/${unit}_test.cpp
    DEPS velvane::dj_host
    LABELS core)
endforeach()
velvane_test(dj_host_dj_threads_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_dj_threads_test.cpp
  DEPS velvane::dj_host
  LABELS core threads)
