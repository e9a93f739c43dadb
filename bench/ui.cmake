# The window at rest and at work: UI-thread CPU idle on the role chooser, the live dashboard of a
# busy party and of an idle one, with frame times, and the setup page's typing (frame time per
# keystroke), the details pane's guest table republished with 200 and 10,000 guests, and the
# main window of a live party with three channels streaming and no phones (ui window). Built
# only with the application (scripts/bench ui turns it on for the benchmarks' build).
if(TARGET velvane_app_ui)
  add_executable(ui ${CMAKE_CURRENT_LIST_DIR}/ui_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/ui_live_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ui_setup_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ui_details_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ui_details_pane_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ui_channel_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ui_dj_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ui_window_bench.cpp
    ${PROJECT_SOURCE_DIR}/tests/app/channel_page/helpers/channel_page_states.cpp
    ${PROJECT_SOURCE_DIR}/tests/app/helpers/hostile_names.cpp
    ${PROJECT_SOURCE_DIR}/tests/app/helpers/dashboard_states.cpp
    ${PROJECT_SOURCE_DIR}/tests/app/dj_page/helpers/dj_page_states.cpp
    ${PROJECT_SOURCE_DIR}/tests/app/details_row/helpers/details_row_states.cpp
    ${PROJECT_SOURCE_DIR}/tests/ui/helpers/offscreen_render.cpp)
  target_include_directories(ui PRIVATE ${PROJECT_SOURCE_DIR}/VelvaneHost ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(ui PRIVATE velvane::app_ui velvane::app_models velvane::dj_page velvane::audio_core)
endif()
