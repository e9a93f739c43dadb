# Host engine with 0 to 2,000 phones on loopback talking as phones do: the host threads' CPU per
# guest and the fan-out's drops, row by row.
velvane_bench(engine_guests_scale_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_guests_scale_bench.cpp
  DEPS velvane::engine)
