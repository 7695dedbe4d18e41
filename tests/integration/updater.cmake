lumeko_test(updater_check_test LABEL integration TIMEOUT 200
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/updater_check_test.cpp
  LIBS lumeko_updater)
target_compile_definitions(updater_check_test PRIVATE
  LUMEKO_TEST_SERVER="$<TARGET_FILE:lumeko-test-server>")
add_dependencies(updater_check_test lumeko-test-server)
