# Host engine: the guest roster's refresh (rebuild, collation sort, diff) per guest snapshot.
velvane_bench(engine_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_bench.cpp
  DEPS velvane::engine)
