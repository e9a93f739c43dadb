# velvane_library(<name> [DEPS ...] [PRIVATE_DEPS ...])
#   One static library per subsystem folder, from every .cpp in the calling folder.
#   Target velvane_<name>, alias velvane::<name>; includes name the subsystem and folder ("audio/core/pcm_frame.h").
#   Also built by the target velvane_libraries.
function(velvane_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(sources)
    add_library(velvane_${name} STATIC ${sources} ${headers})
    target_include_directories(velvane_${name} PUBLIC ${PROJECT_SOURCE_DIR}/VelvaneHost)
    target_link_libraries(velvane_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(velvane_${name} INTERFACE)
    target_include_directories(velvane_${name} INTERFACE ${PROJECT_SOURCE_DIR}/VelvaneHost)
    target_link_libraries(velvane_${name} INTERFACE ${ARG_DEPS})
  endif()
  add_library(velvane::${name} ALIAS velvane_${name})
  if(TARGET velvane_libraries AND sources)
    add_dependencies(velvane_libraries velvane_${name})
  endif()
endfunction()

# velvane_libraries builds every subsystem library (and nothing else): the fuzz pass builds it
# so the thread-safety analysis sees all of the code.
add_custom_target(velvane_libraries)

# velvane_test(<name> SOURCES ... [DEPS ...] [LABELS ...])
#   A GoogleTest executable whose cases are discovered into CTest.
#   Labels: "core" (plain C++ tests, also run under the sanitizers), "pulse" (needs the
#   test PulseAudio server), "avahi" (needs the private avahi-daemon), "ui" (Qt), "netns"
#   (makes a network namespace of its own: needs root; main pass only).
#   Every test gets private config and log folders inside the build tree.
function(velvane_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/VelvaneHost)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest GTest::gtest_main)
  set(home ${CMAKE_BINARY_DIR}/test-home/${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  # gtest_discover_tests flattens list-valued PROPERTIES (several labels, several environment
  # entries), so the properties are set by a file that CTest includes after the discovered tests.
  set(props "LABELS [==[${ARG_LABELS}]==] TIMEOUT ${ARG_TIMEOUT}")
  string(APPEND props " ENVIRONMENT [==[VELVANE_CONFIG_DIR=${home}/config;VELVANE_LOG_DIR=${home}/logs;VELVANE_TEST_TMP=${home}/tmp]==]")
  # Tests of one shared test service run one at a time: they share its sink or its daemon.
  set(locks "")
  foreach(label IN LISTS ARG_LABELS)
    if(label STREQUAL "pulse" OR label STREQUAL "avahi")
      list(APPEND locks velvane_${label}_service)
    endif()
    _velvane_label_target(${label} ${name})
  endforeach()
  if(locks)
    string(APPEND props " RESOURCE_LOCK [==[${locks}]==]")
  endif()
  set(props_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${props_file} "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ${props})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props_file})
endfunction()

# One target per test label (velvane_tests_<label>) builds just the executables of that label,
# so a sanitizer build compiles only what it runs. The usual labels always exist, even when empty.
function(_velvane_label_target label target)
  if(NOT TARGET velvane_tests_${label})
    add_custom_target(velvane_tests_${label})
  endif()
  add_dependencies(velvane_tests_${label} ${target})
endfunction()
foreach(_label core pulse avahi ui threads fuzz)
  add_custom_target(velvane_tests_${_label})
endforeach()

# velvane_fuzz(<name> SOURCES ... [DEPS ...] CORPUS <seed dir> [SECONDS n])
#   A libFuzzer target, built only with -DVELVANE_BUILD_FUZZ=ON and clang. Registered with
#   CTest under the label "fuzz": it runs for a bounded time over a copy of its seed corpus.
function(velvane_fuzz name)
  cmake_parse_arguments(ARG "" "CORPUS;SECONDS" "SOURCES;DEPS" ${ARGN})
  if(NOT VELVANE_BUILD_FUZZ)
    return()
  endif()
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS 60)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/VelvaneHost ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  _velvane_label_target(fuzz ${name})
  set(work ${CMAKE_BINARY_DIR}/fuzz-work/${name})
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
      sh -c "rm -rf '${work}' && mkdir -p '${work}' && cp -r '${ARG_CORPUS}/.' '${work}/' && exec \"$0\" -max_total_time=${ARG_SECONDS} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 '${work}'" $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()

# velvane_include_test_lists(<list>...)
#   Folders under tests/ where several units add their own tests: each unit owns one
#   <list>.cmake file there, named after what it holds, and the folder's CMakeLists.txt names
#   them all. A named list that is missing, or a list in the folder that is not named, stops the
#   configuration: tests are never dropped by a rename.
macro(velvane_include_test_lists)
  file(GLOB _velvane_lists RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT _velvane_lists)
  if(${ARGC} EQUAL 0)
    message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}: name the folder's test lists")
  else()
    set(_velvane_named "")
    foreach(_list ${ARGN})
      if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_list}.cmake)
        message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}: the test list ${_list}.cmake is missing")
      endif()
      list(APPEND _velvane_named ${_list}.cmake)
    endforeach()
    foreach(_list ${_velvane_lists})
      if(NOT _list IN_LIST _velvane_named)
        message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}: the test list ${_list} is not named in CMakeLists.txt")
      endif()
    endforeach()
    set(_velvane_lists ${_velvane_named})
  endif()
  foreach(_list ${_velvane_lists})
    include(${CMAKE_CURRENT_SOURCE_DIR}/${_list})
  endforeach()
endmacro()
