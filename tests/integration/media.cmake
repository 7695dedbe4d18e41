if(TARGET lumeko-test-server)
  lumeko_test(media_share_test LABEL integration TIMEOUT 240
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_share_test.cpp
    LIBS lumeko_media lumeko_session lumeko_net)
  target_compile_definitions(media_share_test PRIVATE
    LUMEKO_TEST_SERVER="$<TARGET_FILE:lumeko-test-server>")
  add_dependencies(media_share_test lumeko-test-server)
endif()
lumeko_test(media_transfers_test LABEL integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_transfers_test.cpp
  LIBS lumeko_media lumeko_net asio_headers lumeko_test_child)
target_compile_definitions(media_transfers_test PRIVATE
  LUMEKO_TEST_SERVER="$<TARGET_FILE:lumeko-test-server>")
add_dependencies(media_transfers_test lumeko-test-server)
