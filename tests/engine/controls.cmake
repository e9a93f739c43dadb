# Host engine (controls): click mode, stream settings, the headphone monitor controls and the
# sync tools, their rules as tables and on a whole engine with scripted devices and guests.
velvane_test(engine_controls_rules_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/controls_rules_test.cpp
  DEPS velvane::engine
  LABELS core)
velvane_test(engine_controls_click_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/controls_click_test.cpp
  DEPS velvane::engine velvane_audio_testing
  LABELS core)
velvane_test(engine_controls_monitor_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/controls_monitor_test.cpp
  DEPS velvane::engine velvane_audio_testing
  LABELS core)
velvane_test(engine_controls_sync_tools_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/controls_sync_tools_test.cpp
  DEPS velvane::engine velvane_audio_testing
  LABELS core)
velvane_test(engine_controls_threads_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/controls_threads_test.cpp
  DEPS velvane::engine velvane_audio_testing
  LABELS core threads)
