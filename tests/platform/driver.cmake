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
