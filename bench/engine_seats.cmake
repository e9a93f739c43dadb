# Host engine (DJ seats): one DJ frame's relay, and the audio queue's wait with three DJs and
# three local sources streaming at once.
velvane_bench(engine_seats_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_seats_bench.cpp
  DEPS velvane::engine GTest::gtest)
