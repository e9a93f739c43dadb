# Wire messages, fields, packets and the shared records.
set(_protocol_tests ${CMAKE_CURRENT_LIST_DIR})
velvane_test(protocol_text_rules_test
  SOURCES ${_protocol_tests}/text_rules_test.cpp
  DEPS velvane::protocol
  LABELS core)
velvane_test(protocol_message_test
  SOURCES ${_protocol_tests}/velvane_message_test.cpp
  DEPS velvane::protocol
  LABELS core)
velvane_test(protocol_guest_wire_golden_test
  SOURCES ${_protocol_tests}/guest_wire_golden_test.cpp
  DEPS velvane::protocol
  LABELS core)
velvane_test(protocol_wire_fields_test
  SOURCES ${_protocol_tests}/wire_fields_test.cpp
  DEPS velvane::protocol
  LABELS core)
velvane_test(protocol_channel_types_test
  SOURCES ${_protocol_tests}/channel_types_test.cpp
  DEPS velvane::protocol
  LABELS core)
velvane_test(protocol_audio_packet_test
  SOURCES ${_protocol_tests}/audio_packet_test.cpp ${_protocol_tests}/frame_reassembler_test.cpp
  DEPS velvane::protocol
  LABELS core)
velvane_test(protocol_wire_records_test
  SOURCES ${_protocol_tests}/wire_records_test.cpp ${_protocol_tests}/moderation_test.cpp
  DEPS velvane::protocol
  LABELS core)
