# The group management cards against the test server, with two headless
# sessions.
if(NOT TARGET lumeko_tray_test_support)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../support/tray ${CMAKE_BINARY_DIR}/tests/support/tray)
endif()
if(TARGET lumeko_gui_harness AND TARGET lumeko_test_e2e)
  lumeko_test(settings_group_test LABEL integration
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_group_test.cpp
    LIBS lumeko_gui_harness lumeko_settings lumeko_test_e2e lumeko_net)
  target_compile_definitions(settings_group_test PRIVATE
    LUMEKO_TEST_SERVER="$<TARGET_FILE:lumeko-test-server>")
  add_dependencies(settings_group_test lumeko-test-server)
endif()
