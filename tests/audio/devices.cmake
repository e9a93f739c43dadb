# Audio devices: the monitor's mix FIFO and player, the click player, system capture and the
# device queries, first without a sound server (core), then against the test PulseAudio
# server's null sink (pulse).
foreach(_unit monitor_mix_fifo capture_mixer playout_clock click_player host_monitor_player device_queries)
  velvane_test(audio_${_unit}_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_unit}_test.cpp
    DEPS velvane::audio
    LABELS core)
endforeach()
# Capture runs the real pacer thread beside the test thread.
velvane_test(audio_system_audio_capture_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/system_audio_capture_test.cpp
  DEPS velvane::audio
  LABELS core threads)

# Every device start with no sound server reachable: fails with its error text, never hangs.
velvane_test(audio_no_sound_server_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/no_sound_server_test.cpp
  DEPS velvane::audio
  LABELS core
  TIMEOUT 60)

# The devices on the test server's null sink; the null sink plays in real time.
velvane_test(audio_pulse_devices_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/pulse_devices_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/helpers/pulse_test_audio.cpp
  DEPS velvane::audio
  LABELS pulse
  TIMEOUT 120)
