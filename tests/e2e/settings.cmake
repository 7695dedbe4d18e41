# The settings window in the real program: the desktop's program copy and port
# (desktop.cmake), so its cases never run beside the desktop's.
if(TARGET desktop_e2e_test)
  lumeko_test(settings_e2e_test LABEL e2e TIMEOUT 240 LOCK desktop_e2e_port
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_e2e_test.cpp
    LIBS lumeko_tray_test_support lumeko_session lumeko_net X11::X11)
  add_dependencies(settings_e2e_test lumeko_desktop_e2e_program lumeko-test-server)
  target_compile_definitions(settings_e2e_test PRIVATE
    LUMEKO_E2E_PROGRAM="$<TARGET_FILE:lumeko_desktop_e2e_program>"
    LUMEKO_TEST_SERVER="$<TARGET_FILE:lumeko-test-server>"
    LUMEKO_E2E_STATE="${lumeko_desktop_e2e_state}"
    LUMEKO_E2E_PORT="${lumeko_desktop_e2e_port}"
    LUMEKO_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
endif()
