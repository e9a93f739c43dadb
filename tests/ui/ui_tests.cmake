# What every Qt test of the window shares (label ui): the offscreen environment, the private
# runtime folder, velvane_ui_test(), the offscreen renderer and the accessibility walker. The
# tests render with the software scene graph and need no display, GPU or X server.

set(CMAKE_AUTOMOC ON)

set(velvane_ui_home ${CMAKE_BINARY_DIR}/test-home/app)
set(velvane_ui_runtime ${velvane_ui_home}/runtime)
set(velvane_ui_env
  QT_QPA_PLATFORM=offscreen
  QT_QUICK_BACKEND=software
  XDG_RUNTIME_DIR=${velvane_ui_runtime}
  VELVANE_CONFIG_DIR=${velvane_ui_home}/config
  VELVANE_LOG_DIR=${velvane_ui_home}/logs
  VELVANE_TEST_TMP=${velvane_ui_home}/tmp)

# Qt wants its runtime folder private (0700); made before any ui test runs.
add_test(NAME app.ui_runtime_dir
  COMMAND sh -c "mkdir -p \"$0\" && chmod 700 \"$0\"" ${velvane_ui_runtime})
set_tests_properties(app.ui_runtime_dir PROPERTIES FIXTURES_SETUP velvane_ui_runtime LABELS ui)

# velvane_ui_test(<target> [NAME <test>] [ARGS <argument>...]): registers a Qt test executable
# under CTest with the ui environment, as the test <target> or <test>, run with the arguments.
function(velvane_ui_test target)
  cmake_parse_arguments(ARG "" "NAME" "ARGS" ${ARGN})
  if(NOT ARG_NAME)
    set(ARG_NAME ${target})
  endif()
  add_test(NAME ${ARG_NAME} COMMAND ${target} ${ARG_ARGS})
  set_tests_properties(${ARG_NAME} PROPERTIES
    LABELS ui
    TIMEOUT 120
    ENVIRONMENT "${velvane_ui_env}"
    FIXTURES_REQUIRED velvane_ui_runtime)
  if(TARGET velvane_tests_ui)
    add_dependencies(velvane_tests_ui ${target})
  endif()
endfunction()

# The offscreen renderer: a library for tests and the velvane_render_qml tool.
add_library(velvane_offscreen_render STATIC
  ${CMAKE_CURRENT_LIST_DIR}/helpers/offscreen_render.h ${CMAKE_CURRENT_LIST_DIR}/helpers/offscreen_render.cpp)
target_include_directories(velvane_offscreen_render PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(velvane_offscreen_render PUBLIC Qt6::Core Qt6::Gui Qt6::Qml Qt6::Quick)

# The accessibility walker: every visible interactive item has a name and a role.
add_library(velvane_accessibility_walker STATIC
  ${CMAKE_CURRENT_LIST_DIR}/helpers/accessibility_walker.h ${CMAKE_CURRENT_LIST_DIR}/helpers/accessibility_walker.cpp)
target_include_directories(velvane_accessibility_walker PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(velvane_accessibility_walker PUBLIC Qt6::Core Qt6::Gui Qt6::Qml Qt6::Quick Qt6::Test)

