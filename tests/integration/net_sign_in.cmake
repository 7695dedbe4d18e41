lumeko_test(net_sign_in_test LABEL integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_sign_in_test.cpp
  LIBS lumeko_net asio_headers PkgConfig::SODIUM OpenSSL::Crypto)
target_compile_definitions(net_sign_in_test PRIVATE
  LUMEKO_TEST_SERVER="$<TARGET_FILE:lumeko-test-server>")
add_dependencies(net_sign_in_test lumeko-test-server)
