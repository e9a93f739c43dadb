# Owning-queue checks, annotated locks, status and result types.
velvane_test(platform_primitives_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/primitives_test.cpp
  DEPS velvane::platform
  LABELS core threads)
