# The window models over fixtures (GoogleTest with a QCoreApplication; no display needed): the
# host and DJ models' NOTIFYs, turns and operations, the keyed lists, and the display text.
velvane_test(app_models_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/models_test.cpp ${CMAKE_CURRENT_LIST_DIR}/display_text_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/dj_model_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/helpers/hostile_names.cpp
  DEPS velvane::app_models velvane::dj_page velvane::app
  LABELS ui)
# The DJ page's rules without a toolkit: tones, faces, the link pill, gain, cards, reactions,
# the resync-everyone pause and the sync-tools dispatch.
velvane_test(app_dj_page_rules_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dj_page_rules_test.cpp
  DEPS velvane::dj_page
  LABELS core)
# The details pane's party-log export with the save panel scripted, into temporary folders; the
# guest table's changed cells and the superlatives' computing.
velvane_test(app_details_export_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/details_export_test.cpp ${CMAKE_CURRENT_LIST_DIR}/details_models_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/helpers/dashboard_states.cpp
  DEPS velvane::app_models velvane::dj_page velvane::app
  LABELS ui)
target_include_directories(app_details_export_test INTERFACE $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(app_details_export_test INTERFACE $<LINK_ONLY:Qt6::Test>)
# The dashboard's details sub-model: the tiles' row signals and cap, what a publication touches,
# the operations.
velvane_test(app_details_model_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/details_model_test.cpp ${CMAKE_CURRENT_LIST_DIR}/helpers/details_states.cpp
          ${CMAKE_CURRENT_LIST_DIR}/helpers/dashboard_states.cpp
  DEPS velvane::app_models velvane::app
  LABELS ui)
target_include_directories(app_details_model_test INTERFACE $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(app_details_model_test INTERFACE $<LINK_ONLY:Qt6::Test>)
# Qt Test (signal spies, the model tester) without its usage requirements: they define
# QT_TESTCASE_BUILDDIR per folder, which would disagree with the folder's precompiled header.
target_include_directories(app_models_test INTERFACE $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(app_models_test INTERFACE $<LINK_ONLY:Qt6::Test>)
# Qt wants position-independent code: the folder's own precompiled header is built with the
# units' Qt settings.
velvane_test_precompile(app/helpers/model_fixtures.h)
# The host's channel page model over fixtures: rows in place, values of the focused channel,
# the resync pause on a virtual-time host clock, and the operations.
velvane_test(app_channel_page_model_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/channel_page_model_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/helpers/channel_page_states.cpp ${CMAKE_CURRENT_LIST_DIR}/helpers/hostile_names.cpp
  DEPS velvane::app_models velvane::app velvane::engine
  LABELS ui)
target_include_directories(app_channel_page_model_test INTERFACE $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(app_channel_page_model_test INTERFACE $<LINK_ONLY:Qt6::Test>)
