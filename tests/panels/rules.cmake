# The panels' rules without a toolkit: texts, tables and figures.
velvane_test(panels_rules_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/join_steps_test.cpp
  DEPS velvane::panels_core
  LABELS core)
