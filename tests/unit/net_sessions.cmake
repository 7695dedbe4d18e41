lumeko_test(net_voice_items_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_voice_items_test.cpp
  LIBS lumeko_net)
lumeko_test(net_sessions_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_sessions_test.cpp
  LIBS lumeko_net asio_headers)
lumeko_test(net_wipe_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_wipe_test.cpp
  LIBS lumeko_net asio_headers)
