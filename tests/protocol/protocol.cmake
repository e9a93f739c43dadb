# Wire protocol and shared model.
set(_protocol_tests ${CMAKE_CURRENT_LIST_DIR})
velvane_test(protocol_text_rules_test
  SOURCES ${_protocol_tests}/text_rules_test.cpp
  DEPS velvane::protocol
  LABELS core)
