# The panels' rules without a toolkit: texts, tables and figures.
velvane_test(panels_rules_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/join_steps_test.cpp
  DEPS velvane::panels_core
  LABELS core)
# The channel controls: level bars, bubble frames, the skip badge, the source menu, the start
# chooser, the open panels, and the routines that carry out a pick.
velvane_test(panels_channel_controls_rules_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/channel_controls_rules_test.cpp
  DEPS velvane::panels_core
  LABELS core)
# The channel controls over a real host engine on loopback (virtual time): the window's model
# through the engine port and the controls' bridge answering its panels; and the model's
# controls revision and level meters over published state.
velvane_test(panels_controls_engine_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/controls_engine_test.cpp ${CMAKE_CURRENT_LIST_DIR}/controls_model_test.cpp
  DEPS velvane::panels velvane::app_models velvane::app velvane::dj_page velvane::engine velvane_audio_testing
  LABELS ui)
velvane_test(panels_join_text_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/join_panel_text_test.cpp ${CMAKE_CURRENT_LIST_DIR}/link_panel_text_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/copy_flash_test.cpp
  DEPS velvane::panels_core
  LABELS core)
velvane_test(panels_qr_code_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/qr_code_test.cpp
  DEPS velvane::panels_core
  LABELS core)
