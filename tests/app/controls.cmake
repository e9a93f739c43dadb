# The channel controls over a real host engine on loopback (virtual time): the window's model
# through the engine port and the controls' bridge answering its panels; and the model's
# controls revision and level meters over published state.
velvane_test(app_controls_engine_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/controls_engine_test.cpp ${CMAKE_CURRENT_LIST_DIR}/controls_model_test.cpp
  DEPS velvane::panels velvane::app_models velvane::app velvane::dj_page velvane::engine velvane_audio_testing
  LABELS ui)
# The dashboard's details sub-model over a real host engine on loopback (virtual time): DJ
# approval onto a button's channel and kicks, copied diagnostics, the monitor's buttons.
velvane_test(app_details_engine_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/details_engine_test.cpp
  DEPS velvane::app_models velvane::app velvane::engine velvane_audio_testing
  LABELS ui)
