# Serial task queues and thread priorities. "threads" marks tests that CI also runs under
# ThreadSanitizer.
velvane_test(platform_queue_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/task_queue_conformance_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/helpers/task_queue_conformance.cpp
    ${CMAKE_CURRENT_LIST_DIR}/virtual_time_loop_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/thread_queue_test.cpp
  DEPS velvane::platform
  LABELS core threads)

# Forks children that give up CAP_SYS_NICE and start a private dbus-daemon: its own binary,
# so the process is single-threaded when it forks.
velvane_test(platform_priority_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/thread_priority_test.cpp
  DEPS velvane::platform PkgConfig::DBUS
  LABELS core)
