# The join panel's QR codes: encoding time per text length, and how many encodes a redraw and a
# typed party name cost through the cache. Built only with the application's folders.
if(TARGET velvane_panels_core)
  velvane_bench(panels_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/panels_bench.cpp
    DEPS velvane::panels_core)
endif()
