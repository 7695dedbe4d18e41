if(NOT TARGET lumeko_tray_test_support)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../support/tray ${CMAKE_BINARY_DIR}/tests/support/tray)
endif()
lumeko_test(wizard_window_test LABEL e2e TIMEOUT 240
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wizard_window_test.cpp
  LIBS lumeko_tray_test_support)
if(TARGET wizard_window_test)
  add_dependencies(wizard_window_test wizard)
  target_compile_definitions(wizard_window_test PRIVATE
    WIZARD_PROGRAM="$<TARGET_FILE:wizard>"
    WIZARD_INSTALLER_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/wizard_installer.sh"
    LUMEKO_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
endif()
