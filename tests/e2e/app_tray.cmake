# The real program with its tray under a private Xvfb, tray host and bus.
if(NOT TARGET lumeko_tray_test_support)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../support/tray ${CMAKE_BINARY_DIR}/tests/support/tray)
endif()
lumeko_test(app_tray_program_test LABEL e2e TIMEOUT 180
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_tray_program_test.cpp
  LIBS lumeko_tray_test_support X11::X11 X11::Xtst)
if(TARGET app_tray_program_test)
  add_dependencies(app_tray_program_test lumeko)
  target_compile_definitions(app_tray_program_test PRIVATE
    LUMEKO_PROGRAM="$<TARGET_FILE:lumeko>"
    LUMEKO_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
endif()
