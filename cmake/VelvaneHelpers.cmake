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
    # A library's files share most of their headers: compiled a few at a time in one unit, the
    # headers are read and their inline code built once per batch instead of once per file.
    set_target_properties(velvane_${name} PROPERTIES UNITY_BUILD ${VELVANE_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE 8)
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

# _velvane_test_folder(<out>): the test folder (tests/<folder>/...) the calling list belongs to.
macro(_velvane_test_folder out)
  file(RELATIVE_PATH ${out} ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" ${out} "${${out}}")
endmacro()

# velvane_test(<name> SOURCES ... [DEPS ...] [LABELS ...] [TIMEOUT s])
#   One unit of GoogleTest cases. velvane_finish_tests() builds every unit of one test folder and
#   one label set into a single executable, <folder>_<labels>_tests: a few links per pass instead
#   of one per unit, and the test files are compiled a few at a time in one unit (unity build, see
#   below). CTest still runs each case on its own. <name> is an interface library: what a list
#   gives it (INTERFACE definitions, dependencies) goes to the unit's executable.
#   Labels: "core" (plain C++ tests, also run under the sanitizers), "pulse" (needs the
#   test PulseAudio server), "avahi" (needs the private avahi-daemon), "ui" (Qt), "netns"
#   (makes a network namespace of its own: needs root; main pass only), "threads" (also run
#   under ThreadSanitizer). The timeout of a case is the longest its executable's units ask.
#   OWN_EXECUTABLE links the unit alone: for a unit that replaces process-wide functions (the
#   global operator new of an allocation count) that the other units must not get.
#   Every executable gets private config and log folders inside the build tree.
function(velvane_test name)
  cmake_parse_arguments(ARG "OWN_EXECUTABLE" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(NOT ARG_LABELS)
    message(FATAL_ERROR "velvane_test(${name}): give the test its LABELS")
  endif()
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  set(sources "")
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND sources ${source})
  endforeach()

  _velvane_test_folder(folder)
  set_property(GLOBAL APPEND PROPERTY VELVANE_TEST_FOLDER_${folder}_UNITS ${name})
  set_property(GLOBAL APPEND PROPERTY VELVANE_TEST_FOLDER_${folder}_DEPS ${ARG_DEPS})
  get_property(folders GLOBAL PROPERTY VELVANE_TEST_FOLDERS)
  if(NOT folder IN_LIST folders)
    set_property(GLOBAL APPEND PROPERTY VELVANE_TEST_FOLDERS ${folder})
  endif()
  set(labels ${ARG_LABELS})
  list(SORT labels)
  list(REMOVE_DUPLICATES labels)
  list(JOIN labels "_" label_key)
  set(group ${folder}_${label_key}_tests)
  if(ARG_OWN_EXECUTABLE)
    set(group ${name}s)
  endif()

  get_property(groups GLOBAL PROPERTY VELVANE_TEST_GROUPS)
  if(NOT group IN_LIST groups)
    set_property(GLOBAL APPEND PROPERTY VELVANE_TEST_GROUPS ${group})
    set_property(GLOBAL PROPERTY VELVANE_TEST_GROUP_${group}_LABELS "${labels}")
    set_property(GLOBAL PROPERTY VELVANE_TEST_GROUP_${group}_TIMEOUT ${ARG_TIMEOUT})
    set_property(GLOBAL PROPERTY VELVANE_TEST_GROUP_${group}_FOLDER ${folder})
  endif()
  set_property(GLOBAL APPEND PROPERTY VELVANE_TEST_GROUP_${group}_UNITS ${name})
  set_property(GLOBAL APPEND PROPERTY VELVANE_TEST_GROUP_${group}_SOURCES ${sources})
  set_property(GLOBAL APPEND PROPERTY VELVANE_TEST_GROUP_${group}_DEPS ${ARG_DEPS})
  get_property(timeout GLOBAL PROPERTY VELVANE_TEST_GROUP_${group}_TIMEOUT)
  if(ARG_TIMEOUT GREATER timeout)
    set_property(GLOBAL PROPERTY VELVANE_TEST_GROUP_${group}_TIMEOUT ${ARG_TIMEOUT})
  endif()
endfunction()

# velvane_test_precompile(<header>... [LABELS <label>...]): headers most units of the calling
# test folder include (its fixtures), precompiled once with the framework's for every unit of the
# folder, or with LABELS for the executables of those labels only: a header is used only where
# the compile settings match the folder's (a folder's Qt-free units, built without Qt's
# definitions, compile without a precompiled header).
function(velvane_test_precompile)
  cmake_parse_arguments(ARG "" "" "LABELS" ${ARGN})
  _velvane_test_folder(folder)
  set_property(GLOBAL APPEND PROPERTY VELVANE_TEST_FOLDER_${folder}_HEADERS ${ARG_UNPARSED_ARGUMENTS})
  set_property(GLOBAL APPEND PROPERTY VELVANE_TEST_FOLDER_${folder}_PCH_LABELS ${ARG_LABELS})
endfunction()

# velvane_finish_tests(): makes the test executables of every velvane_test() so far. Called
# once, from tests/CMakeLists.txt, after every test folder.
function(velvane_finish_tests)
  # A folder with fixtures of its own gets its own header; the others share one (each header
  # costs about as much to build as a test file).
  get_property(folders GLOBAL PROPERTY VELVANE_TEST_FOLDERS)
  foreach(folder IN LISTS folders)
    get_property(deps GLOBAL PROPERTY VELVANE_TEST_FOLDER_${folder}_DEPS)
    get_property(headers GLOBAL PROPERTY VELVANE_TEST_FOLDER_${folder}_HEADERS)
    if(headers)
      list(REMOVE_DUPLICATES deps)
      _velvane_test_pch(velvane_test_pch_${folder} "${deps}" "${headers}")
    elseif(NOT TARGET velvane_test_pch)
      # Only the framework and the standard library: no project include paths or definitions.
      _velvane_test_pch(velvane_test_pch "" "")
    endif()
  endforeach()

  get_property(groups GLOBAL PROPERTY VELVANE_TEST_GROUPS)
  foreach(group IN LISTS groups)
    get_property(units GLOBAL PROPERTY VELVANE_TEST_GROUP_${group}_UNITS)
    get_property(sources GLOBAL PROPERTY VELVANE_TEST_GROUP_${group}_SOURCES)
    get_property(deps GLOBAL PROPERTY VELVANE_TEST_GROUP_${group}_DEPS)
    get_property(labels GLOBAL PROPERTY VELVANE_TEST_GROUP_${group}_LABELS)
    get_property(timeout GLOBAL PROPERTY VELVANE_TEST_GROUP_${group}_TIMEOUT)
    get_property(folder GLOBAL PROPERTY VELVANE_TEST_GROUP_${group}_FOLDER)
    list(REMOVE_DUPLICATES sources)
    list(REMOVE_DUPLICATES deps)
    add_executable(${group} ${sources})
    target_include_directories(${group} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/VelvaneHost)
    target_link_libraries(${group} PRIVATE ${units} ${deps} GTest::gmock GTest::gtest GTest::gtest_main)
    target_compile_options(${group} PRIVATE ${VELVANE_TEST_OPTIMIZE})
    target_compile_definitions(${group} PRIVATE _REENTRANT)
    get_property(pch_labels GLOBAL PROPERTY VELVANE_TEST_FOLDER_${folder}_PCH_LABELS)
    set(pch_fits TRUE)
    if(pch_labels)
      set(pch_fits FALSE)
      foreach(label IN LISTS labels)
        if(label IN_LIST pch_labels)
          set(pch_fits TRUE)
        endif()
      endforeach()
    endif()
    if(TARGET velvane_test_pch_${folder})
      if(pch_fits)
        target_precompile_headers(${group} REUSE_FROM velvane_test_pch_${folder})
      endif()
    else()
      target_precompile_headers(${group} REUSE_FROM velvane_test_pch)
    endif()
    # Test files repeat most of their work: the project headers past the precompiled ones and
    # the framework's templates instantiated for the same types. Compiled a few at a time in one
    # unit they cost about half as much. Names a test file keeps to itself (anonymous namespace,
    # static) must therefore differ between the files of one executable.
    set_target_properties(${group} PROPERTIES
      UNITY_BUILD ${VELVANE_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE ${VELVANE_TEST_UNITY_BATCH})
    set(home ${CMAKE_BINARY_DIR}/test-home/${group})
    # NO_PRETTY_VALUES: a case is named by its row ("Suite.Case/RowName"), without the printed
    # parameter (a byte dump for a plain struct) after it.
    gtest_discover_tests(${group} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
    # gtest_discover_tests flattens list-valued PROPERTIES (several labels, several environment
    # entries), so the properties are set by a file that CTest includes after the discovered tests.
    set(props "LABELS [==[${labels}]==] TIMEOUT ${timeout}")
    string(APPEND props " ENVIRONMENT [==[VELVANE_CONFIG_DIR=${home}/config;VELVANE_LOG_DIR=${home}/logs;VELVANE_TEST_TMP=${home}/tmp]==]")
    # Tests of one shared test service run one at a time: they share its sink or its daemon.
    set(locks "")
    foreach(label IN LISTS labels)
      if(label STREQUAL "pulse" OR label STREQUAL "avahi")
        list(APPEND locks velvane_${label}_service)
      endif()
      _velvane_label_target(${label} ${group})
    endforeach()
    if(locks)
      string(APPEND props " RESOURCE_LOCK [==[${locks}]==]")
    endif()
    set(props_file ${CMAKE_CURRENT_BINARY_DIR}/${group}_properties.cmake)
    file(WRITE ${props_file} "if(${group}_TESTS)\n  set_tests_properties(\${${group}_TESTS} PROPERTIES ${props})\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props_file})
  endforeach()
endfunction()

# Test code is glue around the libraries: -O1 builds it about twice as fast as -O2 and runs it
# as fast as the tests need. The libraries keep the build type's optimisation.
# clang (the asan pass) builds test code under the sanitizers at -O0 about 2.5 times as fast as
# at -O1; gcc is fastest at -O1.
# Test files per unity batch: larger batches save a little more but need more memory per
# compile and rebuild more after an edit.
set(VELVANE_TEST_UNITY_BATCH 4)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(VELVANE_TEST_OPTIMIZE -O0)
else()
  set(VELVANE_TEST_OPTIMIZE -O1)
endif()

# The test units of a folder share one precompiled header: the test framework, the standard
# library and the folder's fixtures (velvane_test_precompile), the test files' heaviest common
# includes. A header is used only where the predefined macros match: the sound server's and
# D-Bus's pkg-config flags define _REENTRANT for the units that link them, so every unit and
# header define it (a no-op in glibc).
function(_velvane_test_pch target deps headers)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp "// The precompiled header's own unit.\n")
  add_library(${target} OBJECT ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/VelvaneHost)
  target_link_libraries(${target} PRIVATE ${deps} GTest::gmock GTest::gtest)
  target_compile_definitions(${target} PRIVATE _REENTRANT)
  target_compile_options(${target} PRIVATE ${VELVANE_TEST_OPTIMIZE})
  set(quoted "")
  foreach(header IN LISTS headers)
    list(APPEND quoted "\"${header}\"")
  endforeach()
  target_precompile_headers(${target} PRIVATE
    <gmock/gmock.h> <gtest/gtest.h>
    <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <filesystem> <functional> <map>
    <memory> <mutex> <optional> <set> <string> <string_view> <thread> <unordered_map> <variant>
    <vector> ${quoted})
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
#   A libFuzzer target, built only with -DVELVANE_BUILD_FUZZ=ON and clang. The sources of the
#   project libraries named in DEPS are compiled into it again with the fuzzer's coverage
#   instrumentation, so the fuzzer sees inside them while the rest of the build stays plain.
#   Registered with CTest under the label "fuzz": it runs for a bounded time over a copy of its
#   seed corpus.
function(velvane_fuzz name)
  cmake_parse_arguments(ARG "" "CORPUS;SECONDS" "SOURCES;DEPS" ${ARGN})
  if(NOT VELVANE_BUILD_FUZZ)
    return()
  endif()
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS 60)
  endif()
  set(instrumented "")
  foreach(dep IN LISTS ARG_DEPS)
    if(TARGET ${dep})
      get_target_property(real ${dep} ALIASED_TARGET)
      if(NOT real)
        set(real ${dep})
      endif()
      if(real MATCHES "^velvane_")
        get_target_property(lib_sources ${real} SOURCES)
        list(FILTER lib_sources INCLUDE REGEX "\\.cpp$")
        list(APPEND instrumented ${lib_sources})
      endif()
    endif()
  endforeach()
  # The libraries' files first and in their order, so the unity batches are the libraries' own.
  add_executable(${name} ${instrumented} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${VELVANE_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE 8)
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
