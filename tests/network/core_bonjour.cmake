# The network core advertising the party on the private avahi-daemon of the test services.
velvane_test(core_bonjour_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_bonjour_test.cpp
  DEPS velvane::network
  LABELS avahi)
