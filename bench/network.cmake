velvane_bench(network_fanout_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/network_fanout_bench.cpp
  DEPS velvane::network)
