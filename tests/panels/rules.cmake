# The panels' rules without a toolkit: texts, tables and figures.
velvane_test(panels_rules_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/join_steps_test.cpp
  DEPS velvane::panels_core
  LABELS core)
# The channel controls: level bars, bubble frames, the skip badge, the source menu, the start
# chooser, the open panels, the routines that carry out a pick, where popovers open and the open panels' paths.
velvane_test(panels_channel_controls_rules_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/channel_controls_rules_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/bubble_frame_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/popover_placement_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/open_panel_rules_test.cpp
  DEPS velvane::panels_core
  LABELS core)
velvane_test(panels_join_text_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/join_panel_text_test.cpp ${CMAKE_CURRENT_LIST_DIR}/link_panel_text_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/copy_flash_test.cpp ${CMAKE_CURRENT_LIST_DIR}/readable_ink_test.cpp
  DEPS velvane::panels_core
  LABELS core)
velvane_test(panels_qr_code_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/qr_code_test.cpp
  DEPS velvane::panels_core
  LABELS core)
# The sync tools' sections and rows, the headphone monitor buttons' texts, and keyboard focus
# (scrolling the focused control into view, the focus ring's colour).
velvane_test(panels_window_tools_rules_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sync_tools_rows_test.cpp ${CMAKE_CURRENT_LIST_DIR}/monitor_texts_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/focus_rules_test.cpp
  DEPS velvane::panels_core
  LABELS core)
# The listener views: attendance circles, the listen dot, the listener grid and guest cards.
velvane_test(panels_listener_rules_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/listener_rules_test.cpp
  DEPS velvane::panels_core
  LABELS core)
