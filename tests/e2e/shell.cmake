if(NOT TARGET lumeko_tray_test_support)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../support/tray ${CMAKE_BINARY_DIR}/tests/support/tray)
endif()
lumeko_test(shell_window_test LABEL e2e TIMEOUT 180
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_window_test.cpp
  LIBS lumeko_tray_test_support lumeko_shell lumeko_net)
if(TARGET shell_window_test)
  add_dependencies(shell_window_test lumeko)
  target_compile_definitions(shell_window_test PRIVATE
    LUMEKO_PROGRAM="$<TARGET_FILE:lumeko>"
    LUMEKO_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
  target_include_directories(shell_window_test PRIVATE ${CMAKE_BINARY_DIR}/src)
endif()
