# One click acts: the signed-in copy of the program (made in desktop.cmake,
# with the test server's endpoint of this build) quits on one click of its
# close button. It shares that copy's port, so it never runs beside it.
if(TARGET lumeko-test-server)
  lumeko_test(app_click_e2e_test LABEL e2e TIMEOUT 180 LOCK desktop_e2e_port
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_click_e2e_test.cpp
    LIBS)
endif()
if(TARGET app_click_e2e_test)
  lumeko_e2e_port(lumeko_click_e2e_port 1)
  add_dependencies(app_click_e2e_test lumeko_desktop_e2e_program lumeko-test-server)
  target_compile_definitions(app_click_e2e_test PRIVATE
    LUMEKO_E2E_PROGRAM="$<TARGET_FILE:lumeko_desktop_e2e_program>"
    LUMEKO_TEST_SERVER="$<TARGET_FILE:lumeko-test-server>"
    LUMEKO_E2E_STATE="${CMAKE_BINARY_DIR}/e2e-desktop-server"
    LUMEKO_E2E_PORT="${lumeko_click_e2e_port}"
    LUMEKO_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
endif()
