# Discovery and joining: join code, connection log, link display, DNS-SD publishing.
velvane_test(join_code_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/join_code_test.cpp
  DEPS velvane::network
  LABELS core)
velvane_test(connection_log_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/connection_log_test.cpp
  DEPS velvane::network
  LABELS core)
velvane_test(network_link_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/network_link_test.cpp
  DEPS velvane::network
  LABELS core)
velvane_test(link_kind_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/link_kind_test.cpp
  DEPS velvane::network
  LABELS core)
velvane_test(dns_sd_publisher_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dns_sd_publisher_test.cpp
  DEPS velvane::network
  LABELS core)
velvane_test(avahi_unavailable_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/avahi_unavailable_test.cpp
  DEPS velvane::network
  LABELS core)
velvane_test(avahi_publish_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/avahi_publish_test.cpp
  DEPS velvane::network
  LABELS avahi)
