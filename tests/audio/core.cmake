# Audio core: PCM frames and conversion, the frame pacer, Opus, the spectrum analyser.
foreach(_unit pcm_format pcm16_converter audio_frame_pacer opus_codec playback_spectrum)
  set(_sources ${CMAKE_CURRENT_LIST_DIR}/${_unit}_test.cpp)
  if(NOT EXISTS ${_sources})
    continue()
  endif()
  if(_unit STREQUAL "audio_frame_pacer")
    list(APPEND _sources ${CMAKE_CURRENT_LIST_DIR}/helpers/lockstep_pacing.cpp)
  endif()
  string(REGEX REPLACE "^audio_" "" _name ${_unit})
  velvane_test(audio_${_name}_test
    SOURCES ${_sources}
    DEPS velvane::audio
    LABELS core)
endforeach()
