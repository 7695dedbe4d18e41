lumeko_test(net_wire_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_wire_test.cpp ${CMAKE_CURRENT_LIST_DIR}/net_endpoint_test.cpp
  LIBS lumeko_net)
lumeko_test(net_noise_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_noise_test.cpp
  LIBS lumeko_net OpenSSL::Crypto)
lumeko_test(net_queue_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_queue_test.cpp
  LIBS lumeko_net asio_headers)
lumeko_test(net_connection_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_connection_test.cpp
  LIBS lumeko_net asio_headers)
