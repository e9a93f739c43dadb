# Clock, paths, the system log, this computer's name and the stored settings. "threads": also run under ThreadSanitizer.
velvane_test(platform_user_defaults_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/user_defaults_test.cpp
  DEPS velvane::platform
  LABELS core threads)

velvane_test(platform_services_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/clock_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/paths_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/host_name_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/system_log_test.cpp
  DEPS velvane::platform
  LABELS core threads)
