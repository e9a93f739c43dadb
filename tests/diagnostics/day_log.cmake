velvane_test(day_log_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/day_log_test.cpp
  DEPS velvane::diagnostics
  LABELS core threads)
velvane_test(diagnostics_log_escape_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/log_escape_test.cpp
  DEPS velvane::diagnostics
  LABELS core)
