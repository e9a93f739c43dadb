# Host engine (guests): tests added by that part of the engine.
velvane_test(engine_guests_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/guests_grades_test.cpp ${CMAKE_CURRENT_LIST_DIR}/guests_moderation_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/guests_loopback_test.cpp
  DEPS velvane::engine
  LABELS core)
velvane_test(engine_guests_reactions_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/guests_reactions_test.cpp
  DEPS velvane::engine
  LABELS core threads)
