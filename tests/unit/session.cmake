lumeko_test(session_dispatch_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_dispatch_test.cpp
  LIBS lumeko_session)
lumeko_test(session_rooms_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_rooms_test.cpp
  LIBS lumeko_session)
