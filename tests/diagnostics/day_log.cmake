velvane_test(day_log_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/day_log_test.cpp
  DEPS velvane::diagnostics
  LABELS core threads)
