lumeko_test(calls_requests_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/calls_requests_test.cpp
  LIBS lumeko_session)
