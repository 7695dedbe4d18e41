lumeko_test(session_calls_test LABEL integration TIMEOUT 180
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_calls_test.cpp
  LIBS lumeko_session lumeko_net)
target_compile_definitions(session_calls_test PRIVATE
  LUMEKO_TEST_SERVER="$<TARGET_FILE:lumeko-test-server>")
add_dependencies(session_calls_test lumeko-test-server)
