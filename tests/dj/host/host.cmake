# The host's side of remote DJs: the DJ hub, the channel timeline and the start-a-channel
# chooser.
foreach(unit host_dj_hub dj_channel_timeline start_channel_chooser)
  velvane_test(dj_${unit}_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/${unit}_test.cpp
    DEPS velvane::dj_host
    LABELS core)
endforeach()
