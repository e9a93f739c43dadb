# Host engine (sources): which sources run for the streaming channels, the system-audio
# capture's outcomes, and what the window asks of a channel, on virtual time with fake
# devices; the reconciliation racing source frames on real threads, and the frame gate closed
# while a source's frame waits for the audio queue ("threads"); three
# channels to scripted guests on loopback; system audio to a guest through the test sound
# server ("pulse").
velvane_test(engine_sources_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sources_runtime_test.cpp ${CMAKE_CURRENT_LIST_DIR}/sources_control_test.cpp
  DEPS velvane::engine velvane_audio_testing
  LABELS core)
velvane_test(engine_sources_threads_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sources_threads_test.cpp ${CMAKE_CURRENT_LIST_DIR}/source_frame_gate_test.cpp
  DEPS velvane::engine velvane_audio_testing
  LABELS core threads)
velvane_test(engine_sources_loopback_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sources_loopback_test.cpp
  DEPS velvane::engine velvane_audio_testing
  LABELS core)
velvane_test(engine_sources_pulse_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sources_pulse_test.cpp ${PROJECT_SOURCE_DIR}/tests/audio/helpers/pulse_test_audio.cpp
  DEPS velvane::engine velvane_audio_testing velvane::audio_pulse
  LABELS pulse
  TIMEOUT 120)
# The way of a source's frame to the send path makes no heap allocation. It counts allocations
# with its own global operator new, so it is linked alone.
velvane_test(engine_source_frames_alloc_test OWN_EXECUTABLE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/source_frames_alloc_test.cpp
  DEPS velvane::engine velvane_audio_testing
  LABELS core threads)
