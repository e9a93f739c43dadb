# Host engine send path on loopback: CPU per 20 ms frame (whole path, encode, send), the send
# part per datagram beside a bare sendmmsg, and the lead at arrival, for 1 and 3 channels and
# 10 to 1,000 guests.
velvane_bench(engine_send_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_send_bench.cpp
  DEPS velvane::engine)
