# Remote DJ core: the host's DJ hub and relay timeline, the start-a-channel chooser, the clock
# sync estimator, and the DJ link on loopback. "threads" marks the tests the thread-sanitizer
# pass runs.
foreach(unit host_dj_hub relay_timeline start_channel_chooser clock_sync_estimator)
  velvane_test(dj_${unit}_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/${unit}_test.cpp
    DEPS velvane::dj
    LABELS core)
endforeach()
velvane_test(dj_guest_network_link_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/guest_network_link_test.cpp
  DEPS velvane::dj
  LABELS core threads)
# It counts allocations with its own global operator new, so it is linked alone.
velvane_test(dj_frame_hop_test OWN_EXECUTABLE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dj_frame_hop_test.cpp
  DEPS velvane::dj
  LABELS core threads)
velvane_test(dj_rules_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dj_rules_test.cpp
  DEPS velvane::dj
  LABELS core)
velvane_test(dj_engine_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dj_engine_harness.cpp ${CMAKE_CURRENT_LIST_DIR}/dj_engine_connect_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dj_engine_stream_test.cpp ${CMAKE_CURRENT_LIST_DIR}/dj_engine_intake_test.cpp
  DEPS velvane::dj
  LABELS core threads)
velvane_test(dj_engine_avahi_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dj_engine_harness.cpp ${CMAKE_CURRENT_LIST_DIR}/dj_engine_avahi_test.cpp
  DEPS velvane::dj
  LABELS avahi)
velvane_test(dj_system_environment_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dj_system_environment_test.cpp
  DEPS velvane::dj velvane_audio_testing
  LABELS core threads)
velvane_test(dj_dns_sd_party_discovery_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dns_sd_party_discovery_test.cpp
  DEPS velvane::dj
  LABELS core)
