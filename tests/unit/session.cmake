lumeko_test(session_dispatch_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_dispatch_test.cpp
  LIBS lumeko_session)
lumeko_test(session_rooms_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_rooms_test.cpp
  LIBS lumeko_session)
lumeko_test(session_state_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_state_test.cpp
  LIBS lumeko_session)
lumeko_test(session_reader_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_reader_test.cpp
  LIBS lumeko_session)
lumeko_test(session_exchange_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_exchange_test.cpp
  LIBS lumeko_session)
lumeko_test(session_activity_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_activity_test.cpp
  LIBS lumeko_session)
lumeko_test(session_game_editor_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_game_editor_test.cpp
  LIBS lumeko_session)
