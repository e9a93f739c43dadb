# Audio sources: file decoding, the looping file source, the Crowd Queue player, the
# sync-check click, track titles and the shipped test audio.
add_library(velvane_audio_sources_testing STATIC
  ${CMAKE_CURRENT_LIST_DIR}/helpers/audio_fixtures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/helpers/fake_audio_file_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/helpers/lockstep_pacing.cpp)
target_include_directories(velvane_audio_sources_testing PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(velvane_audio_sources_testing PUBLIC velvane::audio velvane::audio_file_encoder GTest::gtest)

foreach(_unit ffmpeg_audio_file_decoder track_title test_audio)
  velvane_test(audio_${_unit}_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_unit}_test.cpp
    DEPS velvane_audio_sources_testing
    LABELS core)
endforeach()
# Finds the test audio the build generates.
add_dependencies(audio_test_audio_test velvane_test_audio)

foreach(_unit file_audio_source crowd_queue_player sync_check_click_source)
  velvane_test(audio_${_unit}_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_unit}_test.cpp
    DEPS velvane_audio_sources_testing
    LABELS core threads)
endforeach()
