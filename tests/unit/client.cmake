lumeko_test(client_voice_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_voice_test.cpp
  LIBS lumeko_client)
lumeko_test(client_sessions_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_sessions_test.cpp
  LIBS lumeko_client lumeko_net asio_headers)
lumeko_test(client_wipe_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_wipe_test.cpp
  LIBS lumeko_client lumeko_net asio_headers)
