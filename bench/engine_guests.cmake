# Host engine (guests): the reaction path at the hub's cap and the guest lists per roster update.
velvane_bench(engine_guests_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_guests_bench.cpp
  DEPS velvane::engine)
