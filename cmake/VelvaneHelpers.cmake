# velvane_library(<name> [DEPS ...] [PRIVATE_DEPS ...])
#   One static library per subsystem folder, from every .cpp in the calling folder.
#   Target velvane_<name>, alias velvane::<name>; includes name the subsystem ("audio/pcm_frame.h").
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
endfunction()

# velvane_test(<name> SOURCES ... [DEPS ...] [LABELS ...])
#   A GoogleTest executable whose cases are discovered into CTest.
#   Labels: "core" (plain C++ tests, also run under the sanitizers), "pulse" (needs the
#   test PulseAudio server), "avahi" (needs the private avahi-daemon), "ui" (Qt).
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
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      LABELS "${ARG_LABELS}"
      TIMEOUT ${ARG_TIMEOUT}
      ENVIRONMENT "VELVANE_CONFIG_DIR=${home}/config;VELVANE_LOG_DIR=${home}/logs;VELVANE_TEST_TMP=${home}/tmp")
endfunction()
