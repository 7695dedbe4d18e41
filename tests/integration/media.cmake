lumeko_test(media_transfers_test LABEL integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_transfers_test.cpp
  LIBS lumeko_media lumeko_net asio_headers lumeko_test_child)
target_compile_definitions(media_transfers_test PRIVATE
  LUMEKO_TEST_SERVER="$<TARGET_FILE:lumeko-test-server>")
add_dependencies(media_transfers_test lumeko-test-server)
