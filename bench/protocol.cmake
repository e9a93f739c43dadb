# Wire protocol: encode, decode and reassembly throughput.
velvane_bench(protocol_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/protocol_bench.cpp
  DEPS velvane::protocol)
