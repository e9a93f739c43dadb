# The window at rest (UI-thread CPU over 20 s idle on the role chooser, and frame times) and the
# setup page's typing (frame time per keystroke). Built only with the application (scripts/bench
# ui turns it on for the benchmarks' build).
if(TARGET velvane_app_ui)
  add_executable(ui ${CMAKE_CURRENT_LIST_DIR}/ui_bench.cpp)
  target_include_directories(ui PRIVATE ${PROJECT_SOURCE_DIR}/VelvaneHost ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(ui PRIVATE velvane::app_ui velvane::app_models)
endif()
