lumeko_test(session_test LABEL integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_test.cpp
  LIBS lumeko_session lumeko_net)
target_include_directories(session_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(session_test PRIVATE
  LUMEKO_TEST_SERVER="$<TARGET_FILE:lumeko-test-server>")
add_dependencies(session_test lumeko-test-server)
