lumeko_test(integration_sign_in_test LABEL integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sign_in_test.cpp
  LIBS lumeko_client lumeko_net asio_headers PkgConfig::SODIUM OpenSSL::Crypto)
target_compile_definitions(integration_sign_in_test PRIVATE
  LUMEKO_TEST_SERVER="$<TARGET_FILE:lumeko-test-server>")
add_dependencies(integration_sign_in_test lumeko-test-server)
