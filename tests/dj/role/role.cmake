# The DJ role: the clock sync estimator, the DJ link on loopback, the frame hop, the rules, the
# engine (one file per area) and its system environment, and discovery. "threads" marks the tests the
# thread-sanitizer pass runs.
velvane_test(dj_clock_sync_estimator_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/clock_sync_estimator_test.cpp
  DEPS velvane::dj_role
  LABELS core)
velvane_test(dj_guest_network_link_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/guest_network_link_test.cpp
  DEPS velvane::dj_role
  LABELS core threads)
# It counts allocations with its own global operator new, so it is linked alone.
velvane_test(dj_frame_hop_test OWN_EXECUTABLE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dj_frame_hop_test.cpp
  DEPS velvane::dj_role
  LABELS core threads)
velvane_test(dj_rules_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dj_rules_test.cpp
  DEPS velvane::dj_role
  LABELS core)
velvane_test(dj_capture_control_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dj_capture_control_test.cpp
  DEPS velvane::dj_role
  LABELS core)
velvane_test(dj_role_machine_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dj_role_machine_test.cpp
  DEPS velvane::dj_role
  LABELS core)
velvane_test(dj_engine_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/helpers/dj_engine_harness.cpp ${CMAKE_CURRENT_LIST_DIR}/dj_connection_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dj_discovery_test.cpp ${CMAKE_CURRENT_LIST_DIR}/dj_link_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dj_seat_holder_test.cpp ${CMAKE_CURRENT_LIST_DIR}/dj_sending_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dj_crowd_desk_test.cpp ${CMAKE_CURRENT_LIST_DIR}/dj_engine_host_restart_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dj_engine_role_test.cpp ${CMAKE_CURRENT_LIST_DIR}/dj_link_session_check_test.cpp
  DEPS velvane::dj_role
  LABELS core threads)
velvane_test(dj_engine_core_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dj_engine_core_test.cpp
  DEPS velvane::dj_role
  LABELS core)
velvane_test(dj_intake_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dj_intake_test.cpp
  DEPS velvane::dj_role
  LABELS core)
velvane_test(dj_engine_avahi_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/helpers/dj_engine_harness.cpp ${CMAKE_CURRENT_LIST_DIR}/dj_engine_avahi_test.cpp
  DEPS velvane::dj_role
  LABELS avahi)
velvane_test(dj_engine_teardown_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dj_engine_teardown_test.cpp
  DEPS velvane::dj_role
  LABELS core threads)
velvane_test(dj_system_environment_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dj_system_environment_test.cpp
  DEPS velvane::dj_role velvane_audio_testing
  LABELS core threads)
velvane_test(dj_dns_sd_party_discovery_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dns_sd_party_discovery_test.cpp
  DEPS velvane::dj_role
  LABELS core)
