# Host engine with 0 to 2,000 phones on loopback talking as phones do, its own sources streaming:
# the host threads' CPU per guest, the fan-out's drops and each channel's skipped frames, row by
# row, then at 1,000 and 2,000 phones with a CPU hog on every core.
velvane_bench(engine_guests_scale_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_guests_scale_bench.cpp
  DEPS velvane::engine velvane::audio_file_encoder)
