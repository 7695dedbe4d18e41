lumeko_test(session_calls_requests_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_calls_requests_test.cpp
  LIBS lumeko_session)
lumeko_test(session_calls_voice_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_calls_voice_test.cpp
  LIBS lumeko_session)
lumeko_test(session_calls_signalling_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_calls_signalling_test.cpp
  LIBS lumeko_session)
