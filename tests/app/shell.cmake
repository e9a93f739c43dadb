# The window's rules without a toolkit: the role moves, the way out and window layout, the
# window sizer's decisions and stored frames, the About texts, the start-up rules, the capture
# banner's rules and the host window's party texts.
velvane_test(app_shell_rules_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/role_flow_test.cpp ${CMAKE_CURRENT_LIST_DIR}/window_sizer_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/about_text_test.cpp ${CMAKE_CURRENT_LIST_DIR}/startup_rules_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/capture_banner_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/host_view_text_test.cpp
  DEPS velvane::app_core
  LABELS core)
# The live dashboard without a toolkit: the header's texts and name-clash rule, each channel
# column's look and texts from published state.
velvane_test(app_dashboard_rules_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dashboard_rules_test.cpp ${CMAKE_CURRENT_LIST_DIR}/channel_column_test.cpp
  DEPS velvane::app_core
  LABELS core)
# The details pane, the Settings window and the superlatives sheet without a toolkit: the
# party-log lines, the labels, the guest table's cells, the party name's cleaning, the sync
# role and the sheet's subtitles, colours and rows.
velvane_test(app_details_settings_rules_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/details_settings_rules_test.cpp
  DEPS velvane::app_core
  LABELS core)
# The dashboard's details row, monitor strip and request panels without a toolkit: the SYNC
# card's summary, colours and warning, the weak-connection rows, the reaction tiles, the
# monitor's channels and the request rows.
velvane_test(app_details_rules_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/details_rules_test.cpp
  DEPS velvane::app_core
  LABELS core)
# The host's channel page without a toolkit: caption cleaning, status line, monitor texts,
# circles, crowd and the resync pause.
velvane_test(app_channel_page_rules_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/channel_page_rules_test.cpp
  DEPS velvane::app_core
  LABELS core)
# The bound on ending the application, in child processes.
velvane_test(app_exit_deadline_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/exit_deadline_test.cpp
  DEPS velvane::app_core
  LABELS core)
# The party log's save panel without a toolkit: the folder it opens in, the name it suggests,
# the file a typed name stands for, the replace question.
velvane_test(app_party_log_save_rules_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/party_log_save_rules_test.cpp
  DEPS velvane::app_core
  LABELS core)
