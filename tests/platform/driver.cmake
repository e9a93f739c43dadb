# Test support for every subsystem's tests: the lockstep scheduler for paced threads and the
# one-clock driver that advances it together with the virtual-time queues; and its test.
add_library(velvane_platform_testing STATIC
  ${CMAKE_CURRENT_LIST_DIR}/helpers/lockstep_scheduler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/helpers/virtual_time_driver.cpp)
target_include_directories(velvane_platform_testing PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(velvane_platform_testing PUBLIC velvane::platform)

velvane_test(platform_virtual_time_driver_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/virtual_time_driver_test.cpp
  DEPS velvane_platform_testing
  LABELS core threads)
velvane_test(platform_queue_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/task_queue_conformance_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/helpers/task_queue_conformance.cpp
    ${CMAKE_CURRENT_LIST_DIR}/virtual_time_loop_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/thread_queue_test.cpp
  DEPS velvane::platform
  LABELS core threads)

velvane_test(platform_user_defaults_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/user_defaults_test.cpp
  DEPS velvane::platform
  LABELS core threads)

velvane_test(platform_services_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/clock_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/paths_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/system_log_test.cpp
  DEPS velvane::platform
  LABELS core threads)

velvane_test(platform_primitives_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/primitives_test.cpp
  DEPS velvane::platform
  LABELS core threads)
