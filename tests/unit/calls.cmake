lumeko_test(calls_requests_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/calls_requests_test.cpp
  LIBS lumeko_session)
lumeko_test(calls_voice_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/calls_voice_test.cpp
  LIBS lumeko_session)
lumeko_test(calls_signalling_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/calls_signalling_test.cpp
  LIBS lumeko_session)
